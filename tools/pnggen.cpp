/*
 * Builds a PNG in memory. make_png generates rows already in filtered form, compresses them as one
 * zlib stream and wraps the parts through put_chunk, which adds length and CRC. The same arguments
 * give the same rows.
 */
#include "pnggen.h"

#include <zlib.h>

static void put_be32(bytes &b, uint32_t v)
{
	for (int i = 3; i >= 0; i--)
		b.push_back((unsigned char)(v >> 8 * i));
}

static void put_chunk(bytes &png, const char *type, const bytes &data)
{
	// The CRC covers type and data but not the length, hence the joined copy.
	bytes c(type, type + 4);
	c.insert(c.end(), data.begin(), data.end());
	put_be32(png, uint32_t(data.size()));
	png.insert(png.end(), c.begin(), c.end());
	put_be32(png, uint32_t(crc32(0, c.data(), uInt(c.size()))));
}

bytes make_png(int w, int h, int depth, int colour, bool adam7, unsigned seed)
{
	static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
	struct pass {
		int x0, y0, dx, dy;
	} passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
	bytes raw;
	for (int k = 0; k < (adam7 ? 7 : 1); k++) {
		pass p = adam7 ? passes[k] : pass{0, 0, 1, 1};
		// Rounded up; a pass without columns gets 0, as w = 4 in the second: (4 - 4 + 7) / 8. It
		// then writes no filter bytes either.
		int pw = (w - p.x0 + p.dx - 1) / p.dx, ph = (h - p.y0 + p.dy - 1) / p.dy;
		size_t n = (size_t(pw) * size_t(channels[colour] * depth) + 7) / 8;
		for (int y = 0; pw > 0 && y < ph; y++) {
			raw.push_back((unsigned char)(y % 5));
			for (size_t i = 0; i < n; i++)
				raw.push_back((unsigned char)((seed = seed * 1103515245 + 12345) >> 16));
		}
	}
	uLongf zn = compressBound(uLong(raw.size()));
	bytes z(zn);
	// zn goes in as the buffer's size and comes out as the compressed length.
	compress(z.data(), &zn, raw.data(), uLong(raw.size()));
	z.resize(zn);
	bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ihdr;
	put_be32(ihdr, uint32_t(w));
	put_be32(ihdr, uint32_t(h));
	for (int v : {depth, colour, 0, 0, int(adam7)})
		ihdr.push_back((unsigned char)v);
	put_chunk(png, "IHDR", ihdr);
	if (colour == 3) {
		bytes plte;
		for (int i = 0; i < 1 << depth; i++)
			for (int m : {37, 91, 53})
				plte.push_back((unsigned char)(i * m));
		put_chunk(png, "PLTE", plte);
		// A single alpha byte makes entry 0 transparent; the others stay opaque.
		put_chunk(png, "tRNS", {0});
	}
	put_chunk(png, "IDAT", bytes(z.begin(), z.begin() + long(zn / 2)));
	put_chunk(png, "IDAT", bytes(z.begin() + long(zn / 2), z.end()));
	put_chunk(png, "tEXt", {'k', 0, 'v'});
	put_chunk(png, "IEND", {});
	return png;
}
