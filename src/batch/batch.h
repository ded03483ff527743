// Batch conversion: the driver, the dispatch by file kind and textures.
#pragma once

#include <cstddef>
#include <string>

// The whole program: picks the input, walks its matches and converts each.
// Returns the exit status: 0 after the walk, 1 after a fatal failure.
int run_batch(int argc, char **argv);

// Converts the file of size bytes held in pixel_buffer. name is the bare
// file name and is upper-cased in place.
void convert_file(const std::string &source_dir, std::string &name, size_t size);
void convert_background(const std::string &stem, size_t size);
void convert_texture(const std::string &source_dir, const std::string &name,
                     const std::string &stem, size_t size);
