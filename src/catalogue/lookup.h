// Texture sizes: what the catalogue's tables and the built-in name rules
// say a texture holds, and the shared palette some names take.
#pragma once

#include <cstddef>
#include <string>

#include "../common/qzt.h"

// Fills list in order and returns how many sizes were produced (0: none
// known). name is the upper-cased file name with its extension, size the
// file's length. May load palette_buffer from a palette file in source_dir,
// setting palette_loaded.
int lookup_texture_sizes(size_list &list, const std::string &source_dir,
                         const std::string &name, size_t size);

// Fills palette_buffer with the first 512 bytes of file in dir; a shorter
// file replaces only the bytes it holds. False, after "file open error!",
// when the file cannot be opened or read.
bool read_palette(const std::string &dir, const std::string &file);
extern std::string palette_shown;  // the path of the palette file read last

// Where the tables lie in catalogue_image, and the entry layout.
enum : size_t {
	entry_bytes = 26,
	main_entries = 529,
	main_offset_1 = 254504,
	main_offset_2 = 252840,
	extra_entries = 6,
	extra_offset = 46012,
};
