/*
 * Splits file names at their first '.' and builds the names of numbered images.
 */
#include "naming.h"

std::string upper(std::string s)
{
	for (char &c : s)
		if (c >= 'a' && c <= 'z')
			c = char(c - 'a' + 'A');
	return s;
}

std::string stem_of(const std::string &name) { return name.substr(0, name.find('.')); }

std::string kind_mark(const std::string &name)
{
	size_t dot = name.find('.');
	return dot == std::string::npos ? "" : name.substr(dot + 1, 2);
}

char image_suffix(size_t k)
{
	// '0' + 10 is ':', and 7 more makes 'A', so 35 gives 'Z'.
	char c = char('0' + k);
	return c > '9' ? char(c + 7) : c;
}

std::string image_base(const std::string &stem, size_t k, size_t count)
{
	return count == 1 ? stem : stem + image_suffix(k);
}
