// Every line the programs can print is explained in the user's guide,
// doc/guide.txt. The lines are taken from the sources themselves: each
// string literal of src/ (adjacent ones joined) that is one line ending in
// a newline, or the format of a say(), printf() or fprintf() call. In the
// guide a conversion (%s, %d...) stands as a word such as PATH, NAME or N,
// and line breaks and indentation count as single spaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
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
};

static std::vector<literal> literals(const std::string &src)
{
	static const std::regex printing(R"(\b(say|printf)\s*\(\s*$|\bfprintf\s*\(\s*\w+\s*,\s*$)");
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
			bool joined = last_end != std::string::npos &&
			              src.find_first_not_of(" \t\r\n", last_end) == start - 1;
			if (joined) {
				out.back().text += text;
			} else {
				// The statement up to the literal: a call's first argument?
				size_t from = src.find_last_of(";{}", start - 1);
				std::string before = src.substr(from == std::string::npos ? 0 : from + 1,
				                                start - 1 - (from == std::string::npos ? 0 : from + 1));
				out.push_back({text, std::regex_search(before, printing)});
			}
			last_end = ++i;
		} else {
			i++;
		}
	}
	return out;
}

// The regular expression a printed line stands for in the guide.
static std::string pattern(const std::string &line)
{
	static const std::regex conversion(R"(%[-+ #0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|z)?[diouxXsc])");
	std::string text = std::regex_replace(line, std::regex(R"(\\n$)"), "");
	std::string out;
	auto literal_part = [&](const std::string &s) {
		for (char c : s) {
			if (isspace((unsigned char)c)) {
				if (out.size() < 3 || out.compare(out.size() - 3, 3, "\\s+"))
					out += "\\s+";
			} else {
				if (strchr("\\^$.|?*+()[]{}", c))
					out += '\\';
				out += c;
			}
		}
	};
	std::sregex_iterator it(text.begin(), text.end(), conversion), end;
	size_t at = 0;
	for (; it != end; ++it) {
		literal_part(text.substr(at, it->position() - at));
		out += "[^\\s]*";
		at = it->position() + it->length();
	}
	literal_part(text.substr(at));
	return out;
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
	static const std::regex word("[A-Za-z]");
	for (const fs::path &f : files)
		for (const literal &l : literals(slurp(f))) {
			std::string plain = std::regex_replace(l.text, std::regex(R"(%[-+ #0]*[0-9]*(\.[0-9]+)?[a-z]+)"), "");
			size_t nl = l.text.find("\\n");
			bool one_line = nl != std::string::npos && nl + 2 == l.text.size();
			if ((one_line || l.format) && std::regex_search(plain, word) && seen.insert(l.text).second)
				out.push_back({l.text, fs::relative(f, QZT_SOURCE_DIR).string()});
		}
	return out;
}

TEST(Guide, ExplainsEveryLineTheProgramsPrint)
{
	std::string guide = slurp(fs::path(QZT_SOURCE_DIR) / "doc/guide.txt");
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
		EXPECT_TRUE(std::regex_search(guide, std::regex(pattern(line))))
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
		EXPECT_EQ(std::regex_search(std::string(c.guide), std::regex(pattern(c.line))), c.match) << c.line;
}
