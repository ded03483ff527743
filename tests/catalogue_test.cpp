// The lookup over a small synthetic catalogue: tables, name matching,
// repeats, the built-in rules, and the palette files the layout then reads.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "game/catalogue.h"
#include "game/palettes.h"
#include "helpers.h"
#include "inproc.h"
#include "run/layout.h"

typedef std::vector<std::pair<int, int>> sizes;

struct Lookup : testing::Test {
	temp_dir dir;
	std::string src;
	std::vector<cat_entry> main_table = {
		{"ABCDEFG", 10, 11, 0}, {"AB.TEX", 12, 13, 0},  {"TWO.TEX", 2, 3, 2}, {"KMAIN.T", 6, 7, 0},
		{"YMAIN.T", 6, 7, 1},   {"NEG.TEX", -5, 9, 0}, {"MANY.TE", 1, 2, 40}, {"TWO.TEX", 4, 5, 0},
	};
	std::vector<cat_entry> extra_table = {{"KEXTRA.", 8, 8, 0}, {"EXTRA.T", 3, 3, 3}};

	in_process p;

	void SetUp() override
	{
		src = dir.path + "/";
		write_file(src + "K_KIHON.PL", make_palette(1));
		write_file(src + "y_kihon.pl", make_palette(3));  // found whatever its case
		write_file(src + "Z73A.PL", make_palette(2));
		write_file(src + "z71a.Pl", make_palette(0));
		write_file(src + "Z7SHORT.PL", bytes{1, 2, 3, 4});
		load(1);
	}

	void load(int variant)
	{
		p.c.cat.image = make_catalogue(variant, main_table, extra_table);
		p.c.cat.variant = variant;
	}

	// Lays the texture out from a known palette state, as both programs
	// do; returns the sizes held, or none when it cannot be laid out.
	texture_layout t;
	sizes look(const std::string &name, size_t size, size_t *count = nullptr)
	{
		memset(p.c.last_palette, 0xEE, palette_bytes);
		bytes head(512, 0xEE);
		bool ok = lay_out_texture(p.c, src, name, head.data(), size, t);
		texture_sizes found = lookup_texture_sizes(p.c.cat, name, size);  // the same again: it has no state
		if (!t.palette_missing) {
			EXPECT_EQ(found.sizes.count, t.found.sizes.count) << name;
		}
		if (count)
			*count = ok ? found.sizes.count : 0;
		sizes got;
		for (size_t i = 0; ok && i < found.sizes.count && i < max_images; i++)
			got.push_back({found.sizes.width[i], found.sizes.height[i]});
		return got;
	}
};

TEST_F(Lookup, TablesRulesAndPalettes)
{
	const sizes none, std320 = {{320, 224}};
	const sizes three320 = {{320, 224}, {320, 224}, {320, 224}};
	const sizes z5 = {{120, 64}, {120, 64}, {120, 64}, {112, 96}, {112, 96}, {112, 96}};
	struct {
		const char *name;
		size_t size;
		sizes want;
		int palette;  // kind of the palette file read, -1: none
	} cases[] = {
		{"ABCDEFGH.TEX", 100, {{10, 11}}, -1},  // only seven characters count
		{"ABCDEFG.TEX", 100, {{10, 11}}, -1},
		{"ABCDEF.TEX", 100, none, -1},
		{"AB.TEX", 100, {{12, 13}}, -1},  // a short name matches through its end
		{"AB.TEXT", 100, none, -1},
		{"TWO.TEX", 100, {{2, 3}, {2, 3}, {4, 5}}, -1},  // repeats, all entries in order
		{"KMAIN.TEX", 100, {{6, 7}}, 1},
		{"YMAIN.TEX", 100, {{6, 7}}, 3},
		{"NEG.TEX", 100, {{0, 9}}, -1},  // a negative dimension counts as 0
		{"KEXTRA.TEX", 100, {{8, 8}}, -1},  // no shared palette from the second table
		{"EXTRA.TEX", 100, {{3, 3}, {3, 3}, {3, 3}}, -1},
		{"Z73A.TEX", 100, {{64, 864}}, 2},
		{"Z71A.TEX", 100, three320, 0},
		{"Z5ABC0.TEX", 100, {{184, 224}}, -1},
		{"Z5ABC1.TEX", 100, z5, -1},
		{"Z5.TEX", 100, z5, -1},
		{"ZB01.TEX", 100, {{16, 236}}, -1},
		{"ZQ01.TEX", 100, none, -1},
		{"BG01.TEX", 100, std320, -1},
		{"OP01.TEX", 40832, {{240, 168}}, -1},
		{"OP01.TEX", 72192, std320, -1},
		{"OP01.TEX", 81152, {{240, 336}}, -1},
		{"OP01.TEX", 72193, {{8, 32}}, -1},
		{"QQQ.TEX", 100, none, -1},
	};
	testing::internal::CaptureStdout();  // "not found!" for those with no size
	for (auto &c : cases) {
		EXPECT_EQ(look(c.name, c.size), c.want) << c.name;
		if (c.palette >= 0) {
			EXPECT_EQ(t.source->lies, palette_lies::in_file) << c.name;
			EXPECT_EQ(bytes(t.palette, t.palette + palette_bytes), make_palette(c.palette)) << c.name;
		} else if (!c.want.empty()) {
			EXPECT_EQ(t.source, &own_palette) << c.name;  // its own first bytes
			EXPECT_EQ(t.offset, c.size < 512 ? c.size : 512u) << c.name;
		}
	}
	testing::internal::GetCapturedStdout();
}

TEST_F(Lookup, SecondVariantReadsItsOwnMainTable)
{
	load(2);
	EXPECT_EQ(look("ABCDEFG.TEX", 0), (sizes{{10, 11}}));
	EXPECT_EQ(look("KEXTRA.TEX", 0), (sizes{{8, 8}}));
	p.c.cat.variant = 1;  // the same image read at the first variant's offset
	EXPECT_EQ(look("ABCDEFG.TEX", 0), sizes{});
}

TEST_F(Lookup, MoreSizesThanTheListHolds)
{
	size_t count = 0;
	sizes got = look("MANY.TEX", 0, &count);
	EXPECT_EQ(count, 40u);
	EXPECT_EQ(got, sizes(36, {1, 2}));
}

TEST_F(Lookup, PaletteFiles)
{
	// A short palette file replaces only the bytes it holds.
	EXPECT_EQ(look("Z7SHORT.TEX", 0).size(), 3u);
	EXPECT_EQ(bytes(t.palette, t.palette + 6), bytes({1, 2, 3, 4, 0xEE, 0xEE}));
	EXPECT_EQ(t.held, 4u);

	// A missing palette: its path as the lookup built it, then the
	// texture's own line, and no sizes.
	testing::internal::CaptureStdout();
	EXPECT_EQ(look("Z79X.TEX", 0), sizes{});
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
	          "file open error![" + src + "Z79X.PL]\nnot found!<Z79X.TEX>\n");
	EXPECT_TRUE(t.palette_missing);

	src = dir.path + "/none/";
	testing::internal::CaptureStdout();
	EXPECT_EQ(look("KMAIN.TEX", 0), sizes{});
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
	          "file open error![" + src + "K_KIHON.PL]\nnot found!<KMAIN.TEX>\n");

	// A directory of that name is no palette.
	src = dir.path + "/";
	make_dir(src + "Z7DIR.PL");
	testing::internal::CaptureStdout();
	EXPECT_EQ(look("Z7DIR.TEX", 0), sizes{});
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
	          "file open error![" + src + "Z7DIR.PL]\nnot found!<Z7DIR.TEX>\n");
}

TEST_F(Lookup, ShortCatalogueReadsAsZeros)
{
	// Entries past the end of a cut catalogue are zero and match nothing.
	p.c.cat.image.resize(main_offset_1 + entry_bytes);
	EXPECT_EQ(look("ABCDEFG.TEX", 0), (sizes{{10, 11}}));
	EXPECT_EQ(look("AB.TEX", 0), sizes{});
}
