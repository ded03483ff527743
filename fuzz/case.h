// One fuzz case: a catalogue's tables, a file name and a file's contents.
//
//   0      flags: bit 0 set: catalogue variant 2, else 1;
//                 bit 1 set: the texture's own palette files exist;
//                 bit 2 set: the shared palettes K_KIHON.PL and
//                 Y_KIHON.PL do not
//   1      n, the length of the file name
//   2      the file name, n bytes ('/' and NUL read as '_')
//   2+n    m, 16-bit little-endian: bytes of catalogue tables that follow
//   4+n    m bytes: the first 156 fill the second table, the rest the main
//          table (the catalogue is zero elsewhere)
//   4+n+m  the file's contents, to the end
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct fuzz_case {
	int flags;
	std::string name;
	std::vector<unsigned char> tables, contents;
};

inline bool parse_case(const unsigned char *p, size_t n, fuzz_case &c)
{
	if (n < 4 || n < 4 + size_t(p[1]))
		return false;
	c.flags = p[0];
	c.name.assign((const char *)p + 2, p[1]);
	for (char &ch : c.name)
		if (ch == '/' || ch == 0)
			ch = '_';
	size_t at = 2 + p[1];
	size_t m = p[at] | size_t(p[at + 1]) << 8;
	at += 2;
	if (m > n - at)
		m = n - at;
	c.tables.assign(p + at, p + at + m);
	c.contents.assign(p + at + m, p + n);
	return true;
}

inline std::vector<unsigned char> encode_case(const fuzz_case &c)
{
	std::vector<unsigned char> out = {(unsigned char)c.flags, (unsigned char)c.name.size()};
	out.insert(out.end(), c.name.begin(), c.name.begin() + (c.name.size() & 255));
	out.push_back((unsigned char)c.tables.size());
	out.push_back((unsigned char)(c.tables.size() >> 8));
	out.insert(out.end(), c.tables.begin(), c.tables.end());
	out.insert(out.end(), c.contents.begin(), c.contents.end());
	return out;
}
