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

#include "../codec/format.h"
#include "../game/plan.h"
#include "../platform/platform.h"
#include "mapback.h"
#include "state.h"

// The original, read whole only once some bitmap of it is there: a file
// whose bitmaps are all absent is never read past its palette.
struct original {
	run_context &c;
	FILE *f;  // open until read; null once in the run's input buffer
	std::string path;
	size_t size;
	unsigned char *bytes = nullptr;
	std::string place;  // its path in the work folder, where it is rebuilt, as the record holds it
	original(run_context &c_, FILE *f_, const std::string &path_, size_t size_)
		: c(c_), f(f_), path(path_), size(size_) {}
	original(const original &) = delete;
	~original()
	{
		if (f)
			fclose(f);
	}
	// The original, whole. The file is rebuilt there, in place, once every
	// bitmap has been read and checked.
	unsigned char *data();
	// The digest of its bytes as they are now, once worked out.
	uint64_t digest();

private:
	bool digested = false;
	uint64_t digest_value = 0;
};

// One image as qzt2bmp writes it: its bitmap, its size, and where its pixels
// lie in the original.
struct slot {
	planned_image image;
	std::string shown;                 // the path of the bitmap in use, as shown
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

// Finds the candidates of s: every file in the run's folder named as its
// bitmap in any format the run takes back, in any case. Absent, the image
// keeps its bytes.
void gather(rebuild_run &r, slot &s);

// Reads every candidate of s. One byte for byte as qzt2bmp writes it is set
// aside; one edited is decoded into s.img; two edited are refused, since
// which one the user means cannot be told. palette: a texture's, with which
// its 8-bit image was written; null for a background's. False after a line
// for each candidate at fault; a file there that cannot be opened is not
// taken for one left out.
bool read_bitmaps(rebuild_run &r, slot &s, const unsigned char *palette, original &orig);

// Calls f(i, n, px, rgb) for each row of the edited bitmap of s that the
// file holds pixels of, in the order the bitmap stores them: i the index of
// its first pixel, n how many of its pixels the file holds (w, or fewer on
// the last), px its indexes (for direct kinds, its colours again), rgb its
// colours.
template <typename F>
inline void each_row(rebuild_run &r, slot &s, F f)
{
	std::vector<unsigned char> &rgb = r.row_rgb;
	size_t w = size_t(s.image.w), bytes = s.image.bytes;
	rgb.resize(3 * w);
	s.format->rows(s.data.data(), s.data.size(), s.img, [&](size_t y, const unsigned char *px) {
		size_t i = y * w;
		if (i >= bytes)
			return;
		size_t n = bytes - i < w ? bytes - i : w;
		if (!s.img.indexed) {
			f(i, n, px, px);
			return;
		}
		for (size_t x = 0; x < n; x++)
			memcpy(&rgb[3 * x], s.img.table[px[x]], 3);
		f(i, n, px, rgb.data());
	});
}
