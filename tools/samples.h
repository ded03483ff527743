// Synthetic files in the game's formats, for the demo, the tests, the fuzz
// seeds and the benchmark. Nothing here comes from a real disc.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

typedef std::vector<unsigned char> bytes;

// One catalogue entry: the first seven characters of a texture's name, its
// size and how many images of that size it holds.
struct cat_entry {
	std::string name;
	int width, height, repeat;
};

// A catalogue image of the given variant (1 or 2) holding the entries,
// cut to length bytes (the full image by default).
bytes make_catalogue(int variant, const std::vector<cat_entry> &main_table,
                     const std::vector<cat_entry> &extra_table, size_t length = 319508);

// Colour15 from 8-bit channels (the low three bits are dropped).
unsigned rgb15(unsigned r, unsigned g, unsigned b);
void put15(bytes &out, unsigned v);

// A background of width x 224 pixels whose colour at (x, y) is
// pick(x, y, width).
typedef unsigned picture(int x, int y, int width);
bytes make_background(int width, picture *pick);
picture gradient;      // red across the whole width, green down
picture colour_bars;   // eight bars of the primary mixes
picture checkerboard;  // 16-pixel black and white squares

// 256 colour15 entries: kind 0 a grey ramp, 1 a red-to-blue ramp,
// 2 a rainbow, 3 a green ramp.
bytes make_palette(int kind);

// width x height indexes: diagonal stripes shifted by seed.
bytes make_indexes(int width, int height, int seed);
// count images of width x height, one after another, each unlike the one
// before: stripes the other way on every other image, shifted by seed + k.
bytes make_images(int width, int height, int count, int seed);

// a followed by b.
bytes join(bytes a, const bytes &b);

void write_file(const std::string &path, const bytes &data);
void make_dir(const std::string &path);

// The demo tree: a catalogue at dir, backgrounds under dir/BG and textures
// of every kind under dir/TEX. Returns what each file shows, one line each.
std::string write_sample_tree(const std::string &dir);

// Natural-looking pixels (see samples.cpp): a background of width x 224,
// and a palette of colours entries (16, 64 or 256) in ramps of shades
// that the indexes draw on, ramps first to first + count - 1 of it.
bytes make_natural_background(int width, unsigned seed);
struct natural_palette {
	int ramps, shades;      // ramps x shades entries used
	unsigned char at[256];  // entry ramp * shades + shade is palette index at[...]
	bytes data;             // 256 colour15 entries, 0 past the used ones
};
natural_palette make_natural_palette(int colours, int ramps, unsigned seed);
bytes make_natural_indexes(int width, int height, const natural_palette &p, int first, int count, unsigned seed);

// The benchmark corpus: dir/00QZT1.BIN, backgrounds of 320 x 224 in dir/BG
// and textures of every kind in dir/TEX. Writes dir/manifest.tsv: each
// input's path, then the name and size of every bitmap it gives, tab-separated.
// With lower, every file and folder under dir is named in lower case, as
// discs mounted on Linux often show them (the bitmaps keep their names).
// With natural, the same names, sizes and palette routes hold natural-looking
// pixels instead of gradients and patterns, and some backgrounds are wider.
void write_bench_corpus(const std::string &dir, int backgrounds, int textures, bool lower = false,
                        bool natural = false);
