// The two bitmap writers. Both write into output_dir, replace any bitmap of
// the same name only once the new one is complete, and throw fatal_exit
// (after printing their line) when the bitmap cannot be created or written.
// A bitmap too large for the format's 32-bit size field is refused with a
// line of its own before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void put_u16le(unsigned char *p, unsigned v);
void put_u32le(unsigned char *p, uint32_t v);
bool all_zero(const unsigned char *p, size_t n);  // for the padding a comparing writer checks

// 24-bit bitmap of image_width x image_height colour15 pixels at data,
// top row first. Bytes past len read as zero.
void write_direct_bmp(const std::string &stem, const unsigned char *data, size_t len);

// Whether the 24-bit bitmap of a w x h image can be written; when not,
// "bitmap too large!" names it.
bool direct_bmp_fits(const std::string &stem, size_t w, size_t h);

// 8-bit bitmap of image_width x image_height palette indexes at data, top
// row first, with its colour table from palette_buffer. index < 0 means a
// texture of one image (no suffix). Bytes past len read as index 0.
void write_indexed_bmp(const std::string &stem, int index, const unsigned char *data, size_t len);

// The character that names sub-image k: '0'-'9', then 'A' on.
char image_suffix(int k);

// The bitmap's file name for image index of a texture: stem, the suffix
// (none when index < 0, the texture's only image), ".BMP".
std::string bitmap_name(const std::string &stem, int index);

// The bytes of each kind of bitmap for image_width x image_height pixels,
// into s (sink.h): what the writers write, and what a bitmap found on disc
// is compared with to tell whether it is still as it was written.
struct sink;
void put_direct_bmp(sink &s, const unsigned char *data, size_t len);
void put_indexed_bmp(sink &s, const unsigned char *data, size_t len);
uint64_t direct_bmp_size(size_t w, size_t h);
uint64_t indexed_bmp_size(size_t w, size_t h);

// The inner loops, kept apart for the benchmark.
void expand_row15(const unsigned char *src, unsigned char *dst, size_t pixels);
// One 8-bit row: have bytes of src, zeros to w, then pad zero bytes.
void put_index_row(unsigned char *dst, const unsigned char *src, size_t have, size_t w, size_t pad);
