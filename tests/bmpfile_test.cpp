// The BMP reader: bitmaps of every kind built here, RLE streams, refusals,
// this program's own bitmaps read back, and bitmaps written by other
// programs where those are installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bmpgen.h"
#include "codec/bmp.h"
#include "game/colour.h"
#include "game/plan.h"
#include "helpers.h"
#include "inproc.h"

// The reader's result as a code and its reason, for tables of cases.
enum bmp_error { bmp_ok, bmp_unreadable, bmp_unsupported };

// Folds the codec's result into three codes: one that tests true is bmp_ok, fault::unsupported is
// bmp_unsupported, and every other fault falls to bmp_unreadable, so a new fault code would land
// there too. why is overwritten on success as well, so no reason from an earlier call stays in it.
static bmp_error code_of(const result &r, std::string &why)
{
	why = r.why;
	return r ? bmp_ok : r.code == fault::unsupported ? bmp_unsupported : bmp_unreadable;
}

// Shares its name with the codec's function and is told apart by its fourth argument; the call
// inside has three, so it goes to the codec's and does not come back here. info is passed straight
// through, which lets the tests check what a refusal leaves in it.
static bmp_error bmp_header(const unsigned char *p, size_t n, bmp_info &info, std::string &why)
{
	return code_of(bmp_header(p, n, info), why);
}

static bmp_error read_bmp(const bytes &f, bmp_image &img, std::string &why)
{
	return code_of(bmp_decode(f.data(), f.size(), img), why);
}

static std::string hex(unsigned rgb)
{
	// Room for '#', six digits and the closing zero, exactly. The mask keeps the number to six
	// digits: 0xff123456 gives "#123456", so a top byte never takes part in a comparison.
	char s[8];
	snprintf(s, sizeof s, "#%06x", rgb & 0xffffff);
	return s;
}

static unsigned rgb_at(const bmp_image &img, size_t i)
{
	// Three bytes a pixel, red first, without padding between rows, so i counts straight through
	// the picture: in one 5 wide, pixel 7 is the third of the second row and starts at byte 21.
	const unsigned char *p = &img.rgb[3 * i];
	return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
}

static unsigned table_rgb(const bmp_image &img, unsigned k)
{
	return unsigned(img.table[k][0]) << 16 | unsigned(img.table[k][1]) << 8 | img.table[k][2];
}

static std::string str(const bmp_info &i)
{
	// Two headers are compared through this text, so that a failure shows all their values at
	// once; a field of bmp_info left out here is not compared by the tests that use it.
	return std::to_string(i.width) + " x " + std::to_string(i.height) + (i.top_down ? " top-down" : "") + ", " +
	       std::to_string(i.bits) + " bits, compression " + std::to_string(i.compression) + ", table " +
	       std::to_string(i.table_size);
}

// n distinct colours: entry i has red i.
static std::vector<uint32_t> ramp(int n)
{
	// Entry 2 is 0x02fd0e: red 2, green 255 - 2, blue 2 * 7. The three channels differ in nearly
	// every entry, so swapped channels show. n is at most 256: beyond that green would go below
	// zero and red out of its byte.
	std::vector<uint32_t> t;
	for (uint32_t i = 0; i < uint32_t(n); i++)
		t.push_back(i << 16 | (255 - i) << 8 | (i * 7 & 255));
	return t;
}

// Which of k values pixel i of a 5 x 4 picture gets: its number plus one
// for every six before it, so that the picture reads differently flipped
// or mirrored.
static size_t pick(size_t i, size_t k) { return (i + i / 6) % k; }

TEST(BmpDecode, EveryKindAsBuilt)
{
	const std::vector<uint32_t> none, m565 = {0xf800, 0x7e0, 0x1f};
	// One row a kind of bitmap. values are raw pixel values as stored; colours, where given, runs
	// parallel to values and says what each must read as. Where it is empty the values are indexes
	// and the colour comes from table.
	struct {
		const char *name;
		int header, bits, compression;
		std::vector<uint32_t> masks, table;
		int64_t used;  // -1: the table's size
		bool top_down;
		size_t gap;
		int table_size;
		std::vector<uint32_t> values, colours;  // no colours: the table's
	} cases[] = {
		{"1-bit", 40, 1, 0, none, {0x102030, 0xf0e0d0}, -1, false, 0, 2, {0, 1}, {}},
		{"4-bit, 16 entries by default", 40, 4, 0, none, ramp(16), 0, false, 0, 16, {0, 5, 9, 15, 3}, {}},
		{"4-bit, 5 entries", 40, 4, 0, none, ramp(5), -1, false, 0, 5, {4, 0, 2, 1}, {}},
		{"8-bit, 256 entries by default", 40, 8, 0, none, ramp(256), 0, false, 0, 256, {0, 1, 127, 200, 255}, {}},
		{"8-bit, top row first", 40, 8, 0, none, ramp(7), -1, true, 0, 7, {6, 0, 3, 5, 1}, {}},
		{"8-bit, V4 header", 108, 8, 0, none, ramp(7), -1, false, 0, 7, {6, 0, 3, 5, 1}, {}},
		{"8-bit, V5 header, gap before the pixels", 124, 8, 0, none, ramp(9), -1, false, 10, 9, {8, 2, 3, 7}, {}},
		{"16-bit 5-5-5, top bit ignored", 40, 16, 0, none, {}, -1, false, 0, 0,
		 {0x0000, 0x7fff, 0x4210, 0x7c00, 0x03e0, 0x001f, 0x8000},
		 {0x000000, 0xf8f8f8, 0x808080, 0xf80000, 0x00f800, 0x0000f8, 0x000000}},
		{"16-bit 5-6-5 after a 40-byte header", 40, 16, 3, m565, {}, -1, false, 0, 0,
		 {0xffff, 0x8410, 0xf800, 0x07e0, 0x001f}, {0xf8fcf8, 0x808080, 0xf80000, 0x00fc00, 0x0000f8}},
		{"16-bit 5-6-5 in a V3 header", 56, 16, 3, m565, {}, -1, false, 0, 0,
		 {0xffff, 0x8410, 0xf800, 0x07e0, 0x001f}, {0xf8fcf8, 0x808080, 0xf80000, 0x00fc00, 0x0000f8}},
		{"16-bit 5-6-5 in a V5 header, top row first", 124, 16, 3, m565, {}, -1, true, 0, 0,
		 {0xffff, 0x8410, 0xf800, 0x07e0, 0x001f}, {0xf8fcf8, 0x808080, 0xf80000, 0x00fc00, 0x0000f8}},
		{"16-bit 4-4-4 with alpha in a V4 header", 108, 16, 3, {0xf00, 0xf0, 0xf, 0xf000}, {}, -1, false, 0, 0,
		 {0xf000, 0x0f00, 0x0080, 0x1234}, {0x000000, 0xf00000, 0x008000, 0x203040}},
		{"16-bit 5-5-5 masks ignored without bit fields", 124, 16, 0, m565, {}, -1, false, 0, 0,
		 {0x7c00, 0x03e0}, {0xf80000, 0x00f800}},
		{"24-bit", 40, 24, 0, none, {}, -1, false, 0, 0,
		 {0x000000, 0xffffff, 0x123456, 0xfedcba, 0x800001}, {0x000000, 0xffffff, 0x123456, 0xfedcba, 0x800001}},
		{"24-bit V5, top row first, gap", 124, 24, 0, none, {}, -1, true, 6, 0,
		 {0x000000, 0xffffff, 0x123456, 0xfedcba, 0x800001}, {0x000000, 0xffffff, 0x123456, 0xfedcba, 0x800001}},
		{"32-bit, alpha ignored", 40, 32, 0, none, {}, -1, false, 0, 0,
		 {0xff123456, 0x00fedcba, 0x7f000000, 0x01abcdef}, {0x123456, 0xfedcba, 0x000000, 0xabcdef}},
		{"32-bit fields after a 40-byte header", 40, 32, 3, {0xff0000, 0xff00, 0xff}, {}, -1, false, 0, 0,
		 {0xff123456, 0x00fedcba, 0x01abcdef}, {0x123456, 0xfedcba, 0xabcdef}},
		{"32-bit fields, red lowest, V4, top row first", 108, 32, 3, {0xff, 0xff00, 0xff0000, 0xff000000}, {}, -1, true, 0, 0,
		 {0x80563412, 0x00badcfe, 0xffefcdab}, {0x123456, 0xfedcba, 0xabcdef}},
		// Wider fields keep their top 8 bits, narrower ones are shifted up.
		{"32-bit fields of 10 bits", 40, 32, 3, {0x3ff00000, 0xffc00, 0x3ff}, {}, -1, false, 0, 0,
		 {0x3ff00000, 0x000ffc00, 0x000003ff, 0x20080200}, {0xff0000, 0x00ff00, 0x0000ff, 0x808080}},
		{"32-bit fields of 5-6-5", 40, 32, 3, m565, {}, -1, false, 0, 0,
		 {0xffff, 0x8410, 0xf800}, {0xf8fcf8, 0x808080, 0xf80000}},
		{"16-bit 5-6-5 in a V2 header", 52, 16, 3, m565, {}, -1, false, 0, 0,
		 {0xffff, 0x8410, 0xf800, 0x07e0, 0x001f}, {0xf8fcf8, 0x808080, 0xf80000, 0x00fc00, 0x0000f8}},
		{"8-bit, V2 header", 52, 8, 0, none, ramp(7), -1, false, 0, 7, {6, 0, 3, 5, 1}, {}},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		bmp_spec s;
		s.header = c.header;
		s.width = 5, s.height = 4, s.top_down = c.top_down;
		s.bits = c.bits, s.compression = c.compression;
		s.masks = c.masks, s.table = c.table, s.used = c.used, s.gap = c.gap;
		// Twenty pixels, for 5 x 4. values must not be empty, as pick divides by its size. With
		// five values row 0 takes 0 1 2 3 4 and row 1 takes 0 2 3 4 0, where a plain i % 5 would
		// make all rows alike and hide a flip.
		for (size_t i = 0; i < 20; i++)
			s.pixels.push_back(c.values[pick(i, c.values.size())]);
		bytes f = make_bmp(s);

		// Only the fields that str prints are set here; the rest of want stays at its defaults and
		// is not looked at.
		bmp_info want;
		want.width = 5, want.height = 4, want.top_down = c.top_down;
		want.bits = c.bits, want.compression = c.compression, want.table_size = c.table_size;
		bmp_info info;
		std::string why;
		// The header is read by itself first, then again as part of the decoding; both must report
		// the same.
		ASSERT_EQ(bmp_header(f.data(), f.size(), info, why), bmp_ok) << why;
		EXPECT_EQ(str(info), str(want));
		bmp_image img;
		ASSERT_EQ(read_bmp(f, img, why), bmp_ok) << why;
		EXPECT_EQ(str(img.info), str(want));
		ASSERT_EQ(img.rgb.size(), 60u);
		// Indexes are kept only for bitmaps with a colour table, one byte a pixel even when the
		// file packs 8 or 2 pixels in a byte; the deeper kinds leave index empty.
		ASSERT_EQ(img.index.size(), c.bits <= 8 ? 20u : 0u);
		for (size_t i = 0; i < 20; i++) {
			// The same choice as when the pixels were made, and the same whether the rows are
			// stored top or bottom first: the reader has to turn a bottom-up file round for pixel
			// i to match.
			size_t k = pick(i, c.values.size());
			EXPECT_EQ(hex(rgb_at(img, i)), hex(c.colours.empty() ? c.table[c.values[k]] : c.colours[k])) << "pixel " << i;
			if (c.bits <= 8) {
				EXPECT_EQ(img.index[i], c.values[k]) << "pixel " << i;
			}
		}
	}
}

// 16-bit fields widen by shifting alone, so a 5-bit value v reads as v << 3
// and rounds back to v; repeating its bits would turn 16 into 132, then 17.
TEST(BmpDecode, SixteenBitFieldsShiftLeft)
{
	struct {
		const char *name;
		std::vector<uint32_t> masks;
		// Puts the 5-bit v in all three fields. In 5-6-5 green gets v << 6, the upper five of its
		// six bits: v = 31 makes the field 62, which shifted left by 2 is 248, the same as 31 <<
		// 3.
		uint32_t (*pixel)(uint32_t v);
	} kinds[] = {
		{"5-5-5", {}, [](uint32_t v) { return v << 10 | v << 5 | v; }},
		{"5-6-5, green from 5 bits", {0xf800, 0x7e0, 0x1f}, [](uint32_t v) { return v << 11 | v << 6 | v; }},
	};
	for (auto &k : kinds) {
		SCOPED_TRACE(k.name);
		bmp_spec s;
		// Masks count only with compression 3; with none, compression 0 stands for the fixed 5-5-5
		// layout. One row of 32 pixels makes a pixel's number the value it holds.
		s.width = 32, s.height = 1, s.bits = 16, s.compression = k.masks.empty() ? 0 : 3, s.masks = k.masks;
		for (uint32_t v = 0; v < 32; v++)
			s.pixels.push_back(k.pixel(v));
		bmp_image img;
		std::string why;
		ASSERT_EQ(read_bmp(make_bmp(s), img, why), bmp_ok) << why;
		for (unsigned v = 0; v < 32; v++)
			for (int c = 0; c < 3; c++) {
				unsigned got = img.rgb[3 * v + size_t(c)];
				EXPECT_EQ(got, v << 3) << "value " << v << ", channel " << c;
				// Rounds the byte to the nearest 5-bit level: 128 gives 132 >> 3 = 16, while 132
				// would give 136 >> 3 = 17. The limit of 31 is for bytes from 252 up, which would
				// round to 32; v << 3 ends at 248.
				EXPECT_EQ(std::min(31u, (got + 4) >> 3), v) << "value " << v << ", channel " << c;
			}
	}

	// A 10-bit field keeps its top 8 bits; 3-bit fields shift by 5.
	bmp_spec s;
	s.width = 2, s.height = 1, s.bits = 16, s.compression = 3, s.masks = {0xffc0, 0x38, 0x7};
	// The first pixel has every bit set: ten bits cut to 0xff, and 7 << 5 = 0xe0 twice. The second
	// is 0x8061: red 0x201 loses its two lowest bits and gives 0x80, green 4 << 5 gives 0x80 and
	// blue 1 << 5 gives 0x20.
	s.pixels = {0xffff, 0x8040 | 0x20 | 0x1};
	bmp_image img;
	std::string why;
	ASSERT_EQ(read_bmp(make_bmp(s), img, why), bmp_ok) << why;
	EXPECT_EQ(hex(rgb_at(img, 0)), "#ffe0e0");
	EXPECT_EQ(hex(rgb_at(img, 1)), "#808020");
}

TEST(BmpDecode, EmptyImages)
{
	struct {
		const char *name;
		int width, height, bits, compression;
		std::vector<uint32_t> masks, table;
		size_t size;
	} cases[] = {
		{"0 x 0, 8 bits: what this program writes for an empty texture", 0, 0, 8, 0, {}, ramp(256), 1078},
		{"0 x 3, 24 bits", 0, 3, 24, 0, {}, {}, 54},
		{"5 x 0, 16 bits", 5, 0, 16, 0, {}, {}, 54},
		{"3 x 0, 32-bit fields", 3, 0, 32, 3, {0xff0000, 0xff00, 0xff}, {}, 66},
		{"4 x 0, RLE8 with no data at all", 4, 0, 8, 1, {}, ramp(2), 62},
		{"0 x 2, RLE4 with no data at all", 0, 2, 4, 2, {}, ramp(2), 62},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		bmp_spec s;
		s.width = c.width, s.height = c.height, s.bits = c.bits, s.compression = c.compression;
		s.masks = c.masks, s.table = c.table;
		bytes f = make_bmp(s);
		// Checks the built file before the reader: 54 bytes of headers, then 4 for each table
		// entry (1078 with 256, 62 with 2) or 12 for three masks (66), and no pixel bytes at all.
		ASSERT_EQ(f.size(), c.size);
		bmp_image img;
		std::string why;
		ASSERT_EQ(read_bmp(f, img, why), bmp_ok) << why;
		EXPECT_EQ(img.info.width, c.width);
		EXPECT_EQ(img.info.height, c.height);
		EXPECT_EQ(img.info.table_size, int(c.table.size()));
		EXPECT_TRUE(img.rgb.empty());
		EXPECT_TRUE(img.index.empty());
		// A picture without pixels still has its colours. The last entry is compared because it is
		// the one a table read too short would miss.
		if (!c.table.empty()) {
			EXPECT_EQ(hex(table_rgb(img, unsigned(c.table.size() - 1))), hex(c.table.back()));
		}
	}
}

// Indexes as hex digits, top row first, rows apart.
static std::string rows_of(const bmp_image &img)
{
	std::string s;
	// An empty index never enters the loop, so a width of 0 is not divided by. Just the low four
	// bits of an index are shown, which is enough while rle_bmp's table has 16 entries.
	for (size_t i = 0; i < img.index.size(); i++) {
		if (i && i % size_t(img.info.width) == 0)
			s += ' ';
		s += "0123456789abcdef"[img.index[i] & 15];
	}
	return s;
}

static bytes rle_bmp(int bits, int width, int height, const bytes &stream)
{
	bmp_spec s;
	s.width = width, s.height = height, s.bits = bits, s.compression = bits == 8 ? 1 : 2;
	// Sixteen entries for 8-bit pixels too: each good index is then one hex digit, and 16 is
	// already past the table, which BoundsBroken relies on.
	s.table = ramp(16);
	// The stream goes in as it is, with s.pixels left empty, so that broken streams can be built
	// as easily as good ones.
	s.data = stream;
	return make_bmp(s);
}

TEST(BmpRle, Streams)
{
	// Streams are pairs of count and index; a count of 0 starts an end of line (0 0), end of
	// bitmap (0 1), delta (0 2 and two bytes) or absolute run. In the first case 3 1 1 2 0 0 fills
	// the bottom row with 1112, 4 3 0 0 the next with 3333, and 2 4 2 5 the top with 4455.
	struct {
		const char *name;
		int bits, width, height;
		bytes stream;  // bottom row first
		// Pixels the stream skips or never reaches read as index 0. In the RLE8 delta case the 5
		// leaves the position at x = 1, the delta 2 1 moves it to x = 3 one row up, and the 6
		// lands there: 0006 above 5000.
		const char *rows;  // top row first
	} cases[] = {
		{"RLE8 runs and ends of line", 8, 4, 3, {3, 1, 1, 2, 0, 0, 4, 3, 0, 0, 2, 4, 2, 5, 0, 1}, "4455 3333 1112"},
		{"RLE8 odd absolute run, padded, then end of bitmap early", 8, 4, 3, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1},
		 "0000 0000 1234"},
		{"RLE8 even absolute run, unpadded", 8, 4, 2, {0, 4, 9, 8, 7, 6, 0, 1}, "0000 9876"},
		{"RLE8 delta right and up", 8, 4, 3, {1, 5, 0, 2, 2, 1, 1, 6, 0, 1}, "0000 0006 5000"},
		{"RLE8 delta to the end of a row, then end of line", 8, 4, 2, {0, 2, 4, 0, 0, 0, 1, 7, 0, 1}, "7000 0000"},
		{"RLE8 early ends of line", 8, 4, 3, {2, 7, 0, 0, 1, 8, 0, 0, 0, 1}, "0000 8000 7700"},
		{"RLE8 no end of bitmap once the last pixel is set", 8, 4, 3, {4, 1, 0, 0, 4, 2, 0, 0, 4, 3}, "3333 2222 1111"},
		{"RLE8 end of line after the last row", 8, 4, 2, {4, 1, 0, 0, 4, 2, 0, 0, 0, 1}, "2222 1111"},
		{"RLE8 runs over the rows' padding, as ImageMagick writes", 8, 5, 2,
		 {5, 1, 3, 0, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0, 1}, "12345 11111"},
		{"RLE4 run over the row's padding", 4, 5, 2, {8, 0x12, 0, 0, 0, 1}, "00000 12121"},
		{"RLE4 runs alternate two indexes", 4, 5, 2, {5, 0x12, 0, 0, 3, 0xab, 2, 0xcd, 0, 1}, "abacd 12121"},
		{"RLE4 odd absolute run, padded", 4, 5, 2, {0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 2, 0x99, 0, 1}, "99000 34567"},
		{"RLE4 even absolute run, then a run", 4, 5, 2, {0, 4, 0x9f, 0xe1, 1, 0x20, 0, 1}, "00000 9fe12"},
		{"RLE4 delta", 4, 5, 2, {0, 2, 4, 1, 1, 0x70, 0, 1}, "00007 00000"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		bmp_image img;
		std::string why;
		ASSERT_EQ(read_bmp(rle_bmp(c.bits, c.width, c.height, c.stream), img, why), bmp_ok) << why;
		EXPECT_EQ(rows_of(img), c.rows);
		// Each pixel's colour must be its index's table entry, for the skipped pixels as well:
		// those get entry 0's colour, which is green here and not black.
		for (size_t i = 0; i < img.index.size(); i++)
			ASSERT_EQ(hex(rgb_at(img, i)), hex(ramp(16)[img.index[i]])) << "pixel " << i;
	}
}

TEST(BmpRle, BoundsBroken)
{
	// A run may go on into the padding that brings a row to a multiple of 4 bytes, but no further.
	// At 8 bits and 5 wide, a run of 8 passes and 9 is refused; at 4 wide there is no padding, so
	// 5 is too long. At 4 bits, 5 pixels are padded to 8, so 9 is refused again.
	struct {
		const char *name;
		int bits, width, height;
		bytes stream;
		const char *why;
	} cases[] = {
		{"run longer than the row", 8, 4, 2, {5, 1, 0, 1}, "RLE run past the end of a row"},
		{"run past the row's padding", 8, 5, 2, {9, 1, 0, 1}, "RLE run past the end of a row"},
		{"second run past the row's end", 8, 4, 2, {3, 1, 2, 1, 0, 1}, "RLE run past the end of a row"},
		{"absolute run longer than the row", 8, 4, 2, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1},
		 "RLE absolute run past the end of a row"},
		{"absolute run cut short", 8, 4, 2, {0, 3, 1, 2}, "RLE absolute run cut short"},
		{"delta past the right edge", 8, 4, 2, {1, 1, 0, 2, 4, 0, 0, 1}, "RLE delta out of the image"},
		{"delta past the top", 8, 4, 2, {0, 2, 0, 2, 0, 1}, "RLE delta out of the image"},
		{"delta from past the last row", 8, 4, 1, {4, 1, 0, 0, 0, 2, 0, 0, 0, 1}, "RLE delta out of the image"},
		{"delta cut short", 8, 4, 2, {0, 2, 1}, "RLE delta cut short"},
		{"run past the last row", 8, 4, 2, {4, 1, 0, 0, 4, 1, 0, 0, 1, 1, 0, 1}, "RLE pixels past the last row"},
		{"no data", 8, 4, 2, {}, "RLE data ends before the end of the bitmap"},
		{"no end of bitmap, pixels left", 8, 4, 2, {4, 1, 0, 0, 3, 1}, "RLE data ends before the end of the bitmap"},
		{"a lone byte after the last run", 8, 4, 2, {4, 1, 0, 0, 4}, "RLE data ends before the end of the bitmap"},
		{"index past the colour table", 8, 4, 1, {1, 16, 0, 1}, "index 16 past the colour table of 16"},
		{"RLE4 run past the row's padding", 4, 5, 1, {9, 0x11, 0, 1}, "RLE run past the end of a row"},
		{"RLE4 absolute run past the row's padding", 4, 5, 1, {0, 9, 0x12, 0x34, 0x56, 0x78, 0x90, 0, 0, 1},
		 "RLE absolute run past the end of a row"},
		{"RLE4 absolute run cut short", 4, 5, 1, {0, 5, 0x12, 0x34}, "RLE absolute run cut short"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		bytes f = rle_bmp(c.bits, c.width, c.height, c.stream);
		bmp_info info;
		bmp_image img;
		std::string why;
		// The headers are sound in every case and the stream is not looked at until the pixels are
		// decoded, so reading the header alone has to succeed.
		EXPECT_EQ(bmp_header(f.data(), f.size(), info, why), bmp_ok) << why;
		EXPECT_EQ(read_bmp(f, img, why), bmp_unreadable);
		EXPECT_EQ(why, c.why);
		// A failure in the middle of a stream must not hand out the rows decoded so far.
		EXPECT_TRUE(img.rgb.empty() && img.index.empty());
	}
}

// Overwrites size bytes at at, lowest byte first, in its own copy of b, so that good can be used
// again for the next case. It does not make b longer: at + size must lie inside. uint32_t(-4) goes
// in as fc ff ff ff.
static bytes with(bytes b, size_t at, uint64_t v, int size = 4)
{
	for (int i = 0; i < size; i++)
		b[at + size_t(i)] = (unsigned char)(v >> 8 * i);
	return b;
}

// A 4 x 2 bitmap under the OS/2 1.x header: 16-bit sides, a full table of
// 3-byte entries (8 bits: entry i is ramp(256)'s), bottom row first. The
// top row is 0 1 2 3, the bottom 3 2 1 0; 24-bit pixels are those of the
// table's colours.
static bytes os2(int bits)
{
	// 14 bytes of file header and 12 of info header. Bytes 10 and 11, where the pixels start, stay
	// 0 until the table's length is known; the sides are at 18 and 20, two bytes each.
	bytes f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 4, 0, 2, 0, 1, 0, (unsigned char)bits, 0};
	std::vector<uint32_t> t = ramp(256);
	if (bits <= 8)
		for (int i = 0; i < 1 << bits; i++)
			f.insert(f.end(), {(unsigned char)t[size_t(i)], (unsigned char)(t[size_t(i)] >> 8), (unsigned char)(t[size_t(i)] >> 16)});
	// With 8 bits this is 26 + 3 * 256 = 794, stored as 0x1a and 0x03; with 24 there is no table
	// and it is 26.
	size_t off = f.size();
	f[10] = (unsigned char)off, f[11] = (unsigned char)(off >> 8);
	// The bottom row is written first, as the file stores it, and counts down from 3, so that a
	// picture read upside down does not match.
	for (int row : {1, 0})
		for (int x = 0; x < 4; x++) {
			unsigned k = unsigned(row ? 3 - x : x);
			if (bits == 24)
				f.insert(f.end(), {(unsigned char)t[k], (unsigned char)(t[k] >> 8), (unsigned char)(t[k] >> 16)});
			else
				f.push_back((unsigned char)k);
		}
	return f;  // rows of 4 or 12 bytes: no padding
}

TEST(BmpDecode, Os2Header)
{
	std::vector<uint32_t> t = ramp(256);
	for (int bits : {8, 24}) {
		SCOPED_TRACE(bits);
		bytes f = os2(bits);
		bmp_image img;
		std::string why;
		ASSERT_EQ(read_bmp(f, img, why), bmp_ok) << why;
		EXPECT_EQ(img.info.width, 4);
		EXPECT_EQ(img.info.height, 2);
		EXPECT_EQ(img.info.table_size, bits == 8 ? 256 : 0);
		// Pixels 0 to 3 are the top row and take entries 0 to 3; pixels 4 to 7 take entries 3 to
		// 0, as 7 - 4 = 3 and 7 - 7 = 0.
		for (size_t i = 0; i < 8; i++)
			EXPECT_EQ(hex(rgb_at(img, i)), hex(t[i < 4 ? i : 7 - i])) << i;
	}
}

// Its sides are unsigned: 32768 rows are that many, stored bottom row first.
TEST(BmpDecode, Os2SidesAreUnsigned)
{
	bytes f = os2(8);
	// The height's two bytes become 0x8000. Read as a signed number that would be -32768, which a
	// reader could take for rows stored top first.
	f[20] = 0x00, f[21] = 0x80;
	// Takes off the 8 bytes of the two rows and makes room for 32768 rows of 4 bytes; otherwise
	// the file would be too short for its height.
	f.resize(f.size() - 8 + 4 * 32768);
	bmp_info info;
	std::string why;
	ASSERT_EQ(bmp_header(f.data(), f.size(), info, why), bmp_ok) << why;
	EXPECT_EQ(info.height, 32768);
	EXPECT_FALSE(info.top_down);
}

TEST(BmpRefusals, EachWithItsReason)
{
	// 4 x 2, 8 bits, 4 entries: pixel data at 70, 78 bytes in all.
	bmp_spec base;
	base.width = 4, base.height = 2, base.bits = 8, base.table = ramp(4);
	base.pixels = {0, 1, 2, 3, 3, 2, 1, 0};
	bytes good = make_bmp(base);
	ASSERT_EQ(good.size(), 78u);
	// Changes the description and builds the file anew, so everything that depends on the change
	// follows; with() instead alters one field of a finished file and leaves the others to
	// contradict it. The lambdas must capture nothing, as change is a plain function pointer.
	auto spec = [&](void (*change)(bmp_spec &)) {
		bmp_spec s = base;
		change(s);
		return make_bmp(s);
	};
	// The three masks lie at 54, 58 and 62 and the pixels start at 66, which is where the mask
	// cases below write or cut: 62 bytes keep red and green and lose blue.
	bytes fields16 = spec([](bmp_spec &s) {
		s.bits = 16, s.compression = 3, s.table = {}, s.masks = {0xf800, 0x7e0, 0x1f};
	});
	bytes os2_8 = os2(8);
	// bad is for files that are damaged or contradict themselves, no for sound kinds that are not
	// read; a case that moves from one to the other is a change of behaviour.
	const bmp_error ok = bmp_ok, bad = bmp_unreadable, no = bmp_unsupported;
	// The offsets in the cases follow from good's layout: the headers end at 54, the table at 70
	// and the file at 78. So pixels at 50 are inside the headers, at 69 inside the table and at 79
	// past the end. Only the last two cases pass the header, since an index out of the table is
	// not seen until the pixels are read.
	struct {
		const char *name;
		bytes file;
		bmp_error header, decode;
		const char *why;
	} cases[] = {
		{"empty file", {}, bad, bad, "empty file"},
		{"BA, not BM", with(good, 1, 'A', 1), bad, bad, "not a BMP file"},
		{"a PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13}, no, no, "PNG file, not a BMP"},
		{"a JPEG", {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F'}, no, no, "JPEG file, not a BMP"},
		{"a GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, no, no, "GIF file, not a BMP"},
		{"a PNG cut after its first byte", {0x89}, bad, bad, "not a BMP file"},
		{"cut in the file header", bytes(good.begin(), good.begin() + 17), bad, bad, "truncated header"},
		{"cut in the info header", bytes(good.begin(), good.begin() + 53), bad, bad, "truncated header"},
		{"OS/2 12-byte header of 16-bit pixels", os2(16), no, no, "16-bit pixels not read"},
		{"OS/2 12-byte header, table cut", bytes(os2_8.begin(), os2_8.begin() + 26 + 3 * 255), bad, bad,
		 "pixel data past the end of the file"},
		{"OS/2 64-byte header", spec([](bmp_spec &s) { s.header = 64; }), no, no, "OS/2 header not read"},
		{"unknown header size", with(good, 14, 20), no, no, "header of 20 bytes not read"},
		{"2 planes", with(good, 26, 2, 2), bad, bad, "planes not 1"},
		{"2-bit pixels", spec([](bmp_spec &s) { s.bits = 2; }), no, no, "2-bit pixels not read"},
		{"64-bit pixels", with(good, 28, 64, 2), no, no, "64-bit pixels not read"},
		{"JPEG inside", with(with(good, 28, 0, 2), 30, 4), no, no, "JPEG inside a bitmap not read"},
		{"PNG inside", with(with(good, 28, 0, 2), 30, 5), no, no, "PNG inside a bitmap not read"},
		{"alpha bit fields", with(fields16, 30, 6), no, no, "compression 6 not read"},
		{"RLE8 of 4-bit pixels", spec([](bmp_spec &s) { s.bits = 4, s.compression = 1; }), bad, bad,
		 "RLE8 with 4-bit pixels"},
		{"RLE4 of 8-bit pixels", with(good, 30, 2), bad, bad, "RLE4 with 8-bit pixels"},
		{"bit fields of 8-bit pixels", with(good, 30, 3), bad, bad, "bit fields with 8-bit pixels"},
		{"bit fields of 24-bit pixels", with(with(fields16, 28, 24, 2), 30, 3), bad, bad, "bit fields with 24-bit pixels"},
		{"negative width", with(good, 18, uint32_t(-4)), bad, bad, "negative width"},
		{"16777217 wide", with(good, 18, 16777217), no, no, "too large: 16777217 x 2 pixels"},
		{"16777217 high, top row first", with(good, 22, uint32_t(-16777217)), no, no, "too large: 4 x 16777217 pixels"},
		{"16385 x 16385", with(with(good, 18, 16385), 22, 16385), no, no, "too large: 16385 x 16385 pixels"},
		{"height of -2^31", with(good, 22, 0x80000000u), no, no, "too large: 4 x 2147483648 pixels"},
		{"RLE top row first", spec([](bmp_spec &s) { s.compression = 1, s.top_down = true, s.data = {0, 1}; }), bad, bad,
		 "RLE bitmap stored top row first"},
		{"pixel data inside the headers", with(good, 10, 50), bad, bad, "pixel data inside the headers"},
		{"pixel data past the end", with(good, 10, 79), bad, bad, "pixel data past the end of the file"},
		{"pixel data inside the colour table", with(good, 10, 69), bad, bad, "colour table runs into the pixel data"},
		{"256 entries by default, 4 there", with(good, 46, 0), bad, bad, "colour table runs into the pixel data"},
		{"257 entries", with(good, 46, 257), bad, bad, "colour table of 257 entries for 8-bit pixels"},
		{"3 entries for 1-bit pixels", spec([](bmp_spec &s) { s.bits = 1, s.table = ramp(3); }), bad, bad,
		 "colour table of 3 entries for 1-bit pixels"},
		{"2^32 - 1 entries", with(good, 46, 0xffffffff), bad, bad, "colour table of 4294967295 entries for 8-bit pixels"},
		{"pixel data a byte short", bytes(good.begin(), good.end() - 1), bad, bad, "truncated pixel data"},
		{"16-bit pixel data a byte short", bytes(fields16.begin(), fields16.end() - 1), bad, bad, "truncated pixel data"},
		{"masks cut short", bytes(fields16.begin(), fields16.begin() + 62), bad, bad, "truncated bit-field masks"},
		{"no green mask", with(fields16, 58, 0), bad, bad, "bad bit-field masks"},
		{"masks overlap", with(fields16, 58, 0x7f0), bad, bad, "bad bit-field masks"},
		{"mask of two runs", with(fields16, 54, 0xf001), bad, bad, "bad bit-field masks"},
		{"16-bit mask past 16 bits", with(fields16, 54, 0x1f0000), bad, bad, "bad bit-field masks"},
		{"index past the table", spec([](bmp_spec &s) { s.pixels[5] = 4; }), ok, bad, "index 4 past the colour table of 4"},
		{"1-bit index past a table of 1",
		 spec([](bmp_spec &s) { s.bits = 1, s.table = ramp(1), s.pixels = {0, 0, 0, 0, 0, 1, 0, 0}; }),
		 ok, bad, "index 1 past the colour table of 1"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		bmp_info info;
		// A mark that no case's header holds, to show that a refused header leaves info alone.
		info.width = 99;
		bmp_image img;
		std::string hwhy, dwhy;
		EXPECT_EQ(bmp_header(c.file.data(), c.file.size(), info, hwhy), c.header) << hwhy;
		if (c.header != bmp_ok) {
			EXPECT_EQ(hwhy, c.why);
			EXPECT_EQ(info.width, 99);  // left as it was
		}
		EXPECT_EQ(read_bmp(c.file, img, dwhy), c.decode) << dwhy;
		// Decoding must give the very reason the header gave, or its own where the header passed.
		EXPECT_EQ(dwhy, c.why);
		EXPECT_TRUE(img.rgb.empty() && img.index.empty());
	}
}

// What this program writes reads back exactly: indexes and the palette's
// colour15 as v << 3, direct colours likewise.
struct BmpOwnBitmaps : testing::Test {
	// The order of these two matters: members are made in the order declared, and p's path is
	// taken from dir.
	temp_dir dir;
	in_process p{dir.path + "/"};
};

TEST_F(BmpOwnBitmaps, ReadBackExactly)
{
	bytes pal = make_palette(2);
	// An odd width, so that the file's rows are padded from 7 bytes to 8; the comparison of all 21
	// indexes below fails if the padding is left in or the rows come back in another order.
	bytes idx = make_indexes(7, 3, 5);
	bmp_image img;
	std::string why;
	ASSERT_EQ(read_bmp(put_file(p, put_bmp, image{true, 7, 3, idx.data(), idx.size(), pal.data()}), img, why),
	          bmp_ok)
	    << why;
	EXPECT_EQ(img.info.table_size, 256);
	EXPECT_EQ(bytes(img.index.begin(), img.index.end()), idx);
	for (unsigned k = 0; k < 256; k++)
		EXPECT_EQ(hex(table_rgb(img, k)), hex(palette_rgb(pal, k))) << "entry " << k;

	bytes bg = make_background(6, gradient);
	ASSERT_EQ(read_bmp(put_file(p, put_bmp, image{false, 6, bg_rows, bg.data(), bg.size(), nullptr}), img, why),
	          bmp_ok)
	    << why;
	ASSERT_EQ(img.rgb.size(), 6u * bg_rows * 3);
	// The source holds two bytes a pixel, top row first, so pixel i is at bg[2 * i]; its expected
	// colour comes from colour15 and rgb_of and not from the bitmap code under test.
	for (size_t i = 0; i < 6 * bg_rows; i++)
		ASSERT_EQ(hex(rgb_at(img, i)), hex(rgb_of(colour15(&bg[2 * i])))) << "pixel " << i;

	// No pixels, but a palette: 54 bytes of headers and 256 * 4 of table make the 1078 expected.
	bytes zero = put_file(p, put_bmp, image{true, 0, 0, idx.data(), 0, pal.data()});
	ASSERT_EQ(zero.size(), 1078u);
	ASSERT_EQ(read_bmp(zero, img, why), bmp_ok) << why;
	EXPECT_EQ(str(img.info), "0 x 0, 8 bits, compression 0, table 256");
	EXPECT_TRUE(img.rgb.empty() && img.index.empty());
}

// A 13 x 7 picture of the colours given: row 0 changes colour at every
// pixel, lower rows keep each for 2 or 3 pixels, so that RLE writers use
// absolute runs and runs both.
struct test_picture {
	// 13 is odd and no multiple of 4, so rows need padding at 1, 4, 8 and 24 bits alike.
	int w = 13, h = 7;
	std::vector<unsigned> rgb;
};

static test_picture make_picture(const std::vector<unsigned> &colours)
{
	test_picture p;
	// Row y keeps a colour for y % 3 + 1 pixels, so rows 0, 3 and 6 change at every pixel; 3 * y
	// shifts where each row starts in the list. In row 1, pixel 4 takes colour 4 / 2 + 3 = 5. The
	// highest number reached is 12 + 18 = 30, so of a longer list only the first 31 colours are
	// used. colours must not be empty.
	for (int y = 0; y < p.h; y++)
		for (int x = 0; x < p.w; x++)
			p.rgb.push_back(colours[size_t(x / (y % 3 + 1) + 3 * y) % colours.size()]);
	return p;
}

static std::vector<unsigned> spread(unsigned n)
{
	std::vector<unsigned> c;
	// The factors are odd, so up to 256 entries no colour comes twice; from entry 256 on they
	// repeat. Entry 1 is 0x255b35.
	for (unsigned i = 0; i < n; i++)
		c.push_back((i * 37 & 255) << 16 | (i * 91 & 255) << 8 | (i * 53 & 255));
	return c;
}

static void write_ppm(const std::string &path, const test_picture &p)
{
	std::string head = "P6\n" + std::to_string(p.w) + " " + std::to_string(p.h) + "\n255\n";
	bytes b(head.begin(), head.end());
	for (unsigned c : p.rgb)
		b.insert(b.end(), {(unsigned char)(c >> 16), (unsigned char)(c >> 8), (unsigned char)c});
	write_file(path, b);
}

// Decodes what another program wrote and compares every pixel with the
// picture it was given; for indexed output, also each index's table colour.
static void expect_picture(const std::string &path, const test_picture &p)
{
	bytes f = read_bytes(path);
	ASSERT_GE(f.size(), 54u) << path;
	bmp_image img;
	std::string why;
	ASSERT_EQ(read_bmp(f, img, why), bmp_ok) << why;
	// The sides are settled before the loop, which goes by the given picture's size and would
	// otherwise read past the end of a smaller bitmap.
	ASSERT_EQ(img.info.width, p.w);
	ASSERT_EQ(img.info.height, p.h);
	for (size_t i = 0; i < p.rgb.size(); i++) {
		ASSERT_EQ(hex(rgb_at(img, i)), hex(p.rgb[i])) << "pixel " << i;
		// The indexes are handed on apart from the colours, so they are checked against the table
		// as well: colours alone could be right with a wrong index.
		if (img.info.bits <= 8) {
			ASSERT_EQ(hex(table_rgb(img, img.index[i])), hex(p.rgb[i])) << "pixel " << i;
		}
	}
}

struct BmpOtherWriters : testing::Test {
	temp_dir t;
};

TEST_F(BmpOtherWriters, ImageMagick)
{
	std::string convert = find_tool("convert", {"-version"}, "ImageMagick");
	NEED_TOOL(!convert.empty(), "ImageMagick's convert is not installed");
	struct {
		const char *name;
		unsigned colours;
		// What each case's name says about the file written is not checked, just the pixels:
		// another release of the tool may choose another form, and the reader must cope with
		// either.
		std::vector<std::string> args;  // between the source and the output
		const char *prefix;
	} cases[] = {
		{"8-bit palette: RLE8, V5 header", 40, {"-type", "Palette"}, ""},
		{"8-bit palette as BMP3: RLE8, 40-byte header", 40, {"-type", "Palette"}, "BMP3:"},
		{"8-bit palette uncompressed", 40, {"-type", "Palette", "-compress", "None"}, ""},
		{"11 colours: 4 bits", 11, {"-type", "Palette"}, ""},
		{"2 colours: 1 bit", 2, {"-type", "Palette"}, ""},
		{"2 colours as RLE: RLE8", 2, {"-type", "Palette", "-compress", "RLE"}, ""},
		{"24-bit, V5 header", 40, {"-type", "TrueColor"}, ""},
		{"24-bit as BMP3", 40, {"-type", "TrueColor"}, "BMP3:"},
		{"32-bit with alpha: bit fields", 40, {"-alpha", "on", "-channel", "A", "-fx", "0.5", "+channel"}, ""},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		test_picture p = make_picture(spread(c.colours));
		write_ppm(t / "in.ppm", p);
		std::vector<std::string> args = {t / "in.ppm"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		// The prefix before the path, as in BMP3:, tells convert which format to write; when it is
		// empty the file's extension decides.
		args.push_back(c.prefix + (t / "out.bmp"));
		ASSERT_EQ(run(convert, args).status, 0);
		expect_picture(t / "out.bmp", p);
	}

	// Its BMP2 is an OS/2 1.x bitmap, indexed or 24-bit.
	for (int colours : {3, 40, 300}) {
		SCOPED_TRACE(colours);
		test_picture p = make_picture(spread(colours));
		write_ppm(t / "in.ppm", p);
		ASSERT_EQ(run(convert, {t / "in.ppm", "BMP2:" + (t / "os2.bmp")}).status, 0);
		bytes f = read_bytes(t / "os2.bmp");
		ASSERT_GE(f.size(), 18u);
		// The low byte of the info header's size: 12 proves that the file has the OS/2 header, so
		// that the comparison after it does test that branch of the reader.
		EXPECT_EQ(f[14], 12);
		expect_picture(t / "os2.bmp", p);
	}
}

// 16-bit bitmaps from colours at the levels of 5- and 6-bit fields: every
// level comes back shifted left, as an edited texture's colours must.
TEST_F(BmpOtherWriters, ImageMagick16Bit)
{
	std::string convert = find_tool("convert", {"-version"}, "ImageMagick");
	NEED_TOOL(!convert.empty(), "ImageMagick's convert is not installed");
	for (int green : {5, 6}) {
		SCOPED_TRACE(green == 5 ? "RGB555" : "RGB565");
		unsigned top = (1u << green) - 1;
		std::vector<unsigned> source, want;
		for (unsigned v = 0; v < 32; v++) {
			// Three different sequences, so that swapped channels show. The mask keeps green
			// within its 5 or 6 bits.
			unsigned r = v, g = (v * 7 + 3) & top, b = 31 - v;
			// The lowest 8-bit value of each level, which truncating and
			// rounding writers alike take back to that level.
			auto level = [](unsigned l, unsigned max) { return (l * 255 + max - 1) / max; };
			// Level 16 of 31 becomes (16 * 255 + 30) / 31 = 132: cut, 132 >> 3 is 16, and rounded,
			// 132 * 31 / 255 is 16 too.
			source.push_back(level(r, 31) << 16 | level(g, top) << 8 | level(b, 31));
			// What the reader must return: the level shifted to the top of its byte, green by 3 or
			// 2. Level 16 goes out as 132 and comes back as 128.
			want.push_back(r << 3 << 16 | g << (8 - green) << 8 | b << 3);
		}
		// Both lists have 32 entries and pass through the same pattern, so each pixel of w is the
		// expected form of the same pixel of p.
		test_picture p = make_picture(source), w = make_picture(want);
		write_ppm(t / "in.ppm", p);
		ASSERT_EQ(run(convert, {t / "in.ppm", "-define", green == 5 ? "bmp:subtype=RGB555" : "bmp:subtype=RGB565",
		                        t / "out.bmp"}).status, 0);
		bytes f = read_bytes(t / "out.bmp");
		ASSERT_GE(f.size(), 30u);
		// The low byte of the bits per pixel. A convert that ignores the subtype writes another
		// depth, whose colours would not be the shifted levels; the test is then skipped and not
		// failed.
		if (f[28] != 16)
			GTEST_SKIP() << "this ImageMagick writes no 16-bit bitmaps";
		expect_picture(t / "out.bmp", w);
	}
}

TEST_F(BmpOtherWriters, Pillow)
{
	std::string python =
		find_tool("python3", {"-c", "import importlib.util; print(importlib.util.find_spec('PIL') and 'pillow')"}, "pillow");
	NEED_TOOL(!python.empty(), "Pillow is not installed");
	// P: a palette of the picture's own colours, in the order sorted.
	const char *script = R"(
import sys
from PIL import Image
src, mode, dst = sys.argv[1:]
im = Image.open(src)
if mode == "P":
    cols = sorted(set(im.getdata()))
    p = Image.new("P", im.size)
    p.putpalette([c for rgb in cols for c in rgb])
    p.putdata([cols.index(c) for c in im.getdata()])
    im = p
elif mode == "RGBA":
    im.putalpha(Image.linear_gradient("L").resize(im.size))
else:
    im = im.convert(mode)
im.save(dst)
)";
	std::vector<unsigned> grey;
	for (unsigned i = 0; i < 30; i++)
		grey.push_back((i * 67 & 255) * 0x010101);
	// The colours are picked so that the mode loses none of them: black and white for "1", greys
	// for "L". "RGBA" adds a gradient of alpha, which must leave the colours read back as they
	// were.
	struct {
		const char *mode;
		std::vector<unsigned> colours;
	} cases[] = {
		{"1", {0x000000, 0xffffff}},
		{"L", grey},
		{"P", spread(40)},
		{"RGB", spread(40)},
		{"RGBA", spread(40)},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.mode);
		test_picture p = make_picture(c.colours);
		write_ppm(t / "in.ppm", p);
		// After -c and the script come exactly the three arguments that the script unpacks:
		// source, mode and output.
		ASSERT_EQ(run(python, {"-c", script, t / "in.ppm", c.mode, t / "out.bmp"}).status, 0);
		expect_picture(t / "out.bmp", p);
	}
}
