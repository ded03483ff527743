// Every line the programs can print is explained in the user's guide,
// doc/guide.txt. The lines are taken from the sources themselves: each
// string literal of src/ (adjacent ones joined, across preprocessor lines)
// that is one line ending in a newline, or the format of a say(),
// say_error(), printf() or fprintf() call; not the text a put_...() call
// writes into a file. In the guide a conversion (%s, %d...) stands as a word
// such as PATH, NAME or N, and line breaks and indentation count as single
// spaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

static std::string slurp(const fs::path &p)
{
	std::ifstream f(p, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

// The string literals of C or C++ text, comments skipped, adjacent
// literals joined, escapes left as written; each with whether it is the
// format argument of a printing call.
struct literal {
	std::string text;
	bool format;
	bool content;  // an argument of a call that writes a file's contents (put_...), not a line
};

// The name of the call whose argument list text, a statement up to a
// literal, is still open in; "" for none.
static std::string open_call(const std::string &text)
{
	int depth = 0;
	for (size_t i = text.size(); i-- > 0;) {
		if (text[i] == ')')
			depth++;
		else if (text[i] == '(' && depth-- == 0) {
			size_t e = i;
			while (e > 0 && isspace((unsigned char)text[e - 1]))
				e--;
			size_t b = e;
			while (b > 0 && (isalnum((unsigned char)text[b - 1]) || text[b - 1] == '_'))
				b--;
			return text.substr(b, e - b);
		}
	}
	return "";
}

// The first character at or after i that is neither white space nor part
// of a preprocessor line, so that literals split by #ifdef still join.
static size_t next_code(const std::string &src, size_t i)
{
	for (;;) {
		i = src.find_first_not_of(" \t\r\n", i);
		if (i == std::string::npos || src[i] != '#')
			return i;
		i = src.find('\n', i);
	}
}

// Whether text, the statement up to a literal, opens say(, say_error( or
// printf( or fprintf(STREAM, with the literal as the format.
static bool opens_printing(std::string text)
{
	auto trim = [&] {
		while (!text.empty() && isspace((unsigned char)text.back()))
			text.pop_back();
	};
	auto take = [&](std::string &w) {
		trim();
		size_t e = text.size(), b = e;
		while (b > 0 && (isalnum((unsigned char)text[b - 1]) || text[b - 1] == '_'))
			b--;
		w = text.substr(b, e - b);
		text.resize(b);
	};
	auto punct = [&](char c) {
		trim();
		if (text.empty() || text.back() != c)
			return false;
		text.pop_back();
		return true;
	};
	std::string w;
	if (punct('(')) {
		take(w);
		return w == "say" || w == "say_error" || w == "printf";
	}
	if (!punct(','))
		return false;
	take(w);
	if (w.empty() || !punct('('))
		return false;
	take(w);
	return w == "fprintf";
}

static std::vector<literal> literals(const std::string &src)
{
	std::vector<literal> out;
	size_t i = 0, n = src.size(), last_end = std::string::npos;
	while (i < n) {
		if (src.compare(i, 2, "//") == 0) {
			i = src.find('\n', i);
			i = i == std::string::npos ? n : i;
		} else if (src.compare(i, 2, "/*") == 0) {
			i = src.find("*/", i + 2);
			i = i == std::string::npos ? n : i + 2;
		} else if (src[i] == '\'') {
			for (i++; i < n && src[i] != '\''; i++)
				i += src[i] == '\\';
			i++;
		} else if (src[i] == '"') {
			size_t start = ++i;
			for (; i < n && src[i] != '"'; i++)
				i += src[i] == '\\';
			std::string text = src.substr(start, i - start);
			bool joined = last_end != std::string::npos && next_code(src, last_end) == start - 1;
			if (joined) {
				out.back().text += text;
			} else {
				size_t from = src.find_last_of(";{}", start - 1);
				from = from == std::string::npos ? 0 : from + 1;
				std::string before = src.substr(from, start - 1 - from);
				out.push_back({text, opens_printing(before), open_call(before).rfind("put_", 0) == 0});
			}
			last_end = ++i;
		} else {
			i++;
		}
	}
	return out;
}

// The length of the printf conversion at s[i] ('%'), 0 for none ("%%").
static size_t conversion(const std::string &s, size_t i)
{
	size_t j = i + 1;
	while (j < s.size() && strchr("-+ #0123456789.hlz", s[j]))
		j++;
	return j < s.size() && strchr("diouxXsc", s[j]) ? j + 1 - i : 0;
}

// A printed line as pieces: literal text, whitespace runs as one space,
// and "" for each conversion.
static std::vector<std::string> pieces(const std::string &line)
{
	std::string text = line;
	if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\\n") == 0)
		text.resize(text.size() - 2);
	std::vector<std::string> out(1);
	for (size_t i = 0; i < text.size(); i++) {
		size_t c = text[i] == '%' ? conversion(text, i) : 0;
		if (c) {
			out.push_back("");
			out.push_back("");
			i += c - 1;
		} else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
			out.back() += '%';
			i++;
		} else if (isspace((unsigned char)text[i]) || (text.compare(i, 2, "\\n") == 0 && ++i)) {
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

static bool explains(const std::string &guide, const std::string &line)
{
	std::vector<std::string> p = pieces(line);
	for (size_t at = guide.find(p[0]); at != std::string::npos; at = guide.find(p[0], at + 1))
		if (match_at(p, 0, guide, at))
			return true;
	return false;
}

// The lines, as written in the sources, with the file each is first in.
static std::vector<std::pair<std::string, std::string>> printed_lines()
{
	std::vector<std::pair<std::string, std::string>> out;
	std::set<std::string> seen;
	std::vector<fs::path> files;
	for (auto &e : fs::recursive_directory_iterator(fs::path(QZT_SOURCE_DIR) / "src")) {
		std::string ext = e.path().extension().string();
		if (e.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".c"))
			files.push_back(e.path());
	}
	std::sort(files.begin(), files.end());
	for (const fs::path &f : files)
		for (const literal &l : literals(slurp(f))) {
			std::vector<std::string> p = pieces(l.text);
			bool words = std::any_of(p.begin(), p.end(), [](const std::string &s) {
				return std::any_of(s.begin(), s.end(), [](char c) { return isalpha((unsigned char)c); });
			});
			size_t nl = l.text.find("\\n");
			bool one_line = nl != std::string::npos && nl + 2 == l.text.size();
			if ((one_line || l.format) && !l.content && words && seen.insert(l.text).second)
				out.push_back({l.text, fs::relative(f, QZT_SOURCE_DIR).string()});
		}
	return out;
}

TEST(Guide, ExplainsEveryLineTheProgramsPrint)
{
	std::string guide = squeeze(slurp(fs::path(QZT_SOURCE_DIR) / "doc/guide.txt"));
	ASSERT_FALSE(guide.empty());
	auto lines = printed_lines();
	// The extraction itself: lines every version has.
	std::set<std::string> all;
	for (auto &l : lines)
		all.insert(l.first);
	for (const char *known : {"This file cannot convert!\\n", "file open error![%s]\\n", "insufficient memory\\n",
	                          "%d written, %d unchanged, %d failed\\n"})
		EXPECT_TRUE(all.count(known)) << "not found in the sources: " << known;
	for (auto &[line, file] : lines)
		EXPECT_TRUE(explains(guide, line))
		    << "doc/guide.txt does not explain the line \"" << line << "\" (" << file << ")";
}

TEST(Guide, PatternsStandForTheGuidesWords)
{
	struct {
		const char *line, *guide;
		bool match;
	} cases[] = {
		{"file open error![%s]\\n", "  file open error![PATH]\n", true},
		{"colour not in palette![%s]: %s pixel%s, the first at %d,%d: %s\\n",
		 "colour not in palette![PATH]: N pixels, the first\n      at X,Y: #RRGGBB", true},
		{"file open error![%s]\\n", "file open error!", false},
		{"bitmap read error![%s]: cannot be read\\n", "bitmap read error![PATH]: WHY", false},
	};
	for (auto &c : cases)
		EXPECT_EQ(explains(squeeze(c.guide), c.line), c.match) << c.line;
}
