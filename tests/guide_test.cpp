// Every line the programs can print is explained to their users: in the
// user's guide, doc/guide.txt, and each program's own lines in its manual
// page. The lines are the list the programs print from (core/lines.def);
// nothing in the sources prints anything else. In the texts a conversion
// (%s) stands as a word such as PATH, NAME or N, and line breaks and
// indentation count as single spaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/lines.h"
#include "helpers.h"

namespace fs = std::filesystem;

static std::string slurp(const fs::path &p)
{
	std::ifstream f(p, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

// A printed line as pieces: literal text, whitespace runs as one space,
// and "" for each conversion.
static std::vector<std::string> pieces(const std::string &line)
{
	std::string text = line;
	while (!text.empty() && text.back() == '\n')
		text.pop_back();
	std::vector<std::string> out(1);
	for (size_t i = 0; i < text.size(); i++) {
		if (text.compare(i, 2, "%s") == 0) {
			out.push_back("");
			out.push_back("");
			i++;
		} else if (isspace((unsigned char)text[i])) {
			if (out.back().empty() || out.back().back() != ' ')
				out.back() += ' ';
		} else {
			out.back() += text[i];
		}
	}
	return out;
}

// The text with each run of white space as one space.
static std::string squeeze(const std::string &s)
{
	std::string out;
	for (char c : s)
		if (!isspace((unsigned char)c))
			out += c;
		else if (out.empty() || out.back() != ' ')
			out += ' ';
	return out;
}

// Whether p[k...] matches text at at: literal pieces as they stand, a
// conversion (the "" between two literals) as a word of no white space,
// such as PATH or N.
static bool match_at(const std::vector<std::string> &p, size_t k, const std::string &text, size_t at)
{
	if (k == p.size())
		return true;
	if (k % 2 == 0)
		return text.compare(at, p[k].size(), p[k]) == 0 && match_at(p, k + 1, text, at + p[k].size());
	for (size_t end = at;; end++) {
		if (match_at(p, k + 1, text, end))
			return true;
		if (end == text.size() || text[end] == ' ')
			return false;
	}
}

static bool explains(const std::string &text, const std::string &line)
{
	std::vector<std::string> p = pieces(line);
	for (size_t at = text.find(p[0]); at != std::string::npos; at = text.find(p[0], at + 1))
		if (match_at(p, 0, text, at))
			return true;
	return false;
}

// Lines with words of their own: not the progress line (a path) nor the
// help (its own text).
static bool worded(const line_text &l)
{
	return std::any_of(l.text, l.text + strlen(l.text), [](char c) { return isalpha((unsigned char)c); });
}

// The manual page as a reader sees it, one long line a paragraph.
static std::string rendered(const std::string &page)
{
	std::string groff = find_tool("groff", {"--version"}, "GNU groff");
	if (groff.empty()) {
		ADD_FAILURE() << "groff is not installed";
		return "";
	}
	run_result r = run(groff, {"-man", "-Tutf8", "-P-cbou", "-rLL=1000n", std::string(QZT_SOURCE_DIR) + "/" + page});
	EXPECT_EQ(r.status, 0) << r.err;
	return squeeze(r.out);
}

TEST(Guide, ExplainsEveryLineTheProgramsPrint)
{
	std::string guide = squeeze(slurp(fs::path(QZT_SOURCE_DIR) / "doc/guide.txt"));
	ASSERT_FALSE(guide.empty());
	for (size_t k = 0; k < line_count; k++) {
		if (worded(line_texts[k])) {
			EXPECT_TRUE(explains(guide, line_texts[k].text))
				<< "doc/guide.txt does not explain the line " << line_texts[k].name << ": " << line_texts[k].text;
		}
	}
}

// The lines only the Linux programs print: the terminal's prompt, and the
// line for no way to ask at all (Windows always has its dialog).
static bool linux_only(const line_text &l)
{
	return l.text == line_texts[size_t(line::prompt)].text || l.text == line_texts[size_t(line::no_picker)].text;
}

static std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> out;
	std::istringstream in(text);
	for (std::string l; std::getline(in, l);)
		out.push_back(l);
	return out;
}

// The Windows README.txt is the guide cut, never rewritten: every line of
// it the guide's, in order, with CRLF; no Linux text; the lines the
// Windows programs print explained; its first screen all it takes to start.
TEST(Guide, WindowsReadmeIsTheGuideWithoutLinux)
{
	std::string guide = slurp(fs::path(QZT_SOURCE_DIR) / "doc/guide.txt"), readme = slurp(QZT_WINDOWS_README);
	ASSERT_FALSE(readme.empty());
	std::vector<std::string> g = lines_of(guide), r = lines_of(readme);
	size_t at = 0;
	for (std::string &l : r) {
		ASSERT_FALSE(l.empty() || l.back() != '\r') << "a line without CRLF: " << l;
		l.pop_back();
		while (at < g.size() && g[at] != l)
			at++;
		ASSERT_LT(at++, g.size()) << "not the guide's, or out of its order: " << l;
	}
	EXPECT_LT(r.size(), g.size());
	for (const std::vector<std::string> *text : {&g, &r})
		for (const std::string &l : *text) {
			EXPECT_LE(l.size(), 80u) << l;
			EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](char c) { return c > 0 && c < 127; })) << l;
		}
	std::string squeezed = squeeze(readme);
	for (const char *linux_text : {"Linux", "zenity", "/media", "./qzt2bmp", "~/", "apt "})
		EXPECT_EQ(squeezed.find(linux_text), std::string::npos) << linux_text;
	for (size_t k = 0; k < line_count; k++) {
		if (worded(line_texts[k])) {
			EXPECT_EQ(explains(squeezed, line_texts[k].text), !linux_only(line_texts[k]))
				<< "README.txt and the line " << line_texts[k].name << ": " << line_texts[k].text;
		}
	}
	// The first screen, 25 lines: the title and all of "Start here on
	// Windows", which names every way to start and back.
	ASSERT_GE(r.size(), 26u);
	EXPECT_EQ(r[3], "Start here on Windows");
	size_t next = 4;
	while (next + 1 < r.size() && r[next + 1].find("---") != 0)
		next++;
	EXPECT_LE(next, 25u) << "the next section's title is on line " << next + 1;
	std::string first;
	for (size_t i = 0; i < 25; i++)
		first += r[i] + " ";
	for (const char *word : {"Extract", "Convert into WORK.cmd", "Put back from WORK.cmd", "qzt2bmp.exe",
	                         "bmp2qzt.exe", " -o ", "WORK"})
		EXPECT_NE(squeeze(first).find(word), std::string::npos) << word;
}

TEST(Guide, ManualPagesExplainTheirProgramsLines)
{
	struct {
		const char *page;
		printed_by own;
	} pages[] = {{"man/qzt2bmp.1", printed_by::qzt2bmp}, {"man/bmp2qzt.1", printed_by::bmp2qzt}};
	for (auto &p : pages) {
		std::string text = rendered(p.page);
		ASSERT_FALSE(text.empty()) << p.page;
		for (size_t k = 0; k < line_count; k++) {
			const line_text &l = line_texts[k];
			// bmp2qzt's page names the lines the two share by qzt2bmp's.
			bool lists = l.by == p.own || (l.by == printed_by::both && p.own == printed_by::qzt2bmp);
			if (lists && worded(l)) {
				EXPECT_TRUE(explains(text, l.text)) << p.page << " does not explain the line " << l.name << ": " << l.text;
			}
		}
	}
}

TEST(Guide, PatternsStandForTheTextsWords)
{
	struct {
		const char *line, *guide;
		bool match;
	} cases[] = {
		{"file open error![%s]\n", "  file open error![PATH]\n", true},
		{"colour not in palette![%s]: %s pixel%s, the first at %s,%s: %s\n",
		 "colour not in palette![PATH]: N pixels, the first\n      at X,Y: #RRGGBB", true},
		{"file open error![%s]\n", "file open error!", false},
		{"bitmap read error![%s]: cannot be read\n", "bitmap read error![PATH]: WHY", false},
	};
	for (auto &c : cases)
		EXPECT_EQ(explains(squeeze(c.guide), c.line), c.match) << c.line;
}

// Where the identifier word stands alone in code, from at; npos when not.
static size_t find_word(const std::string &code, const std::string &word, size_t at = 0)
{
	auto ident = [](char ch) { return isalnum((unsigned char)ch) || ch == '_'; };
	for (; (at = code.find(word, at)) != std::string::npos; at++) {
		size_t end = at + word.size();
		if ((at == 0 || !ident(code[at - 1])) && (end == code.size() || !ident(code[end])))
			return at;
	}
	return std::string::npos;
}

// Whether a line of code writes to standard output or error: a call that
// always does, or a stream call whose arguments, up to the ';', name one.
static bool prints(const std::string &code)
{
	for (const char *w : {"printf", "vprintf", "puts", "putchar", "std::cout", "std::cerr"})
		if (find_word(code, w) != std::string::npos)
			return true;
	for (const char *w : {"fprintf", "vfprintf", "fputs", "fputc", "putc", "fwrite"})
		for (size_t at = 0; (at = find_word(code, w, at)) != std::string::npos; at++) {
			std::string args = code.substr(at, code.find(';', at) - at);
			if (args.find('(') != std::string::npos &&
			    (find_word(args, "stdout") != std::string::npos || find_word(args, "stderr") != std::string::npos))
				return true;
		}
	return false;
}

// Nothing prints but through the list: nothing in the sources writes to
// standard output or error but write_stream, which the list's say() calls.
TEST(Guide, NothingPrintsButTheList)
{
	struct {
		const char *code;
		bool prints;
	} cases[] = {
		{"printf(\"%d\", n);", true},
		{"fputs(s, stderr);", true},
		{"fwrite(p, 1, n, stdout);", true},
		{"std::cout << x;", true},
		{"fwrite(p, 1, n, f);", false},
		{"snprintf(buf, sizeof buf, \"%d\", n);", false},
		{"write_stream(stdout_stream, s);", false},
	};
	for (auto &c : cases)
		EXPECT_EQ(prints(c.code), c.prints) << c.code;
	std::vector<std::string> found;
	for (auto &e : fs::recursive_directory_iterator(fs::path(QZT_SOURCE_DIR) / "src")) {
		std::string ext = e.path().extension().string();
		if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h"))
			continue;
		std::istringstream in(slurp(e.path()));
		std::string line;
		for (int n = 1; std::getline(in, line); n++) {
			std::string code = line.substr(0, line.find("//"));
			if (prints(code))
				found.push_back(fs::relative(e.path(), QZT_SOURCE_DIR).string() + ":" + std::to_string(n) + ": " + line);
		}
	}
	for (const std::string &f : found)
		ADD_FAILURE() << "prints outside the list of lines: " << f;
}
