// The BMP writer: the two kinds of bmp.h, from the game's own pixels.
#include <cstring>

#include "../core/sink.h"
#include "../game/colour.h"
#include "../game/colour_rows.h"
#include "bmp.h"

// Appends pixels colour15 pixels from src, of which only avail bytes exist.
static void put_direct_row(sink &s, const unsigned char *src, size_t pixels, size_t avail)
{
	if (sink_comparing(s)) {
		size_t held = avail / 2 < pixels ? avail / 2 : pixels;
		const unsigned char *want = sink_match(s, 3 * pixels);
		if (want && !(colour15_row_is(src, want, held, channel_order::bgr) && all_zero(want + 3 * held, 3 * (pixels - held))))
			sink_differs(s);
		return;
	}
	const size_t step = out_chunk / 3;
	while (pixels) {
		size_t k = pixels < step ? pixels : step;
		unsigned char *dst = sink_room(s, 3 * k);
		size_t have = avail / 2 < k ? avail / 2 : k;
		colour15_row(src, dst, have, channel_order::bgr);
		memset(dst + 3 * have, 0, 3 * (k - have));
		src += 2 * k;
		avail = avail > 2 * k ? avail - 2 * k : 0;
		pixels -= k;
	}
}

void put_index_row(unsigned char *dst, const unsigned char *src, size_t have, size_t w, size_t pad)
{
	if (have)
		memcpy(dst, src, have);
	memset(dst + have, 0, w - have + pad);
}

// Appends one row of w indexes of which have are at src, then pad zeros:
// held against the row itself when comparing, nothing built.
static void put_indexed_row(sink &s, const unsigned char *src, size_t have, size_t w, size_t pad)
{
	if (sink_comparing(s)) {
		const unsigned char *want = sink_match(s, w + pad);
		if (want && ((have && memcmp(want, src, have)) || !all_zero(want + have, w - have + pad)))
			sink_differs(s);
	} else if (w + pad <= out_chunk) {  // always, for sizes from 16-bit fields
		put_index_row(sink_room(s, w + pad), src, have, w, pad);
	} else {
		sink_bytes(s, src, have);
		sink_zeros(s, w - have + pad);
	}
}

static void put_u16le(unsigned char *p, unsigned v)
{
	p[0] = (unsigned char)v;
	p[1] = (unsigned char)(v >> 8);
}

static void put_u32le(unsigned char *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (unsigned char)(v >> 8 * i);
}

bool all_zero(const unsigned char *p, size_t n) { return !n || (p[0] == 0 && memcmp(p, p + 1, n - 1) == 0); }

// Bytes a row takes, padding included.
static uint64_t row_bytes(size_t w, bool indexed)
{
	uint64_t n = indexed ? uint64_t(w) : 3 * uint64_t(w);
	return n + (4 - n % 4) % 4;
}

static size_t header_bytes(bool indexed) { return indexed ? 54 + 1024 : 54; }

uint64_t bmp_size(size_t w, size_t h, bool indexed) { return header_bytes(indexed) + row_bytes(w, indexed) * h; }

// The file and info headers, and an indexed image's colour table.
static void put_header(sink &s, const image &img)
{
	size_t at = header_bytes(img.indexed);
	unsigned char *hd = sink_room(s, at);
	memset(hd, 0, 54);
	hd[0] = 'B', hd[1] = 'M';
	put_u32le(hd + 2, uint32_t(bmp_size(img.width, img.height, img.indexed)));
	put_u32le(hd + 10, uint32_t(at));
	put_u32le(hd + 14, 40);
	put_u32le(hd + 18, uint32_t(img.width));
	put_u32le(hd + 22, uint32_t(img.height));
	put_u16le(hd + 26, 1);
	put_u16le(hd + 28, img.indexed ? 8 : 24);
	if (!img.indexed)
		return;
	put_u32le(hd + 46, 256);
	unsigned char *t = hd + 54;
	for (int n = 0; n < 256; n++, t += 4) {
		colour15_bgr(colour15(img.palette + 2 * n), t);
		t[3] = 0;
	}
}

void put_bmp(sink &s, const image &img)
{
	put_header(s, img);
	size_t w = img.width, len = img.len;
	size_t pad = size_t(row_bytes(w, img.indexed) - (img.indexed ? w : 3 * w));
	size_t px = img.indexed ? 1 : 2;  // bytes a pixel in the game's file
	for (size_t row = img.height; row-- > 0 && sink_undecided(s);) {
		size_t at = px * w * row, have = at < len ? len - at : 0;
		const unsigned char *src = img.pixels + (at < len ? at : len);
		if (img.indexed) {
			put_indexed_row(s, src, have < w ? have : w, w, pad);
		} else {
			put_direct_row(s, src, w, have);
			sink_zeros(s, pad);
		}
	}
}
