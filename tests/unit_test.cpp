// Pure rules: paths of both systems, colour15, the bitmap layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <unordered_map>

#include "codec/bmp.h"
#include "core/digest.h"
#include "core/error.h"
#include "core/keys.h"
#include "core/names.h"
#include "core/sink.h"
#include "game/colour.h"
#include "game/colour_rows.h"
#include "game/naming.h"
#include "helpers.h"
#include "inproc.h"
#include "platform/platform.h"
#include "rebuild/ledger.h"
#include "run/record.h"

static std::string repeat(const std::string &s, size_t n)
{
	std::string r;
	while (n--)
		r += s;
	return r;
}

TEST(WindowsPaths, SourceDriveAndOutputDirs)
{
	struct {
		const char *input, *source, *drive;
	} cases[] = {
		{"D:\\TEX\\*.TEX", "D:\\TEX\\", "D:"},
		{"D:\\MY.DIR\\*.TEX", "D:\\MY.DIR\\", "D:"},  // a '.' in a directory changes nothing
		{"d:\\tex\\xyz_ab1.tex", "d:\\tex\\", "d:"},
		{"D:XYZ.TEX", "D:", "D:"},
		{"D:/TEX/A.BG", "D:/TEX/", "D:"},
		{"TEX\\A.BG", "TEX\\", ""},
		{"A.BG", "", ""},
		{"\\\\srv\\share\\TEX\\A.BG", "\\\\srv\\share\\TEX\\", ""},
	};
	for (auto &c : cases) {
		EXPECT_EQ(winpath::source_dir(c.input), c.source) << c.input;
		EXPECT_EQ(winpath::drive_of(winpath::source_dir(c.input)), c.drive) << c.input;
	}
	EXPECT_EQ(winpath::exe_dir("C:\\TOOLS\\QZT2BMP.EXE"), "C:\\TOOLS\\");
	EXPECT_EQ(winpath::exe_dir("C:QZT2BMP.EXE"), "C:");
	EXPECT_EQ(winpath::exe_dir("QZT2BMP.EXE"), "");

	EXPECT_EQ(winpath::root_of("C:\\WORK\\TEX\\A.BG"), "C:\\");
	EXPECT_EQ(winpath::root_of("\\\\srv\\share\\TEX\\A.BG"), "\\\\srv\\share\\");
	EXPECT_EQ(winpath::root_of("//srv/share/A.BG"), "\\\\srv\\share\\");
	EXPECT_EQ(winpath::root_of("\\\\srv"), "");
	EXPECT_EQ(winpath::root_of("\\\\\\x\\y"), "");  // \\\x\y: no server before the third '\'
	EXPECT_EQ(winpath::root_of("//\\x/y"), "");
	EXPECT_EQ(winpath::root_of("relative"), "");
	EXPECT_EQ(winpath::root_of("\\\\?\\C:\\WORK\\"), "\\\\?\\C:\\");
	EXPECT_EQ(winpath::root_of("\\\\?\\UNC\\srv\\share\\TEX\\"), "\\\\?\\UNC\\srv\\share\\");
	EXPECT_EQ(winpath::root_of("\\\\?\\UNC\\srv"), "");
}

// The catalogue's search, folder by folder up to the root, and the form a
// long path takes on its way to the system.
TEST(WindowsPaths, ParentsAndTheExtendedForm)
{
	struct {
		const char *dir;
		std::vector<std::string> up;  // every parent in turn, up to the root
	} walks[] = {
	    {"C:\\Games\\disc\\TEX\\", {"C:\\Games\\disc\\", "C:\\Games\\", "C:\\"}},
	    {"C:\\", {}},
	    {"C:/Games/disc/", {"C:/Games/", "C:/"}},
	    {"\\\\srv\\share\\disc\\TEX\\", {"\\\\srv\\share\\disc\\", "\\\\srv\\share\\"}},
	    {"\\\\srv\\share\\", {}},
	    {"\\\\?\\C:\\a\\", {"\\\\?\\C:\\"}},
	    {"\\\\?\\UNC\\srv\\share\\a\\", {"\\\\?\\UNC\\srv\\share\\"}},
	    {"relative\\", {}},
	};
	for (auto &w : walks) {
		std::vector<std::string> up;
		for (std::string d = winpath::parent(w.dir); !d.empty() && up.size() < 10; d = winpath::parent(d))
			up.push_back(d);
		EXPECT_EQ(up, w.up) << w.dir;
	}
	EXPECT_EQ(winpath::extended("C:\\a\\b.bg"), "\\\\?\\C:\\a\\b.bg");
	EXPECT_EQ(winpath::extended("\\\\srv\\share\\a"), "\\\\?\\UNC\\srv\\share\\a");
	for (const char *same : {"\\\\?\\C:\\a", "\\\\.\\COM1", "\\\\srv", "\\\\\\x\\y", "a\\b", "C:a"})
		EXPECT_EQ(winpath::extended(same), same);
}

// The prefix from the length the folder calls stop at, MAX_PATH - 12 =
// 248 UTF-16 units, on: a folder of 248 to 259 fails without it on
// Windows (Wine does not hold to the limit, so only this can show it).
TEST(WindowsPaths, LongPathsTakeThePrefix)
{
	auto drive = [](size_t units) { return "C:\\" + std::string(units - 3, 'a'); };
	auto share = [](size_t units) { return "\\\\srv\\share\\" + std::string(units - 12, 'a'); };
	const std::string given = "TEX\\A.BG";
	struct {
		std::string full, want;  // want: "" for as given
	} cases[] = {
		{"", ""},
		{drive(247), ""},
		{drive(248), "\\\\?\\" + drive(248)},
		{drive(259), "\\\\?\\" + drive(259)},
		{drive(5000), "\\\\?\\" + drive(5000)},
		{share(247), ""},
		{share(248), "\\\\?\\UNC\\srv\\share\\" + std::string(236, 'a')},
		// Counted in UTF-16: a kanji of 3 bytes is one unit, a character
		// past U+FFFF of 4 bytes two.
		{"C:\\" + repeat("\xE6\x97\xA5", 244), ""},
		{"C:\\" + repeat("\xE6\x97\xA5", 245), "\\\\?\\C:\\" + repeat("\xE6\x97\xA5", 245)},
		{"C:\\" + repeat("\xF0\x9D\x84\x9E", 122), ""},
		{"C:\\" + repeat("\xF0\x9D\x84\x9E", 122) + "a", "\\\\?\\C:\\" + repeat("\xF0\x9D\x84\x9E", 122) + "a"},
		{"\\\\?\\" + drive(300), "\\\\?\\" + drive(300)},
	};
	for (auto &c : cases)
		EXPECT_EQ(winpath::call_path(given, c.full), c.want.empty() ? given : c.want) << c.full.size() << " bytes";
}

TEST(PosixPaths, SourceDirAbsoluteAndParents)
{
	EXPECT_EQ(posixpath::source_dir("/mnt/cd/TEX/*.TEX"), "/mnt/cd/TEX/");
	EXPECT_EQ(posixpath::source_dir("/mnt/my.dir/a.bg"), "/mnt/my.dir/");
	EXPECT_EQ(posixpath::source_dir("a.bg"), "");
	EXPECT_EQ(posixpath::source_dir("tex/"), "tex/");

	EXPECT_EQ(posixpath::absolute("", "/home/u"), "/home/u/");
	EXPECT_EQ(posixpath::absolute("TEX/", "/home/u"), "/home/u/TEX/");
	EXPECT_EQ(posixpath::absolute("../cd/./TEX/", "/home/u"), "/home/cd/TEX/");
	EXPECT_EQ(posixpath::absolute("/../../x//y/", "/home"), "/x/y/");

	EXPECT_EQ(posixpath::parent("/a/b/"), "/a/");
	EXPECT_EQ(posixpath::parent("/a/"), "/");
	EXPECT_EQ(posixpath::parent("/"), "");
}

TEST(PosixPaths, PatternMatching)
{
	struct {
		const char *pattern, *name;
		bool match;
	} cases[] = {
		{"*.TEX", "xyz_ab1.tex", true},  {"*.TEX", "A.TEXT", false}, {"*.tex", "A.TEX", true},
		{"*", "anything", true},         {"*", "", true},            {"?.BG", "A.BG", true},
		{"?.BG", "AB.BG", false},        {"A*B*C", "AxxBxxC", true}, {"A*B*C", "AxxCxxB", false},
		{"*A*A", "BAAXA", true},         {"SKY01.BG", "sky01.bg", true},
		{"SKY01.BG", "SKY01.BGX", false}, {"\xC9*", "\xC9t\xE9", true}, {"\xE9", "\xC9", false},
	};
	for (auto &c : cases)
		EXPECT_EQ(posixpath::match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(PosixPaths, WalkOrderIsUpperCasedByteOrder)
{
	EXPECT_LT(posixpath::compare_upper("apple", "B"), 0);
	EXPECT_GT(posixpath::compare_upper("_x", "Ax"), 0);  // '_' sorts after the capitals
	EXPECT_EQ(posixpath::compare_upper("sky01.bg", "SKY01.BG"), 0);
	EXPECT_LT(posixpath::compare_upper("AB", "ABC"), 0);
	EXPECT_GT(posixpath::compare_upper("\xE9", "Z"), 0);
}

TEST(Colour15, ChannelsAndBit15)
{
	struct {
		unsigned v, b, g, r;
	} cases[] = {
		{0x7FFF, 0xF8, 0xF8, 0xF8}, {0x8000, 0, 0, 0},    {0x001F, 0, 0, 0xF8},
		{0x7C00, 0xF8, 0, 0},       {0x83E0, 0, 0xF8, 0}, {0x0421, 8, 8, 8},
	};
	for (auto &c : cases) {
		unsigned char in[2] = {(unsigned char)(c.v >> 8), (unsigned char)c.v}, out[3];
		colour15_bgr(colour15(in), out);
		EXPECT_EQ(out[0], c.b) << std::hex << c.v;
		EXPECT_EQ(out[1], c.g) << std::hex << c.v;
		EXPECT_EQ(out[2], c.r) << std::hex << c.v;
	}
}

TEST(Colour15, BackToTheGamesPrecisionRoundsToTheNearest)
{
	// Halfway rounds up; past 247 every channel is the top step.
	struct {
		unsigned c, v;
	} cases[] = {{0, 0},   {3, 0},    {4, 1},    {8, 1},    {11, 1},   {12, 2},  {123, 15},
	             {124, 16}, {243, 30}, {244, 31}, {248, 31}, {251, 31}, {252, 31}, {255, 31}};
	for (auto &c : cases)
		EXPECT_EQ(channel5(c.c), c.v) << c.c;
	// Every colour qzt2bmp shows comes back as itself, channels in their places.
	for (unsigned v : {0x0000u, 0x0001u, 0x0020u, 0x0400u, 0x1234u, 0x7FFFu, 0xFFFFu}) {
		unsigned char bgr[3], rgb[3];
		colour15_bgr(v, bgr);
		rgb[0] = bgr[2], rgb[1] = bgr[1], rgb[2] = bgr[0];
		EXPECT_EQ(to_colour15(rgb), v & 0x7FFF) << std::hex << v;
	}
}

// Both orders of a row, every value, every length around the fast paths'
// 8- and 16-pixel steps: the rows are the rule's pixel by pixel, nothing
// is written past them, and the comparison is equal whatever bit 15
// holds and unequal for any one bit of any channel changed.
TEST(Colour15, RowsInEitherOrderAreTheRulesPixelByPixel)
{
	bytes src(2 * 65536);
	for (size_t v = 0; v < 65536; v++)
		src[2 * v] = (unsigned char)(v >> 8), src[2 * v + 1] = (unsigned char)v;
	for (channel_order order : {channel_order::bgr, channel_order::rgb}) {
		SCOPED_TRACE(order == channel_order::bgr ? "bgr" : "rgb");
		bytes got(3 * 65536 + 1, 0xCC), want(3 * 65536);
		for (size_t i = 0; i < 65536; i++)
			(order == channel_order::bgr ? colour15_bgr : colour15_rgb)(colour15(&src[2 * i]), &want[3 * i]);
		colour15_row(src.data(), got.data(), 65536, order);
		EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
		EXPECT_EQ(got.back(), 0xCC);  // nothing written past the row
		EXPECT_TRUE(colour15_row_is(src.data(), want.data(), 65536, order));
		for (size_t n = 0; n < 40; n++) {
			bytes out(3 * n + 8, 0xCC);
			colour15_row(src.data() + 2 * 1000, out.data(), n, order);
			EXPECT_TRUE(std::equal(out.begin(), out.begin() + 3 * n, want.begin() + 3 * 1000)) << n;
			EXPECT_EQ(out[3 * n], 0xCC) << n;
		}
		for (size_t w : {1, 7, 8, 9, 15, 16, 17, 24, 31, 33, 320}) {
			bytes px(src.begin() + 2 * 1000, src.begin() + long(2 * (1000 + w)));
			bytes row(want.begin() + 3 * 1000, want.begin() + long(3 * (1000 + w)));
			for (size_t i = 0; i < w; i++)
				px[2 * i] ^= 0x80;
			EXPECT_TRUE(colour15_row_is(px.data(), row.data(), w, order)) << w;
			for (size_t at = 0; at < row.size(); at++)
				for (int bit : {0, 3, 7}) {
					row[at] ^= (unsigned char)(1 << bit);
					EXPECT_FALSE(colour15_row_is(px.data(), row.data(), w, order))
						<< w << " pixels, byte " << at << ", bit " << bit;
					row[at] ^= (unsigned char)(1 << bit);
				}
		}
	}
}

static uint32_t u32(const bytes &b, size_t at)
{
	return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

struct Writers : testing::Test {
	temp_dir dir;
	in_process p{dir.path + "/"};
	bytes bmp(const image &img) { return put_file(p, put_bmp, img); }
};

TEST_F(Writers, DirectHeaderRowsAndPadding)
{
	// 5 x 2: rows of 15 bytes and one of padding, bottom row first.
	bytes px;
	for (unsigned i = 0; i < 10; i++)
		put15(px, i < 5 ? 0x001F : 0x7C00);  // top row red, bottom row blue
	bytes f = bmp(image{false, 5, 2, px.data(), px.size(), nullptr});
	ASSERT_EQ(f.size(), 54u + 2 * 16);
	bytes head(f.begin(), f.begin() + 54);
	bytes want = {'B', 'M', 86, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
	want.resize(54, 0);
	EXPECT_EQ(head, want);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(f[54 + 3 * i], 0xF8) << i;      // bottom row (blue) first
		EXPECT_EQ(f[54 + 3 * i + 2], 0) << i;
		EXPECT_EQ(f[70 + 3 * i + 2], 0xF8) << i;  // then the top row (red)
	}
	EXPECT_EQ(f[69], 0);
	EXPECT_EQ(f[85], 0);
}

TEST_F(Writers, DirectSizesAndShortData)
{
	struct {
		size_t w, h, size;
	} cases[] = {{320, 224, 3 * 320 * 224 + 54}, {0, 224, 54}, {1, 224, 224 * 4 + 54}};
	for (auto &c : cases) {
		bytes px(c.w * c.h * 2, 0x7F);
		bytes f = bmp(image{false, c.w, c.h, px.data(), px.size(), nullptr});
		EXPECT_EQ(f.size(), c.size) << c.w;
		EXPECT_EQ(u32(f, 2), c.size) << c.w;
	}
	// Pixels past the data read as black, never as stale memory.
	bytes px(8, 0x7F);
	px[1] = 0xFF;
	bytes f = bmp(image{false, 4, 1, px.data(), 2, nullptr});
	EXPECT_EQ(bytes(f.begin() + 54, f.end()), bytes({0xF8, 0xF8, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"T.BMP"}));
}

TEST_F(Writers, ComparingSinkKnowsEveryByte)
{
	// Every value of 15 bits in a background of odd width and short data,
	// and a texture with a row padding: what the writers write compares
	// the same, and a change of any one byte, or a byte more or less, not.
	bytes px;
	for (unsigned v = 0; v < 65536; v += 7)
		put15(px, v);
	bytes idx(9 * 5 - 2), pal = make_palette(2);
	for (size_t i = 0; i < idx.size(); i++)
		idx[i] = (unsigned char)(i * 37);
	for (bool texture : {false, true}) {
		const bytes &data = texture ? idx : px;
		image img{texture, texture ? 9u : 317u, texture ? 5u : 31u, data.data(), data.size(), pal.data()};
		bytes f = bmp(img);
		EXPECT_TRUE(compares_same(put_bmp, img, f)) << texture;
		for (size_t at = 0; at < f.size(); at += at < 60 || at + 60 > f.size() ? 1 : 97) {
			bytes g = f;
			g[at] ^= 0x04;
			EXPECT_FALSE(compares_same(put_bmp, img, g)) << texture << " byte " << at;
		}
		EXPECT_FALSE(compares_same(put_bmp, img, bytes(f.begin(), f.end() - 1))) << texture;
		EXPECT_FALSE(compares_same(put_bmp, img, join(f, bytes{0}))) << texture;
	}
}

TEST_F(Writers, IndexedHeaderColourTableAndRows)
{
	bytes pal(palette_bytes, 0);
	pal[1] = 0x1F;               // entry 0: red
	pal[2] = 0x83, pal[3] = 0xE0;  // entry 1: green, bit 15 set
	unsigned char px[] = {0, 1, 2, 3, 4, 5};  // 3 x 2
	bytes f = bmp(image{true, 3, 2, px, sizeof px, pal.data()});
	ASSERT_EQ(f.size(), 54u + 1024 + 8);
	EXPECT_EQ(u32(f, 2), f.size());
	EXPECT_EQ(u32(f, 10), 1078u);
	EXPECT_EQ(u32(f, 18), 3u);
	EXPECT_EQ(u32(f, 22), 2u);
	EXPECT_EQ(f[28], 8);
	EXPECT_EQ(u32(f, 46), 256u);
	EXPECT_EQ(bytes(f.begin() + 54, f.begin() + 62), bytes({0, 0, 0xF8, 0, 0, 0xF8, 0, 0}));
	EXPECT_EQ(bytes(f.begin() + 1078, f.end()), bytes({3, 4, 5, 0, 0, 1, 2, 0}));

	// Missing bytes are index 0.
	bytes g = bmp(image{true, 4, 2, px, 5, pal.data()});
	EXPECT_EQ(bytes(g.begin() + 1078, g.end()), bytes({4, 0, 0, 0, 0, 1, 2, 3}));
	EXPECT_EQ(bmp(image{true, 0, 2, px, 0, pal.data()}).size(), 1078u);
}

TEST(SubImages, SuffixesAndNames)
{
	EXPECT_EQ(image_suffix(0), '0');
	EXPECT_EQ(image_suffix(9), '9');
	EXPECT_EQ(image_suffix(10), 'A');
	EXPECT_EQ(image_suffix(35), 'Z');
	EXPECT_EQ(image_base("ABC", 0, 1), "ABC");  // one image: no suffix
	EXPECT_EQ(image_base("ABC", 1, 2), "ABC1");
}

// A text's key is SipHash-2-4 (the paper's vector) under the process's
// secret: two names of one XXH64, made on purpose, are two keys, and a
// table keeps both through its growth.
TEST(Keys, NoTwoNamesShareAKeyOnPurpose)
{
	unsigned char k[16], m[15];
	for (int i = 0; i < 16; i++)
		k[i] = (unsigned char)i;
	for (int i = 0; i < 15; i++)
		m[i] = (unsigned char)i;
	uint64_t k0 = 0, k1 = 0;
	for (int i = 7; i >= 0; i--)
		k0 = k0 << 8 | k[i], k1 = k1 << 8 | k[8 + i];
	EXPECT_EQ(siphash24(k0, k1, m, 15), 0xa129ca6149be45e5ull);
	EXPECT_EQ(siphash24(k0, k1, m, 0), 0x726fdb47dd0e0e31ull);

	const std::string a = "COLLIDE_NAME_ONE.BMP", b = "KMCCKTOD\xC7\x39\xF5\xF3\xA6\xDA\xB3\xD0.BMP";
	ASSERT_EQ(digest_of((const unsigned char *)a.data(), a.size()), digest_of((const unsigned char *)b.data(), b.size()));
	EXPECT_NE(key_of(a), key_of(b));
	key_set set;
	key_table table;
	for (int i = 0; i < 1000; i++) {
		EXPECT_TRUE(set.add("N" + std::to_string(i)));
		EXPECT_TRUE(table.put("N" + std::to_string(i), uint64_t(i)));
	}
	EXPECT_TRUE(set.add(a));
	EXPECT_TRUE(set.add(b));
	EXPECT_FALSE(set.add(a));
	uint64_t v = 0;
	for (int i = 0; i < 1000; i++)
		EXPECT_TRUE(set.has("N" + std::to_string(i)) && table.find("N" + std::to_string(i), v) && v == uint64_t(i)) << i;
	EXPECT_FALSE(set.has("N1000"));

	// Keys crowded into one part, and keys that differ only in their top bits.
	key_set raw;
	for (uint64_t i = 1; i <= 5000; i++)
		EXPECT_TRUE(raw.add(i));
	for (uint64_t i = 1; i < 16; i++)
		EXPECT_TRUE(raw.add(i << 60 | 7));
	EXPECT_EQ(raw.size(), 5015u);
	for (uint64_t i = 1; i <= 5000; i++)
		EXPECT_TRUE(raw.has(i) && raw.has((i % 15 + 1) << 60 | 7)) << i;
	EXPECT_FALSE(raw.has(5001));
	EXPECT_FALSE(raw.has(uint64_t(3) << 60 | 8));

	// Rows of a table filled, then looked in: the last of a key counts,
	// and a row added after a look is found by the next.
	key_rows<uint64_t> rows;
	EXPECT_FALSE(rows.has("N0"));
	for (int round = 0; round < 3; round++)
		for (int i = 999; i >= 0; i--)
			rows.add("N" + std::to_string(i), uint64_t(i * 10 + round));
	EXPECT_EQ(rows.size(), 1000u);
	for (int i = 0; i < 1000; i++)
		EXPECT_TRUE(rows.find("N" + std::to_string(i), v) && v == uint64_t(i * 10 + 2)) << i;
	EXPECT_FALSE(rows.has("N1000"));
	rows.add("N1000", 7);
	rows.add("N5", 8);
	EXPECT_TRUE(rows.find("N1000", v) && v == 7);
	EXPECT_TRUE(rows.find("N5", v) && v == 8);
	EXPECT_EQ(rows.size(), 1001u);
}

// The ledger finds an original by 32 bits of its stem's key: two stems
// that share them are still two originals, neither writing the other's
// bitmap, while one stem at two paths is shared.
TEST(Ledger, StemsThatShareTheirShortKeyAreToldApart)
{
	std::unordered_map<uint32_t, int> seen;
	int a = -1, b = -1;
	for (int i = 0; a < 0; i++) {
		auto at = seen.emplace(uint32_t(key_of("S" + std::to_string(i))), i);
		if (!at.second)
			a = at.first->second, b = i;
	}
	std::string sa = "S" + std::to_string(a), sb = "S" + std::to_string(b), other;
	fs *sys = fs_open();
	ASSERT_NE(sys, nullptr);
	catalogue cat;
	ledger l;
	l.note(sa + ".BG", "/none/" + sa + ".BG", "");
	l.note(sb + ".BG", "/none/" + sb + ".BG", "");
	EXPECT_FALSE(l.sharer(*sys, cat, sa, "/none/" + sa + ".BG", other)) << other;
	EXPECT_FALSE(l.sharer(*sys, cat, sb, "/none/" + sb + ".BG", other)) << other;
	EXPECT_TRUE(l.noted_at(sb, "/none/" + sb + ".BG"));
	EXPECT_FALSE(l.noted_at(sa, "/none/" + sb + ".BG"));
	l.note(sa + ".BG", "/else/" + sa + ".BG", "");
	EXPECT_TRUE(l.sharer(*sys, cat, sa, "/none/" + sa + ".BG", other));
	EXPECT_EQ(other, "/else/" + sa + ".BG");
	EXPECT_FALSE(l.sharer(*sys, cat, sb, "/none/" + sb + ".BG", other)) << other;
	// An image's bitmap name, once its original is laid out: its stem for
	// one image, its stem and a suffix for one of several.
	EXPECT_FALSE(l.names_image(sa));
	l.laid_out(sa, "/none/" + sa + ".BG", 1);
	l.laid_out(sb, "/none/" + sb + ".BG", 3);
	EXPECT_TRUE(l.names_image(sa));
	EXPECT_FALSE(l.names_image(sa + "0"));
	EXPECT_FALSE(l.names_image(sb));
	EXPECT_TRUE(l.names_image(sb + "0") && l.names_image(sb + "2"));
	EXPECT_FALSE(l.names_image(sb + "3"));
	fs_close(sys);
}

// Rows read again by where their lines start, as the page does: in any
// order, past a blank line, with a CRLF end, one longer than the reader's
// blocks, and the last without an end.
TEST(Record, RowsReadAgainByWhereTheyLie)
{
	temp_dir t;
	const std::vector<std::string> files = {"A.BMP", "B.BMP", std::string(40000, 'L') + ".BMP", "C.BMP", "D/E.BMP"};
	const char *ends[] = {"\n", "\n\n", "\r\n", "\n", ""};
	std::string text = "qzt2bmp record\t2\nkind\tfile\toriginal\tresolved\timage\toffset\twidth\theight\tpalette"
	                   "\tcatalogue\tlength\tdigest\tentries\tcolours\tseen\tsource\n";
	for (size_t k = 0; k < files.size(); k++)
		text += "bitmap\t" + files[k] + "\tO.BG\t/d/O.BG\t\t" + std::to_string(k) +
		        "\t2\t2\t\t\t10\t0123456789abcdef\t\t\tsame\t" + ends[k];
	FILE *f = fopen((t / "qzt2bmp-record.tsv").c_str(), "wb");
	ASSERT_TRUE(f && fwrite(text.data(), 1, text.size(), f) == text.size() && fclose(f) == 0);

	fs *sys = fs_open();
	std::string why;
	std::vector<std::pair<std::string, uint64_t>> seen;
	ASSERT_TRUE(each_record_row_at(*sys, t.path + "/", [&](const record_row &r, uint64_t at) {
		seen.emplace_back(r.file, at);
	}, why)) << why;
	ASSERT_EQ(seen.size(), files.size());
	record_rows rows;
	ASSERT_TRUE(rows.open(*sys, t.path + "/", why)) << why;
	const size_t order[] = {4, 2, 0, 1, 2, 3, 4, 3};
	for (size_t k : order) {
		record_row r;
		ASSERT_TRUE(rows.row_at(seen[k].second, r, why)) << k << ": " << why;
		EXPECT_EQ(r.file, files[k]);
		EXPECT_EQ(r.offset, std::to_string(k));
		EXPECT_EQ(r.source, "");
	}
	record_row r;
	EXPECT_FALSE(rows.row_at(text.size() + 10, r, why));
	fs_close(sys);
}

// The index of the runs before holds only where each row lies: every
// lookup reads the row again and keeps the last of its file, place or
// original. Twenty thousand files, so that some share the 24 bits of
// their keys the index holds; rows repeated later, blank lines, two
// places of one original, kept copies. A record written over in place
// under the index fails the lookup, which says so; one put in its place
// changes nothing the index reads.
TEST(Record, TheIndexReadsEachRowAgainWhereItLies)
{
	temp_dir t;
	std::string text = "qzt2bmp record\t2\nkind\tfile\toriginal\tresolved\timage\toffset\twidth\theight\tpalette"
	                   "\tcatalogue\tlength\tdigest\tentries\tcolours\tseen\tsource\n";
	auto row = [&](const std::string &kind, const std::string &file, const std::string &resolved, uint64_t digest,
	               const std::string &source = "") {
		text += kind + "\t" + file + "\tO.BG\t" + resolved + "\t\t\t\t\t\t\t" + std::to_string(digest % 1000) + "\t" +
		        digest_text(digest) + "\t\t\t\t" + source + "\n";
	};
	const size_t n = 20000;
	auto bitmap = [](size_t k) { return "D" + std::to_string(k % 7) + "/B" + std::to_string(k) + ".BMP"; };
	row("original", "A/O1.BG", "/d/O1.BG", 11);
	for (size_t k = 0; k < n; k++)
		row("bitmap", bitmap(k), "/d/O1.BG", k, k % 2 ? digest_text(11) : "");
	text += "\n\n";
	row("original", "B/O1.BG", "/d/O1.BG", 12);
	row("original", "A/O2.BG", "/d/O2.BG", 13);
	row("kept", "kept/O1.BG", "/d/O1.BG", 14);
	row("bitmap", bitmap(7), "/d/O1.BG", 70);  // a later row of a file holds
	row("original", "A/O1.BG", "/d/O1.BG", 15);
	row("rebuilt", "A/O2.BG", "/d/O2.BG", 16);
	row("kept", "kept/O1-2.BG", "/d/O1.BG", 17);
	FILE *f = fopen((t / "qzt2bmp-record.tsv").c_str(), "wb");
	ASSERT_TRUE(f && fwrite(text.data(), 1, text.size(), f) == text.size() && fclose(f) == 0);

	fs *sys = fs_open();
	std::string why;
	record_index idx;
	ASSERT_TRUE(read_record(*sys, t.path + "/", idx, why)) << why;
	record_row r;
	for (size_t k = 0; k < n; k++) {
		ASSERT_TRUE(idx.file_row(bitmap(k), r)) << k;
		ASSERT_EQ(r.digest, k == 7 ? 70 : k) << k;
		ASSERT_EQ(r.source, k % 2 && k != 7 ? digest_text(11) : "") << k;
	}
	EXPECT_FALSE(idx.has_file("D0/B20000.BMP") || idx.has_file("A/O1.BG") || idx.has_file("d1/b1.bmp"));
	ASSERT_TRUE(idx.file_row("A/O2.BG", r));
	EXPECT_TRUE(r.kind == row_kind::rebuilt && r.digest == 16);
	ASSERT_TRUE(idx.original_row("A/O1.BG", r));
	EXPECT_EQ(r.digest, 15u);
	EXPECT_FALSE(idx.original_row("B/O2.BG", r));
	EXPECT_EQ(idx.places_of("/d/O1.BG"), (std::vector<std::string>{"A/O1.BG", "B/O1.BG"}));
	EXPECT_EQ(idx.places_of("/d/O2.BG"), std::vector<std::string>{"A/O2.BG"});
	EXPECT_TRUE(idx.places_of("/d/O3.BG").empty());
	std::string kept;
	EXPECT_TRUE(idx.kept_copy("/d/O1.BG", kept) && kept == "kept/O1-2.BG") << kept;
	EXPECT_FALSE(idx.kept_copy("/d/O2.BG", kept));
	// The originals in order, read on from one to the next or over again.
	const char *places[] = {"A/O1.BG", "B/O1.BG", "A/O2.BG", "A/O1.BG"};
	ASSERT_EQ(idx.originals(), 4u);
	for (size_t k : {0, 1, 2, 3, 2, 0, 3, 1, 2}) {
		idx.original(k, r);
		EXPECT_EQ(r.file, places[k]) << k;
	}

	// Rows added at the end leave the index's places as they were; a record
	// put in its place is another, whose places tell nothing.
	ASSERT_TRUE(append_to_file(*sys, t.path + "/", "qzt2bmp-record.tsv", "\n"));
	size_t k = 0;
	ASSERT_TRUE(idx.file_row(bitmap(5), r, &k));
	uint64_t at = 0;
	ASSERT_TRUE(each_record_row_at(*sys, t.path + "/", [&](const record_row &row, uint64_t place) {
		if (row.file == bitmap(5))
			at = place;
	}, why));
	size_t number = n;
	EXPECT_TRUE(idx.file_number(bitmap(5), at, number) && number == k);
	EXPECT_FALSE(idx.file_number(bitmap(6), at, number));

	f = fopen((t / "qzt2bmp-record.tsv").c_str(), "r+b");
	std::string over(text.size() - 200, 'x');
	ASSERT_TRUE(f && fseek(f, 200, SEEK_SET) == 0 && fwrite(over.data(), 1, over.size(), f) == over.size() &&
	            fclose(f) == 0);
	try {
		idx.file_row(bitmap(n / 2), r);  // far from the rows read last, which the reader may hold
		ADD_FAILURE() << "a row written over was read";
	} catch (const fatal &e) {
		EXPECT_EQ(e.id, line::record_read_error);
		EXPECT_EQ(e.subject, t.path + "/qzt2bmp-record.tsv");
		EXPECT_EQ(e.detail, "it changed as it was read");
	}
	{
		// The index reads the record as it was read, whatever is put in its
		// place later, and tells a row of that one from its own.
		write_file(t / "qzt2bmp-record.tsv", bytes(text.begin(), text.end()));
		record_index again;
		ASSERT_TRUE(read_record(*sys, t.path + "/", again, why)) << why;
		auto row_of = [&](const std::string &file, record_row &found) {
			ASSERT_TRUE(each_record_row_at(*sys, t.path + "/", [&](const record_row &row, uint64_t place) {
				if (row.file == file)
					found = row, at = place;
			}, why));
		};
		record_row before, after;
		row_of(bitmap(5), before);
		EXPECT_TRUE(again.holds_row(before, at));
		std::string next = text;
		size_t d = next.find(digest_text(5));
		next.replace(d, 16, digest_text(6));  // the same length: every row where it was
		write_file(t / "next.tsv", bytes(next.begin(), next.end()));
		ASSERT_EQ(rename((t / "next.tsv").c_str(), (t / "qzt2bmp-record.tsv").c_str()), 0);
		row_of(bitmap(5), after);
		EXPECT_EQ(after.digest, 6u);
		EXPECT_FALSE(again.holds_row(after, at));
		EXPECT_TRUE(again.holds_row(before, at));
		ASSERT_TRUE(again.file_row(bitmap(5), after));
		EXPECT_EQ(after.digest, 5u);
	}
	fs_close(sys);
}

// Texts kept front-coded, read back in any order: names that share all,
// some or none of the one before, empty ones, one longer than a block and
// one of a block's size, thousands across groups and blocks.
TEST(Names, TextsKeptInARunComeBackAsKept)
{
	std::vector<std::string> texts = {"", "S000001.BG", "S000001.BG", "S000002.BG", "S00000", "", "T",
	                                  std::string(70000, 'x'), std::string(65530, 'y'), "x", "S000003.BG"};
	for (int k = 0; k < 6000; k++)
		texts.push_back("D" + std::to_string(k / 700) + "/S" + std::to_string(100000 + k * 7) + (k % 3 ? ".BG" : ".TEX"));
	text_run run;
	for (size_t k = 0; k < texts.size(); k++)
		ASSERT_EQ(run.keep(texts[k]), k);
	ASSERT_EQ(run.size(), texts.size());
	for (size_t k = 0; k < texts.size(); k++)  // in order, read on
		ASSERT_EQ(run.at(uint32_t(k)), texts[k]) << k;
	for (size_t k = texts.size(); k-- > 0;)  // backwards, each from its group's whole one
		ASSERT_EQ(run.at(uint32_t(k)), texts[k]) << k;
	for (size_t k = 0, i = 0; k < 3 * texts.size(); k++, i = (i * 7919 + 13) % texts.size())
		ASSERT_EQ(run.at(uint32_t(i)), texts[i]) << i;
	run.clear();
	EXPECT_EQ(run.keep("after"), 0u);
	EXPECT_EQ(run.at(0), "after");
}

// Texts read while more are kept, against a vector: empty ones, and ones
// either side of a block's 64 KB and far past it, mid-group and not.
TEST(Names, TextsReadWhileKeptComeBackAsKept)
{
	std::mt19937 rng(5);
	const size_t lengths[] = {0, 1, 65535, 65536, 65537, 200 * 1024};
	std::vector<std::string> want;
	text_run run;
	for (int k = 0; k < 4000; k++) {
		std::string s;
		if (k % 97 == 0)
			s = std::string(lengths[rng() % 6], char('a' + rng() % 3));
		else if (rng() % 4 && !want.empty())
			s = want.back().substr(0, rng() % (want.back().size() + 1) % 300) + std::to_string(rng() % 1000);
		ASSERT_EQ(run.keep(s), want.size());
		want.push_back(s);
		uint32_t i = rng() % 2 ? uint32_t(want.size() - 1) : uint32_t(rng() % want.size());
		ASSERT_EQ(run.at(i), want[i]) << i;
	}
	for (size_t k = want.size(); k-- > 0;)
		ASSERT_EQ(run.at(uint32_t(k)), want[k]) << k;
}

// The record is written anew from the one in the folder and this run's
// rows; one that can no longer be read whole is left as it is, not
// written from its first rows alone.
TEST(Record, OneThatCannotBeReadAgainIsNotWrittenFromWhatCouldBe)
{
	temp_dir t;
	std::string text = "qzt2bmp record\t2\nkind\tfile\toriginal\tresolved\timage\toffset\twidth\theight\tpalette"
	                   "\tcatalogue\tlength\tdigest\tentries\tcolours\tseen\tsource\n"
	                   "bitmap\tA.BMP\tO.BG\t/d/O.BG\t\t\t\t\t\t\t1\t0123456789abcdef\t\t\t\t\n"
	                   "bitmap\tB.BMP\tO.BG\t/d/O.BG\t\t\t\t\t\t\t1\t0123456789abcdef\t\t\t\t\n"
	                   "bitmap\tC.BMP\tO.BG\t/d/O.BG\t\t%zz\t\t\t\t\t1\t0123456789abcdef\t\t\t\t\n";
	write_file(t / "qzt2bmp-record.tsv", bytes(text.begin(), text.end()));
	out_folder out;
	out.sys = fs_open();
	out.dir = t.path + "/";
	out.program = "qzt2bmp";
	out.chunk.resize(out_chunk);
	{
		record_writer rows(out);
		record_row r;
		r.file = "D.BMP", r.length = 1;
		rows.add(r);
		try {
			rows.finish();
			ADD_FAILURE() << "a record written from part of the one before";
		} catch (const fatal &e) {
			EXPECT_EQ(e.id, line::record_read_error);
			EXPECT_EQ(e.detail, "line 5: a % not followed by two hexadecimal digits");
		}
	}
	EXPECT_EQ(read_bytes(t / "qzt2bmp-record.tsv"), bytes(text.begin(), text.end()));
	EXPECT_EQ(list_dir(t.path), std::vector<std::string>{"qzt2bmp-record.tsv"});
	fs_close(out.sys);
}
