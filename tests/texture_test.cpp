// Textures end to end: each palette route, packed images and their names,
// short files and the failures, every bitmap decoded and compared.
#include <gtest/gtest.h>

#include "helpers.h"

// Runs the program over folders of textures and checks its printed lines, its exit status and the
// bitmaps it leaves in the output folder. A test fills a folder, either the sample tree or one
// begun with disc(), which must come first because it sets tex and writes the catalogue one level
// above it. It then runs the program once and hands each expected bitmap to expect_texture, with
// the indexes and palette the input was built from. Output is compared whole, so the order in
// which files are visited matters too.
struct Textures : installed {
	std::string tex;
	// A disc with the given catalogue entries and an empty TEX folder.
	void disc(const std::vector<cat_entry> &main_table, const std::vector<cat_entry> &extra = {})
	{
		make_dir(t / "disc");
		write_file(t / "disc/00QZT1.BIN", make_catalogue(1, main_table, extra));
		tex = t / "disc/tex/";
		make_dir(tex);
	}
	// The bitmap's pixels are palette entries of the w x h indexes that start
	// at offset in idx (index 0 past its end).
	void expect_texture(const std::string &bmp, int w, int h, const bytes &idx, size_t offset,
	                    const bytes &palette)
	{
		bytes file = read_bytes(out + bmp);
		// The outer % 4 turns 4 into 0 for widths that are already a multiple of 4; a width of 1
		// gets 3 bytes.
		size_t pad = (4 - w % 4) % 4;
		// 1078 is 54 bytes of headers and 256 colour table entries of 4 bytes. A failed ASSERT
		// leaves only this function, so the calling test goes on to its next bitmap.
		ASSERT_EQ(file.size(), 1078 + (w + pad) * h) << bmp;
		decoded_image img = decode(out + bmp);
		ASSERT_EQ(img.width, w) << bmp;
		ASSERT_EQ(img.height, h) << bmp;
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++) {
				size_t at = offset + size_t(y) * w + x;
				unsigned want = palette_rgb(palette, at < idx.size() ? idx[at] : 0);
				if (img.pixel(x, y) != want)
					FAIL() << bmp << " at " << x << "," << y;
			}
	}
};

TEST_F(Textures, SampleTreeEveryRoute)
{
	write_sample_tree(t.path);
	std::string dir = t.path + "/TEX/";
	run_result r = run(exe, {dir + "*.TEX"});
	EXPECT_EQ(r.status, 0);
	std::string want;
	// In the order the program visits them, by upper-cased name, as the output is compared as one
	// string.
	for (const char *n : {"BG01", "ELEVEN", "EXTRA1", "KEXTRA", "KFACE", "MULTI", "OP01", "QQQ", "XYZ_A00",
	                      "XYZ_AB1", "YSIGN", "Z5ABC0", "Z5ABC1", "Z71A", "Z73A", "ZB01"}) {
		want += dir + n + ".TEX\n";
		if (std::string(n) == "QQQ")
			want += "not found!<QQQ.TEX>\n";
	}
	EXPECT_EQ(r.out, want);

	bytes rainbow = make_palette(2);
	expect_texture("XYZ_A00.BMP", 64, 32, make_indexes(64, 32, 0), 0, rainbow);  // its own palette
	expect_texture("XYZ_AB1.BMP", 64, 32, make_indexes(64, 32, 1), 0, rainbow);  // its companion's
	bytes multi = make_images(32, 32, 3, 2);
	for (int k = 0; k < 3; k++)
		expect_texture("MULTI" + std::to_string(k) + ".BMP", 32, 32, multi, 1024u * k, make_palette(0));
	// The fourth image has a size of its own, so its indexes are compared with a separate pattern
	// from offset 0.
	expect_texture("MULTI3.BMP", 16, 16, make_indexes(16, 16, 3), 0, make_palette(0));
	expect_texture("KFACE.BMP", 48, 48, make_indexes(48, 48, 4), 0, make_palette(1));
	expect_texture("YSIGN.BMP", 40, 20, make_indexes(40, 20, 5), 0, make_palette(3));
	// Eleven images take the suffixes past the digits: the last, k = 10, is ELEVENA, at byte 640.
	bytes eleven = make_images(8, 8, 11, 6);
	for (int k = 0; k < 11; k++)
		expect_texture(std::string("ELEVEN") + "0123456789A"[k] + ".BMP", 8, 8, eleven, 64u * k, rainbow);
	expect_texture("EXTRA1.BMP", 24, 24, make_indexes(24, 24, 7), 0, make_palette(0));
	expect_texture("KEXTRA.BMP", 16, 16, make_indexes(16, 16, 8), 0, rainbow);
	expect_texture("Z73A.BMP", 64, 864, make_indexes(64, 864, 9), 0, rainbow);
	for (int k = 0; k < 3; k++)
		expect_texture("Z71A" + std::to_string(k) + ".BMP", 320, 224, make_images(320, 224, 3, 10),
		               320u * 224 * k, make_palette(1));
	expect_texture("Z5ABC0.BMP", 184, 224, make_indexes(184, 224, 11), 0, make_palette(0));
	// Six images in two sizes under one stem: suffixes 0 to 2 are 120 x 64, 3 to 5 are 112 x 96,
	// and k restarts in the second group's own data.
	for (int k = 0; k < 3; k++) {
		expect_texture("Z5ABC1" + std::to_string(k) + ".BMP", 120, 64, make_images(120, 64, 3, 12),
		               120u * 64 * k, rainbow);
		expect_texture("Z5ABC1" + std::to_string(k + 3) + ".BMP", 112, 96, make_images(112, 96, 3, 13),
		               112u * 96 * k, rainbow);
	}
	expect_texture("ZB01.BMP", 16, 236, make_indexes(16, 236, 14), 0, make_palette(1));
	expect_texture("BG01.BMP", 320, 224, make_indexes(320, 224, 15), 0, make_palette(3));
	expect_texture("OP01.BMP", 240, 168, make_indexes(240, 168, 16), 0, rainbow);
	EXPECT_FALSE(exists(out + "QQQ.BMP"));
	// Packed images differ from one another, so that a misplaced one shows.
	for (std::string stem : {"MULTI", "ELEVEN", "Z5ABC1", "Z71A"}) {
		std::vector<std::vector<unsigned char>> seen;
		for (char k : std::string("0123456789A"))
			if (exists(out + stem + k + ".BMP"))
				seen.push_back(decode(out + stem + k + ".BMP").rgb);
		for (size_t i = 0; i < seen.size(); i++)
			for (size_t j = 0; j < i; j++)
				EXPECT_NE(seen[i], seen[j]) << stem << ": images " << j << " and " << i << " look the same";
	}
}

TEST_F(Textures, CompanionFoundInItsOwnDirectoryAnyCase)
{
	// A catalogue name is the first seven characters of the file name, dot included: ABC_XB1 for
	// abc_xb1.tex, ZZZ.TEX in full.
	disc({{"ABC_XB1", 8, 4, 0}, {"QRS_XB1", 8, 4, 0}, {"ZZZ.TEX", 2, 2, 0}});
	std::string dir = t / "disc/my_tex/";  // a '_' in the directory does not move the cut
	make_dir(dir);
	write_file(dir + "abc_a00.tex", make_palette(1));
	// Just the 32 indexes, with no palette, so the right colours can only come from abc_a00.tex.
	write_file(dir + "abc_xb1.tex", make_indexes(8, 4, 1));
	write_file(dir + "qrs_xb1.tex", make_indexes(8, 4, 2));
	write_file(dir + "zzz.tex", join(make_palette(3), bytes{1, 2, 3, 4}));
	run_result r = run(exe, {dir + "*_XB1.TEX"});
	EXPECT_EQ(r.status, 0);
	// A missing companion costs only its own texture: the status stays 0. The path on the first
	// line keeps the case on disk, while the companion's name is built in capitals.
	EXPECT_EQ(r.out, dir + "abc_xb1.tex\n" + dir + "qrs_xb1.tex\nfile open error![" + dir + "QRS_A00.TEX]\n");
	expect_texture("ABC_XB1.BMP", 8, 4, make_indexes(8, 4, 1), 0, make_palette(1));
	EXPECT_FALSE(exists(out + "QRS_XB1.BMP"));
}

TEST_F(Textures, ShortFilesAreCompletedWithIndexZero)
{
	disc({{"SHORT.T", 16, 16, 2}, {"TINY.TE", 4, 4, 0}});
	bytes pal = make_palette(2);
	// 100 index bytes where two images of 256 are due: SHORT0 runs out after 100, and SHORT1 would
	// start at 256, past the end.
	write_file(tex + "SHORT.TEX", join(pal, make_indexes(10, 10, 3)));
	bytes tiny = {0x00, 0x1F, 0x7C, 0x00, 0x03};  // fewer bytes than a palette
	write_file(tex + "TINY.TEX", tiny);
	run_result r = run(exe, {tex + "*.TEX"});
	EXPECT_EQ(r.status, 0);
	expect_texture("SHORT0.BMP", 16, 16, make_indexes(10, 10, 3), 0, pal);
	expect_texture("SHORT1.BMP", 16, 16, bytes{}, 0, pal);
	// The palette takes the bytes there are; the rest keeps what it held.
	bytes tiny_pal = pal;
	// SHORT.TEX is visited first, so its palette is the one still held. The 5 bytes replace
	// entries 0 and 1 and the high byte of entry 2.
	std::copy(tiny.begin(), tiny.end(), tiny_pal.begin());
	expect_texture("TINY.BMP", 4, 4, bytes{}, 0, tiny_pal);
}

TEST_F(Textures, TooManyImagesAndMissingSharedPalette)
{
	// 40 images are more than the 36 suffixes, 0 to 9 and A to Z.
	disc({{"MANY.TE", 1, 1, 40}, {"KMAIN.T", 2, 2, 0}});
	write_file(tex + "MANY.TEX", join(make_palette(0), make_indexes(1, 40, 0)));
	write_file(tex + "KMAIN.TEX", bytes(4, 1));
	run_result r = run(exe, {tex + "*.TEX"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, tex + "KMAIN.TEX\nfile open error![" + tex + "K_KIHON.PL]\nnot found!<KMAIN.TEX>\n" + tex +
	                     "MANY.TEX\ntoo many images!<MANY.TEX>\n");
	std::vector<std::string> names;
	for (int k = 0; k < 36; k++)
		names.push_back(std::string("MANY") + "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[k] + ".BMP");
	// The program itself lies in the output folder; its lower-case name sorts after the capitals.
	names.push_back("qzt2bmp");
	EXPECT_EQ(list_dir(out), names);
	expect_texture("MANYZ.BMP", 1, 1, make_indexes(1, 40, 0), 35, make_palette(0));
}

TEST_F(Textures, BitmapThatCannotBeCreatedEndsTheRun)
{
	disc({{"A.TEX", 2, 2, 2}, {"B.TEX", 2, 2, 0}});
	// 512 bytes of palette and 8 of indexes, exactly A's two 2 x 2 images.
	write_file(tex + "A.TEX", bytes(520, 1));
	write_file(tex + "B.TEX", bytes(520, 1));
	// A folder under the second image's name makes creating that file fail, whatever rights the
	// test runs with.
	make_dir(out + "A1.BMP");
	run_result r = run(exe, {tex + "*.TEX"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, tex + "A.TEX\nfile create errror.[" + out + "A1.BMP]\n");
	// A0.BMP, written before the failure, stays; A1.BMP is the folder made above, and B.TEX is
	// never reached.
	EXPECT_EQ(list_dir(out), (std::vector<std::string>{"A0.BMP", "A1.BMP", "qzt2bmp"}));
}
