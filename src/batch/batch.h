// Batch conversion: the driver, the dispatch by file kind and textures,
// and the parts of them that bmp2qzt shares.
#pragma once

#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "../common/qzt.h"

// The whole of qzt2bmp: picks the inputs, walks their matches and converts
// each. Returns the exit status: 0 after the walk, 1 after a fatal failure.
int run_batch(int argc, char **argv);

// Converts the file of size bytes held in pixel_buffer. name is the bare
// file name and is upper-cased in place.
void convert_file(const std::string &source_dir, std::string &name, size_t size);
void convert_background(const std::string &stem, size_t size);
void convert_texture(const std::string &source_dir, const std::string &name,
                     const std::string &stem, size_t size);

// --- the file kinds ---

// Told by the two characters after the first '.' of the upper-cased name:
// "BG" backgrounds, "TE" textures, nothing else.
enum file_kind { kind_none, kind_background, kind_texture };
file_kind kind_of(const std::string &name);
std::string stem_of(const std::string &name);  // the name cut at its first '.'
void refuse_kind();                            // "This file cannot convert!"

// A background's width: its length over 224 rows of 2 bytes, any remainder
// ignored.
size_t background_width(size_t size);

// What a texture holds, as the lookup and the palette rules find it. Once
// laid out, palette_buffer holds its palette.
struct texture_layout {
	size_list sizes;       // sizes.count images, the first max_sizes of them held
	size_t offset;         // where the pixels start in the file
	bool embedded;         // the palette is the file's own first offset bytes
	bool palette_missing;  // laid out in vain: its palette file could not be read
	std::string companion; // the texture whose palette it borrows, or ""
};

// The companion whose palette the texture name (upper-cased) takes when no
// palette file gives it one, "<prefix>_A00.TEX"; "" for a name that has none.
std::string companion_of(const std::string &name);

// Lays out the texture name (upper-cased) of size bytes, of which data holds
// at least the first palette_bytes (or all, when fewer). False when
// no image can be made of it, after the line that says why.
bool layout_texture(const std::string &source_dir, const std::string &name, const unsigned char *data,
                    size_t size, texture_layout &t);

// One image of a file as both programs see it: the name of its bitmap
// (without the extension), its size, and where its pixels lie in the file.
struct planned_image {
	std::string base;  // stem, then the image's suffix when the file has several
	int w = 0, h = 0;
	size_t at = 0, bytes = 0;  // where its pixels start, and how many of them the file holds
};

// The images of the texture stem of size bytes laid out in t: the first
// max_sizes of them, packed one after another from t.offset.
std::vector<planned_image> plan_texture(const texture_layout &t, const std::string &stem, size_t size);
// Says "too many images!" for the texture name when t holds more images than are planned.
void tell_too_many(const texture_layout &t, const std::string &name);

// --- the run, as both programs drive it ---

// Reads the command line against the program's option table: the inputs
// to walk, from the arguments or the picker, and where bitmaps go (the
// folder -o names, made when missing, else the program's). False when the
// run ends here, with the status to end with (after a help or version line,
// an option refused, a folder that could not be made, a cancelled picker).
// The help is head, the table's lines, then tail.
struct option_def;
bool read_command_line(int argc, char **argv, const option_def *table, size_t rows, const char *head,
                       const char *tail, std::vector<std::string> &inputs, int &status);

// One argument's matches: the walk of the argument, then, with -r and a
// folder argument, of each subfolder met, depth first. source_dir is the
// folder of the file last given.
struct input_walk {
	struct level {
		struct walk *w;
		std::string dir;
	};
	std::vector<level> open;
	std::string arg, source_dir;
	bool folder = false;   // the argument names a folder
	size_t files = 0;      // files given so far
	bool told = false;     // "no file matches!" said
	bool noting = false;   // only noting names: no lines, no failure
	~input_walk();
};
// Fatal when the argument's folder cannot be listed.
void open_walk(const std::string &arg, input_walk &in);
void close_walk(input_walk &in);

// The next file of the walk, folders passed over, without a word: for a
// look at the inputs before the run.
bool next_match(input_walk &in, std::string &name, std::string &path);

// The next file of the walk, once the catalogue that goes with its folder
// is loaded (fatal when there is none; read again only when the folder
// changes), after printing its path as the progress line. An argument
// that gave no file at all says "no file matches!" at its end.
bool next_file(input_walk &in, std::string &name, std::string &path);

// Some argument of the run named no file: the run must not end as a
// success.
extern bool unmatched;

// Opens an input and finds its length; fatal with "file open error!" when
// it cannot be opened or is not a regular file. read_whole then reads it
// into pixel_buffer and closes it, fatal with "file read error!".
FILE *open_file(const std::string &path, size_t &len);
void read_whole(FILE *f, const std::string &path, size_t len);

// A program's main: run's status, or 1 after "insufficient memory" should
// memory run out outside a run; standard output closed and checked last.
int program_main(int (*run)(int, char **), int argc, char **argv);

// Runs body, which returns the run's status, turning a fatal failure into
// status 1, and an allocation failure anywhere into "insufficient memory"
// and status 1; everything the run holds is freed after. The body calls
// enter_run once it knows it will convert.
void enter_run();
void leave_run();
template <typename F>
int guarded_run(F body)
{
	int status = 1;
	try {
		status = body();
	} catch (const fatal_exit &) {
		status = 1;
	} catch (const std::bad_alloc &) {
		say("insufficient memory\n");
		status = 1;
	}
	leave_run();
	return status;
}
