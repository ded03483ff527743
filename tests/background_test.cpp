// The built program end to end on generated discs: the walk, the catalogue
// search, backgrounds, and every failure of the run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "helpers.h"

struct Disc : installed {
	std::string disc;
	void SetUp() override
	{
		installed::SetUp();
		disc = t / "disc";
		make_dir(disc);
		make_dir(disc + "/BG");
		write_file(disc + "/00QZT1.BIN", make_catalogue(1, {}, {}));
	}
	run_result go(const std::string &arg, const run_opts &o = {}) { return run(exe, {arg}, o); }
	// Every pixel of a background bitmap against the picture it was made from.
	void expect_background(const std::string &bmp, int width, picture *pick)
	{
		decoded_image img = decode(bmp);
		ASSERT_EQ(img.width, width) << bmp;
		ASSERT_EQ(img.height, 224) << bmp;
		for (int y = 0; y < 224; y++)
			for (int x = 0; x < width; x++)
				if (img.pixel(x, y) != rgb_of(pick(x, y, width) & 0x7FFF))
					FAIL() << bmp << " at " << x << "," << y;
	}
};

static unsigned white(int, int, int) { return 0x7FFF; }

TEST_F(Disc, PatternConvertsEveryBackgroundInOrder)
{
	std::string bg = disc + "/BG/";
	write_file(bg + "sky01.bg", make_background(320, gradient));
	write_file(bg + "BARS.BG", make_background(320, colour_bars));
	bytes check = make_background(256, checkerboard);
	check.resize(check.size() + 140, 0xAA);  // a remainder is ignored
	write_file(bg + "Check.Bg", check);
	write_file(bg + "WIDE.BG", make_background(640, gradient));
	write_file(bg + "TINY5.BG", make_background(5, white));
	write_file(bg + "SHORT.BG", bytes(447, 0xFF));
	write_file(bg + "NOTES.TXT", bytes{1});
	write_file(bg + "A.B.BG", make_background(1, white));
	write_file(bg + "NODOT", bytes{1});
	make_dir(bg + "DIR.BG");  // matches, and is passed over without a line

	run_result r = go(bg + "*");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, bg + "A.B.BG\nThis file cannot convert!\n" + bg + "BARS.BG\n" + bg + "Check.Bg\n" + bg +
	                     "NODOT\nThis file cannot convert!\n" + bg + "NOTES.TXT\nThis file cannot convert!\n" +
	                     bg + "SHORT.BG\n" + bg + "sky01.bg\n" + bg + "TINY5.BG\n" + bg + "WIDE.BG\n");
	EXPECT_EQ(list_dir(out), (std::vector<std::string>{"BARS.BMP", "CHECK.BMP", "SHORT.BMP", "SKY01.BMP",
	                                                   "TINY5.BMP", "WIDE.BMP", "qzt2bmp"}));
	expect_background(out + "SKY01.BMP", 320, gradient);
	expect_background(out + "BARS.BMP", 320, colour_bars);
	expect_background(out + "CHECK.BMP", 256, checkerboard);
	expect_background(out + "WIDE.BMP", 640, gradient);
	expect_background(out + "TINY5.BMP", 5, white);
	EXPECT_EQ(read_bytes(out + "SKY01.BMP").size(), 3u * 320 * 224 + 54);
	EXPECT_EQ(read_bytes(out + "TINY5.BMP").size(), 16u * 224 + 54);
	EXPECT_EQ(read_bytes(out + "SHORT.BMP").size(), 54u);  // width 0: headers only
}

TEST_F(Disc, SampleGradientsSpanTheirWidth)
{
	make_dir(t / "samples");
	write_sample_tree(t / "samples");
	ASSERT_EQ(run(exe, {t / "samples/BG/*.BG"}).status, 0);
	for (auto [bmp, width] : {std::pair{"SKY01.BMP", 320}, std::pair{"WIDE.BMP", 640}}) {
		decoded_image img = decode(out + bmp);
		ASSERT_EQ(img.width, width);
		EXPECT_EQ(img.pixel(0, 0) >> 16, 0u) << bmp;
		EXPECT_EQ(img.pixel(width - 1, 0) >> 16, 0xF8u) << bmp << ": red across the whole width";
	}
}

TEST_F(Disc, SingleFilesAndRelativePaths)
{
	make_dir(disc + "/MY.DIR");
	write_file(disc + "/MY.DIR/sky01.bg", make_background(320, gradient));
	// A '.' in a directory name does not move the cut; the name's case on
	// the command line does not matter when no file has it exactly.
	run_opts in_disc;
	in_disc.cwd = disc;
	run_result r = run(exe, {"MY.DIR/SKY01.BG"}, in_disc);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "MY.DIR/sky01.bg\n");
	expect_background(out + "SKY01.BMP", 320, gradient);

	// A bitmap already there is replaced.
	write_file(disc + "/MY.DIR/sky01.bg", make_background(320, checkerboard));
	EXPECT_EQ(go(disc + "/MY.DIR/sky01.bg").status, 0);
	expect_background(out + "SKY01.BMP", 320, checkerboard);
}

TEST_F(Disc, LongPaths)
{
	std::string dir = disc;
	for (int i = 0; i < 12; i++) {
		dir += "/" + std::string(30, char('a' + i));
		make_dir(dir);
	}
	std::string name = std::string(200, 'L') + ".BG";
	write_file(dir + "/" + name, make_background(2, white));
	run_result r = go(dir + "/*.bg");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, dir + "/" + name + "\n");
	expect_background(out + "" + std::string(200, 'L') + ".BMP", 2, white);
}

TEST_F(Disc, CatalogueSearch)
{
	// Found in the nearest directory up that holds one, whatever its case.
	unlink((disc + "/00QZT1.BIN").c_str());
	std::string deep = disc + "/A/B";
	make_dir(disc + "/A");
	make_dir(deep);
	write_file(deep + "/X.BG", make_background(1, white));
	write_file(disc + "/A/00qzt2.bin", bytes{});
	write_file(disc + "/00QZT1.BIN", bytes{});
	EXPECT_EQ(go(deep + "/X.BG").out, deep + "/X.BG\n");
	unlink((out + "X.BMP").c_str());

	// None anywhere: the run stops before its first file.
	unlink((disc + "/A/00qzt2.bin").c_str());
	unlink((disc + "/00QZT1.BIN").c_str());
	run_result r = go(deep + "/X.BG");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "file open error![/00QZT2.BIN]\n");
	EXPECT_EQ(r.err, "qzt2bmp: no 00QZT1.BIN or 00QZT2.BIN in " + deep + " or any folder above it\n");
	EXPECT_FALSE(exists(out + "X.BMP"));

	// Nothing matched needs no catalogue, and is no success.
	for (int cat = 0; cat < 2; cat++) {
		if (cat)
			write_file(disc + "/00QZT2.BIN", bytes(10, 0));
		r = go(deep + "/*.NONE");
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "no file matches![" + deep + "/*.NONE]\n");
		EXPECT_EQ(r.err, "");
	}
}

TEST_F(Disc, BitmapThatCannotBeCreatedEndsTheRun)
{
	std::string bg = disc + "/BG/";
	write_file(bg + "A.BG", make_background(1, white));
	write_file(bg + "B.BG", make_background(1, white));
	make_dir(out + "A.BMP");  // in the way of the bitmap
	run_result r = go(bg + "*.BG");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, bg + "A.BG\nfile create error![" + out + "A.BMP]\n");
	EXPECT_EQ(list_dir(out), (std::vector<std::string>{"A.BMP", "qzt2bmp"}));
}

TEST_F(Disc, FullDiskLeavesTheOlderBitmapIntact)
{
	std::string bg = disc + "/BG/";
	write_file(bg + "SKY01.BG", make_background(320, gradient));
	bytes older = {'B', 'M', 'o', 'l', 'd'};
	write_file(out + "SKY01.BMP", older);
	run_opts o;
	o.fsize_limit = 100000;  // the bitmap needs 215,094 bytes
	run_result r = go(bg + "SKY01.BG", o);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, bg + "SKY01.BG\nfile write error![" + out + "SKY01.BMP]\n");
	EXPECT_EQ(read_bytes(out + "SKY01.BMP"), older);
	EXPECT_EQ(list_dir(out), (std::vector<std::string>{"SKY01.BMP", "qzt2bmp"}));
}

TEST_F(Disc, Picker)
{
	std::string bg = disc + "/BG/";
	write_file(bg + "SKY01.BG", make_background(320, gradient));

	// No display and no terminal: one line on how to name a file.
	run_opts none;
	none.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
	run_result r = run(exe, {}, none);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "qzt2bmp: no file given, and no dialog or terminal to ask for one; run qzt2bmp FILE or "
	                 "qzt2bmp 'PATTERN'\n");

	// A display with zenity: its choice is converted; its cancel ends the run.
	std::string stub = t / "stub";
	make_dir(stub);
	std::string zenity = stub + "/zenity";
	for (auto [script, status, lines] : {std::tuple{"#!/bin/sh\necho '" + bg + "SKY01.BG'\n", 0, bg + "SKY01.BG\n"},
	                                     std::tuple{std::string("#!/bin/sh\nexit 1\n"), 1, std::string()}}) {
		write_file(zenity, bytes(script.begin(), script.end()));
		chmod(zenity.c_str(), 0755);
		run_opts o;
		o.env = {"DISPLAY=" + t / "no-display", "PATH=" + stub + ":/usr/bin:/bin"};
		r = run(exe, {}, o);
		EXPECT_EQ(r.status, status);
		EXPECT_EQ(r.out, lines);
	}
	expect_background(out + "SKY01.BMP", 320, gradient);
}
