// The lookup over a small synthetic catalogue: tables, name matching,
// repeats, the built-in rules and the palette files they load.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "catalogue/lookup.h"
#include "common/qzt.h"
#include "helpers.h"

typedef std::vector<std::pair<int, int>> sizes;

struct Lookup : testing::Test {
	temp_dir dir;
	std::string src;
	std::vector<cat_entry> main_table = {
		{"ABCDEFG", 10, 11, 0}, {"AB.TEX", 12, 13, 0},  {"TWO.TEX", 2, 3, 2}, {"KMAIN.T", 6, 7, 0},
		{"YMAIN.T", 6, 7, 1},   {"NEG.TEX", -5, 9, 0}, {"MANY.TE", 1, 2, 40}, {"TWO.TEX", 4, 5, 0},
	};
	std::vector<cat_entry> extra_table = {{"KEXTRA.", 8, 8, 0}, {"EXTRA.T", 3, 3, 3}};

	void SetUp() override
	{
		alloc_buffers();
		src = dir.path + "/";
		write_file(src + "K_KIHON.PL", make_palette(1));
		write_file(src + "y_kihon.pl", make_palette(3));  // found whatever its case
		write_file(src + "Z73A.PL", make_palette(2));
		write_file(src + "z71a.Pl", make_palette(0));
		write_file(src + "Z7SHORT.PL", bytes{1, 2, 3, 4});
		load(1);
	}
	void TearDown() override { free_buffers(); }

	void load(int variant)
	{
		bytes cat = make_catalogue(variant, main_table, extra_table);
		memcpy(catalogue_image, cat.data(), cat.size());
		catalogue_variant = variant;
	}

	// Runs one lookup from a known palette state; returns the sizes held.
	sizes look(const std::string &name, size_t size, int *count = nullptr)
	{
		size_list list;
		memset(palette_buffer, 0xEE, palette_bytes);
		palette_loaded = false;
		int n = lookup_texture_sizes(list, src, name, size);
		if (count)
			*count = n;
		sizes got;
		for (int i = 0; i < n && i < int(max_sizes); i++)
			got.push_back({list.width[i], list.height[i]});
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
		int palette;  // kind loaded into palette_buffer, -1: none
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
	for (auto &c : cases) {
		EXPECT_EQ(look(c.name, c.size), c.want) << c.name;
		if (c.palette >= 0) {
			EXPECT_TRUE(palette_loaded) << c.name;
			EXPECT_EQ(bytes(palette_buffer, palette_buffer + palette_bytes), make_palette(c.palette)) << c.name;
		} else {
			EXPECT_FALSE(palette_loaded) << c.name;
			EXPECT_EQ(palette_buffer[0], 0xEE) << c.name;
		}
	}
}

TEST_F(Lookup, SecondVariantReadsItsOwnMainTable)
{
	load(2);
	EXPECT_EQ(look("ABCDEFG.TEX", 0), (sizes{{10, 11}}));
	EXPECT_EQ(look("KEXTRA.TEX", 0), (sizes{{8, 8}}));
	catalogue_variant = 1;  // the same image read at the first variant's offset
	EXPECT_EQ(look("ABCDEFG.TEX", 0), sizes{});
}

TEST_F(Lookup, MoreSizesThanTheListHolds)
{
	int count = 0;
	sizes got = look("MANY.TEX", 0, &count);
	EXPECT_EQ(count, 40);
	EXPECT_EQ(got, sizes(36, {1, 2}));
}

TEST_F(Lookup, PaletteFiles)
{
	// A short palette file replaces only the bytes it holds.
	EXPECT_EQ(look("Z7SHORT.TEX", 0).size(), 3u);
	EXPECT_EQ(bytes(palette_buffer, palette_buffer + 6), bytes({1, 2, 3, 4, 0xEE, 0xEE}));

	// A missing palette: its path as the lookup built it, and no sizes.
	testing::internal::CaptureStdout();
	EXPECT_EQ(look("Z79X.TEX", 0), sizes{});
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "file open error![" + src + "Z79X.PL]\n");

	src = dir.path + "/none/";
	testing::internal::CaptureStdout();
	EXPECT_EQ(look("KMAIN.TEX", 0), sizes{});
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "file open error![" + src + "K_KIHON.PL]\n");

	// A directory of that name is no palette.
	src = dir.path + "/";
	make_dir(src + "Z7DIR.PL");
	testing::internal::CaptureStdout();
	EXPECT_EQ(look("Z7DIR.TEX", 0), sizes{});
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "file open error![" + src + "Z7DIR.PL]\n");
}

TEST_F(Lookup, ShortCatalogueReadsAsZeros)
{
	// Entries past the end of a cut catalogue are zero and match nothing.
	memset(catalogue_image + main_offset_1 + entry_bytes, 0, catalogue_bytes - main_offset_1 - entry_bytes);
	EXPECT_EQ(look("ABCDEFG.TEX", 0), (sizes{{10, 11}}));
	EXPECT_EQ(look("AB.TEX", 0), sizes{});
}
