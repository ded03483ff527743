// Path rules of both systems as pure functions on text.
#include "platform.h"

namespace winpath {

std::string source_dir(const std::string &input)
{
	size_t at = input.find_last_of("\\/:");
	return at == std::string::npos ? "" : input.substr(0, at + 1);
}

std::string exe_dir(const std::string &exe)
{
	size_t at = exe.find_last_of("\\:");
	return at == std::string::npos ? "" : exe.substr(0, at + 1);
}

std::string drive_of(const std::string &source_dir)
{
	size_t at = source_dir.rfind(':');
	return at == std::string::npos ? "" : source_dir.substr(0, at + 1);
}

static bool is_sep(char c) { return c == '\\' || c == '/'; }

std::string root_of(const std::string &full)
{
	// Already in the extended form: the root is the one it names.
	if (full.compare(0, 8, "\\\\?\\UNC\\") == 0) {
		std::string share = root_of("\\\\" + full.substr(8));
		return share.empty() ? "" : "\\\\?\\UNC\\" + share.substr(2);
	}
	if (full.compare(0, 4, "\\\\?\\") == 0) {
		std::string drive = root_of(full.substr(4));
		// Three characters can only be a drive root such as C:\, so anything else after the prefix
		// has no root here.
		return drive.size() == 3 ? "\\\\?\\" + drive : "";
	}
	if (full.size() >= 2 && full[1] == ':')
		return full.substr(0, 2) + "\\";
	if (full.size() >= 2 && is_sep(full[0]) && is_sep(full[1])) {
		// \\server\share\ : the root is the share.
		size_t server = full.find_first_of("\\/", 2);
		// No separator after the server, or an empty server name.
		if (server == std::string::npos || server == 2)
			return "";
		size_t share = full.find_first_of("\\/", server + 1);
		std::string root = share == std::string::npos ? full : full.substr(0, share);
		if (root.size() == server + 1)
			return "";
		for (char &c : root)
			if (c == '/')
				c = '\\';
		return root + "\\";
	}
	return "";
}

std::string parent(const std::string &dir)
{
	std::string root = root_of(dir);
	if (root.empty() || dir.size() <= root.size())
		return "";
	size_t at = dir.find_last_of("\\/", dir.size() - 2);
	return at == std::string::npos || at + 1 < root.size() ? root : dir.substr(0, at + 1);
}

std::string extended(const std::string &full)
{
	// These prefixes already bypass the usual path parsing; a second one would name something
	// else.
	if (full.compare(0, 4, "\\\\?\\") == 0 || full.compare(0, 4, "\\\\.\\") == 0)
		return full;
	if (full.size() >= 3 && full[1] == ':' && full[2] == '\\')
		return "\\\\?\\" + full;
	if (full.size() >= 3 && full[0] == '\\' && full[1] == '\\' && !root_of(full).empty())
		return "\\\\?\\UNC\\" + full.substr(2);
	return full;
}

// The UTF-16 units of UTF-8 text: one a character, two past U+FFFF.
static size_t utf16_units(const std::string &s)
{
	size_t n = 0;
	// Continuation bytes add nothing and other bytes one. A lead byte from 0xF0 starts a four-byte
	// character, a surrogate pair in UTF-16, so it adds two.
	for (unsigned char c : s)
		n += ((c & 0xC0) != 0x80) + (c >= 0xF0);
	return n;
}

std::string call_path(const std::string &given, const std::string &full)
{
	// MAX_PATH is 260 units, its ending NUL among them; the folder calls
	// stop 12 short of it.
	const size_t folder_max = 260 - 12;
	// The full path is measured, as a short relative path may stand for a long one. At 247 units
	// given is kept; at 248 the extended form is used.
	return utf16_units(full) < folder_max ? given : extended(full);
}

std::string dir_pattern(const std::string &dir)
{
	char last = dir.empty() ? 0 : dir.back();
	// After a bare "D:" no separator is added: D:* lists the drive's current folder, D:\* its
	// root.
	return dir + (last == '\\' || last == '/' || last == ':' ? "*" : "\\*");
}

}  // namespace winpath

namespace posixpath {

std::string source_dir(const std::string &input)
{
	size_t at = input.rfind('/');
	return at == std::string::npos ? "" : input.substr(0, at + 1);
}

static char fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

int compare_upper(const char *a, const char *b)
{
	for (;; a++, b++) {
		// Compared as unsigned, so bytes past 0x7F sort after ASCII whether or not char is signed.
		unsigned char x = (unsigned char)fold(*a), y = (unsigned char)fold(*b);
		if (x != y || !x)
			return x - y;
	}
}

bool has_wildcard(const std::string &name) { return name.find_first_of("*?") != std::string::npos; }

bool walk_before(const std::string &a, const std::string &b)
{
	int c = compare_upper(a.c_str(), b.c_str());
	// Names that differ only in case fall back to their bytes, so two different names never tie.
	return c ? c < 0 : a < b;
}

std::string dir_pattern(const std::string &dir) { return dir + (!dir.empty() && dir.back() == '/' ? "*" : "/*"); }

bool match(const char *p, const char *n)
{
	// Greedy with one backtrack point: the last '*' seen.
	const char *star = nullptr, *resume = nullptr;
	// For *.TEX against A.B.TEX, the first '.' matches but T fails on B; the star then takes one
	// character more and the match goes on from B. An earlier star need not be retried, as the
	// last one can take up whatever it would.
	while (*n) {
		if (*p == '*') {
			star = ++p;
			resume = n;
		} else if (*p == '?' || (*p && fold(*p) == fold(*n))) {
			p++;
			n++;
		} else if (star) {
			p = star;
			n = ++resume;
		} else {
			return false;
		}
	}
	// Stars left over match the empty rest of the name.
	while (*p == '*')
		p++;
	return *p == 0;
}

std::string absolute(const std::string &dir, const std::string &cwd)
{
	// An empty dir stands for cwd itself.
	std::string full = !dir.empty() && dir[0] == '/' ? dir : cwd + "/" + dir;
	std::string out = "/";
	size_t i = 0;
	while (i < full.size()) {
		size_t j = full.find('/', i);
		if (j == std::string::npos)
			j = full.size();
		std::string part = full.substr(i, j - i);
		// out ends in '/' at each turn, which parent relies on. ".." at the root stays there, and
		// empty parts and "." are dropped: /a/./b/../c becomes /a/c/.
		if (part == "..")
			out = out.size() > 1 ? parent(out) : out;
		else if (!part.empty() && part != ".")
			out += part + "/";
		i = j + 1;
	}
	return out;
}

std::string parent(const std::string &dir)
{
	if (dir.size() <= 1)
		return "";
	size_t at = dir.rfind('/', dir.size() - 2);
	return at == std::string::npos ? "" : dir.substr(0, at + 1);
}

}  // namespace posixpath
