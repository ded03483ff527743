// 8-bit bitmap, uncompressed, rows bottom-up:
//
//   0  "BM"                 14  40 (info header size)   30  0 (no compression)
//   2  file size            18  width                   46  256 (colours used)
//   6  0                    22  height (positive)       other fields to 53: 0
//  10  54 + 1024            26  1 plane, 28  8 bits
//  54  colour table: 256 x (blue, green, red, 0)
//  1078 rows: width index bytes, then zero padding to a multiple of 4
#include <cstring>

#include "../common/qzt.h"
#include "bmp.h"
#include "format.h"
#include "sink.h"

char image_suffix(int k)
{
	char c = char('0' + k);
	return c > '9' ? char(c + 7) : c;
}

std::string bitmap_name(const std::string &stem, int index)
{
	return index < 0 ? stem + ".BMP" : stem + image_suffix(index) + ".BMP";
}

static void colour_table(const unsigned char *palette, unsigned char *dst)
{
	for (int n = 0; n < 256; n++, palette += 2, dst += 4) {
		colour15_bgr(colour15(palette), dst);
		dst[3] = 0;
	}
}

void put_index_row(unsigned char *dst, const unsigned char *src, size_t have, size_t w, size_t pad)
{
	if (have)
		memcpy(dst, src, have);
	memset(dst + have, 0, w - have + pad);
}

uint64_t indexed_bmp_size(size_t w, size_t h) { return 1078 + (uint64_t(w) + (4 - w % 4) % 4) * h; }

void put_indexed_bmp(sink &s, const unsigned char *data, size_t len)
{
	size_t w = image_width > 0 ? size_t(image_width) : 0;
	size_t h = image_height > 0 ? size_t(image_height) : 0;
	size_t pad = (4 - w % 4) % 4;
	unsigned char *hd = sink_room(s, 54 + 1024);
	memset(hd, 0, 54);
	hd[0] = 'B', hd[1] = 'M';
	put_u32le(hd + 2, uint32_t(indexed_bmp_size(w, h)));
	put_u32le(hd + 10, 54 + 1024);
	put_u32le(hd + 14, 40);
	put_u32le(hd + 18, uint32_t(w));
	put_u32le(hd + 22, uint32_t(h));
	put_u16le(hd + 26, 1);
	put_u16le(hd + 28, 8);
	put_u32le(hd + 46, 256);
	colour_table(palette_buffer, hd + 54);
	bool comparing = sink_comparing(s);
	for (size_t row = h; row-- > 0 && sink_undecided(s);) {
		size_t at = w * row, have = at < len ? len - at : 0;
		const unsigned char *src = data + (at < len ? at : len);
		have = have < w ? have : w;
		if (comparing) {  // held against the row itself, nothing built
			const unsigned char *want = sink_match(s, w + pad);
			if (want && (memcmp(want, src, have) || !all_zero(want + have, w - have + pad)))
				sink_differs(s);
		} else if (w + pad <= out_chunk) {  // always, for sizes from 16-bit fields
			put_index_row(sink_room(s, w + pad), src, have, w, pad);
		} else {
			sink_bytes(s, src, have);
			sink_zeros(s, w - have + pad);
		}
	}
}

void write_indexed_bmp(const std::string &stem, int index, const unsigned char *data, size_t len)
{
	std::string name = bitmap_name(stem, index);
	write_image(bmp_format, name.substr(0, name.size() - 4), true, data, len);
}
