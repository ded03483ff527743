// 24-bit bitmap, uncompressed, rows bottom-up:
//
//   0  "BM"                 14  40 (info header size)   30  0 (no compression)
//   2  file size            18  width                   34..53  0 except:
//   6  0                    22  height (positive)
//  10  54 (pixel offset)    26  1 plane, 28  24 bits
//  54  rows: 3 x width bytes of blue, green, red, then zero padding to
//      a multiple of 4
#include <cstring>

#include "../common/qzt.h"
#include "bmp.h"
#include "sink.h"

void expand_row15(const unsigned char *src, unsigned char *dst, size_t pixels)
{
	for (size_t i = 0; i < pixels; i++, src += 2, dst += 3)
		colour15_bgr(colour15(src), dst);
}

// Appends pixels colour15 pixels from src, of which only avail bytes exist.
static void put_row(sink &s, const unsigned char *src, size_t pixels, size_t avail)
{
	const size_t step = out_chunk / 3;
	while (pixels) {
		size_t k = pixels < step ? pixels : step;
		unsigned char *dst = sink_room(s, 3 * k);
		size_t have = avail / 2 < k ? avail / 2 : k;
		expand_row15(src, dst, have);
		memset(dst + 3 * have, 0, 3 * (k - have));
		src += 2 * k;
		avail = avail > 2 * k ? avail - 2 * k : 0;
		pixels -= k;
	}
}

void write_direct_bmp(const std::string &stem, const unsigned char *data, size_t len)
{
	size_t w = image_width > 0 ? size_t(image_width) : 0;
	size_t h = image_height > 0 ? size_t(image_height) : 0;
	size_t pad = (4 - 3 * w % 4) % 4;

	sink s;
	sink_open(s, output_dir + stem + ".BMP", "file create error![%s]\n");
	unsigned char *hd = sink_room(s, 54);
	memset(hd, 0, 54);
	hd[0] = 'B', hd[1] = 'M';
	put_u32le(hd + 2, uint32_t(3 * w * h + pad * h + 54));
	put_u32le(hd + 10, 54);
	put_u32le(hd + 14, 40);
	put_u32le(hd + 18, uint32_t(w));
	put_u32le(hd + 22, uint32_t(h));
	put_u16le(hd + 26, 1);
	put_u16le(hd + 28, 24);
	for (size_t row = h; row-- > 0;) {
		size_t at = 2 * w * row;
		put_row(s, data + (at < len ? at : len), w, at < len ? len - at : 0);
		sink_zeros(s, pad);
	}
	sink_close(s);
}
