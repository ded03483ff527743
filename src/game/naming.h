// How the game's files and their bitmaps are named. Names are compared
// and derived upper-cased, ASCII only: other bytes are kept as they are.
#pragma once

#include <cstddef>
#include <string>

enum : size_t { max_images = 36 };  // image suffixes 0-9, then A-Z

std::string upper(std::string s);

// The name cut at its first '.': the stem that names a file's bitmaps.
std::string stem_of(const std::string &name);

// The two characters after the first '.' of name, which tell its kind: ""
// when it has no '.'.
std::string kind_mark(const std::string &name);

// The character that names image k of a file of several: '0'-'9', then 'A' on.
char image_suffix(size_t k);

// The bitmap name, less its extension, of image k of a file of count
// images: the stem alone for a file of one.
std::string image_base(const std::string &stem, size_t k, size_t count);
