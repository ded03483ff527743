/*
 * Builds a BMP in memory. make_bmp fills a zeroed block holding everything before the pixels,
 * writing little-endian fields through put, then appends the rows from pack or the given RLE data.
 * It does not check the fields against each other.
 */
#include "bmpgen.h"

static void put(bytes &b, size_t at, uint64_t v, int size)
{
	for (int i = 0; i < size; i++)
		b[at + size_t(i)] = (unsigned char)(v >> 8 * i);
}

// The rows as stored: padded to 4 bytes, bottom row first unless top-down.
static bytes pack(const bmp_spec &s)
{
	size_t w = size_t(s.width), h = size_t(s.height);
	// Bits rounded up to whole 32-bit words: 9 pixels of 4 bits are 36 bits, so 8 bytes.
	size_t stride = (w * size_t(s.bits) + 31) / 32 * 4;
	bytes out(stride * h, 0);
	for (size_t y = 0; y < h && s.pixels.size() >= w * h; y++) {
		unsigned char *row = out.data() + (s.top_down ? y : h - 1 - y) * stride;
		for (size_t x = 0; x < w; x++) {
			uint32_t v = s.pixels[y * w + x];
			// The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4, x = 1 by 0.
			if (s.bits < 8)
				row[x * size_t(s.bits) / 8] |= (unsigned char)(v << (8 - s.bits - int(x * size_t(s.bits) % 8)));
			else
				for (int i = 0; i < s.bits / 8; i++)
					row[x * size_t(s.bits) / 8 + size_t(i)] = (unsigned char)(v >> 8 * i);
		}
	}
	return out;
}

bytes make_bmp(const bmp_spec &s)
{
	size_t header = size_t(s.header) < 40 ? 40 : size_t(s.header);
	size_t after = s.header == 40 ? 4 * s.masks.size() : 0;
	bytes out(14 + header + after + 4 * s.table.size() + s.gap, 0);
	out[0] = 'B', out[1] = 'M';
	// No pixels are appended yet, so the size is their offset; the file size at 2 must wait until
	// they are.
	put(out, 10, out.size(), 4);
	put(out, 14, uint32_t(s.header), 4);
	put(out, 18, uint32_t(s.width), 4);
	put(out, 22, uint32_t(s.top_down ? -s.height : s.height), 4);
	put(out, 26, 1, 2);
	put(out, 28, uint32_t(s.bits), 2);
	put(out, 30, uint32_t(s.compression), 4);
	put(out, 46, uint32_t(s.used < 0 ? int64_t(s.table.size()) : s.used), 4);
	for (size_t i = 0; i < s.masks.size() && (s.header == 40 || i < 4); i++)
		put(out, 54 + 4 * i, s.masks[i], 4);
	for (size_t i = 0; i < s.table.size(); i++) {
		size_t at = 14 + header + after + 4 * i;
		out[at] = (unsigned char)s.table[i];
		out[at + 1] = (unsigned char)(s.table[i] >> 8);
		out[at + 2] = (unsigned char)(s.table[i] >> 16);
	}
	bytes px = s.compression == 1 || s.compression == 2 ? s.data : pack(s);
	put(out, 34, px.size(), 4);
	out.insert(out.end(), px.begin(), px.end());
	put(out, 2, out.size(), 4);
	return out;
}
