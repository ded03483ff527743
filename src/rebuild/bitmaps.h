// The bitmaps of the file being put back: the original they go into, one
// slot for each of its images, the candidates found for each (one file per
// format and case of its name) and the one that is used, read a row at a
// time.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../batch/batch.h"
#include "../bitmap/format.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "mapback.h"

// The original, read whole only once some bitmap of it is there: a file
// whose bitmaps are all absent is never read past its palette.
struct original {
	FILE *f;  // open until read; null once in pixel_buffer
	const std::string &path;
	size_t size;
	~original()
	{
		if (f)
			fclose(f);
	}
	// The original, in pixel_buffer. The file is rebuilt there, in place,
	// once every bitmap has been read and checked.
	unsigned char *data()
	{
		if (f) {
			FILE *g = f;
			f = nullptr;
			if (fseek(g, 0, SEEK_SET) != 0) {
				fclose(g);
				say("file read error![%s]\n", path.c_str());
				throw fatal_exit{};
			}
			read_whole(g, path, size);
		}
		return pixel_buffer;
	}
};

// One image as qzt2bmp writes it: its bitmap, its size, and where its pixels
// lie in the original.
struct slot {
	std::string base, shown;  // its file name in output_dir, less the extension; the path of the bitmap in use, as shown
	int w = 0, h = 0;
	size_t at = 0, bytes = 0;          // where its pixels start, and how many of them the file holds
	std::vector<derived_entry> found;  // every file of its bitmap's names, open until read
	std::vector<const image_format *> found_as;  // the format each is named as
	bool edited = false;               // one of them is not what qzt2bmp writes: the one in data
	bool stand = false;                // ... an 8-bit one whose indexes are taken as they stand
	std::vector<unsigned char> data;   // the edited bitmap's file, decoded a row at a time
	const image_format *format = nullptr;  // its format
	image_info img;                    // its info and colour table
	unmapped bad;                      // its pixels of colours the palette lacks
	slot() = default;
	slot(const slot &) = delete;
	~slot()
	{
		for (derived_entry &e : found)
			if (e.f)
				fclose(e.f);
	}
};

// Finds the candidates of s: every file in output_dir named as its bitmap
// in any format the run takes back, in any case. Absent, the image keeps
// its bytes.
void gather(slot &s);

// Reads every candidate of s. One byte for byte as qzt2bmp writes it is set
// aside; one edited is decoded into s.img; two edited are refused, since
// which one the user means cannot be told. texture: an 8-bit image with
// palette_buffer as its palette, else a background's. False after a line
// for each candidate at fault; a file there that cannot be opened is not
// taken for one left out.
bool read_bitmaps(slot &s, bool texture, original &orig, const std::string &path);

// Calls f(i, n, px, rgb) for each row of the edited bitmap of s that the
// file holds pixels of, in the order the bitmap stores them: i the index of
// its first pixel, n how many of its pixels the file holds (w, or fewer on
// the last), px its indexes (for direct kinds, its colours again), rgb its
// colours.
template <typename F>
inline void each_row(slot &s, F f)
{
	static std::vector<unsigned char> rgb;
	size_t w = size_t(s.w);
	rgb.resize(3 * w);
	std::string why;
	s.format->rows(s.data.data(), s.data.size(), s.img, why, [&](size_t y, const unsigned char *px) {
		size_t i = y * w;
		if (i >= s.bytes)
			return;
		size_t n = s.bytes - i < w ? s.bytes - i : w;
		if (!s.img.indexed) {
			f(i, n, px, px);
			return;
		}
		for (size_t x = 0; x < n; x++)
			memcpy(&rgb[3 * x], s.img.table[px[x]], 3);
		f(i, n, px, rgb.data());
	});
}
