// Process-wide state of qzt2bmp and bmp2qzt, and the colour format of the
// game's files.
//
// One input file at a time passes through a program: the driver reads it
// whole into pixel_buffer, the dispatcher and texture code set image_width
// and image_height, and the writers read those together with palette_buffer
// and output_dir. The large buffers are allocated once per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// colour15: 16 bits stored big-endian; bit 15 unused, bits 14-10 blue,
// 9-5 green, 4-0 red. A channel becomes 8 bits by shifting left by 3.
inline unsigned colour15(const unsigned char *p) { return unsigned(p[0]) << 8 | p[1]; }

// Stores the three bitmap channels of v in file order: blue, green, red.
inline void colour15_bgr(unsigned v, unsigned char *out)
{
	out[0] = (unsigned char)((v >> 10 & 31) << 3);
	out[1] = (unsigned char)((v >> 5 & 31) << 3);
	out[2] = (unsigned char)((v & 31) << 3);
}

// The same in reading order: red, green, blue (PNG, palette files, decoded rows).
inline void colour15_rgb(unsigned v, unsigned char *out)
{
	out[0] = (unsigned char)((v & 31) << 3);
	out[1] = (unsigned char)((v >> 5 & 31) << 3);
	out[2] = (unsigned char)((v >> 10 & 31) << 3);
}

enum : size_t {
	bg_rows = 224,                       // every background has 224 rows
	pixel_buffer_start = 512 * 224 * 3,  // grows for larger files
	catalogue_bytes = 319508,            // what is read of the catalogue
	palette_bytes = 512,                 // 256 colour15 entries
	max_sizes = 36,                      // sub-image suffixes 0-9, A-Z
	out_chunk = 1 << 20,                 // bitmap bytes built per write call
};

extern unsigned char *pixel_buffer;  // the current input file, whole
extern size_t pixel_capacity;
extern unsigned char palette_buffer[palette_bytes];
extern unsigned char *catalogue_image;  // catalogue_bytes, zero past the file's end
extern int catalogue_variant;           // 1 for 00QZT1.BIN, 2 for 00QZT2.BIN
extern bool palette_loaded;
extern size_t palette_held;             // bytes of palette_buffer the last palette read filled
extern int32_t image_width, image_height;
extern std::string output_dir;          // ends in its separator, or empty
extern unsigned char *out_buffer;       // out_chunk bytes for the writers
extern const char *program_name;        // "qzt2bmp" or "bmp2qzt"

// Texture sizes in the order the lookup produced them. count is how many
// were produced; only the first max_sizes are held.
struct size_list {
	int count;
	int32_t width[max_sizes], height[max_sizes];
};

// Thrown once a fatal failure has printed its line; run_batch catches it,
// frees the buffers and returns status 1.
struct fatal_exit {};

// Allocates or frees pixel_buffer, catalogue_image and out_buffer.
// alloc_buffers prints "insufficient memory" and throws when it cannot.
void alloc_buffers();
void free_buffers();

// Makes pixel_buffer hold at least n bytes; fatal when memory runs out.
void reserve_pixels(size_t n);

std::string upper(std::string s);  // ASCII a-z to A-Z, other bytes kept

// Every line the programs print goes through say(): to standard output, and
// also into kept_lines while keep_lines is set, for show_result. Lines for
// standard error go through say_error(), never kept.
void say(const char *fmt, ...)
#ifdef __GNUC__
	__attribute__((format(printf, 1, 2)))
#endif
	;
void say_error(const char *fmt, ...)
#ifdef __GNUC__
	__attribute__((format(printf, 1, 2)))
#endif
	;
extern bool keep_lines;
extern std::string kept_lines;

// Flushes and closes standard output at exit, as a program's last step:
// status 1, with a line on standard error, when its lines could not all be
// written (a full disk, a closed pipe); else status.
int close_stdout(int status);

// True the first time a run writes the file called name; false after that,
// when an earlier output of this run has just been replaced.
bool first_write(const std::string &name);
void forget_writes();
