// Inputs and conditions nothing validates: broken catalogues, textures of
// any length, huge sizes, odd names, files that vanish, many files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "helpers.h"

struct Faults : installed {
	std::string dir;
	void SetUp() override
	{
		installed::SetUp();
		dir = t / "disc/";
		make_dir(dir);
	}
	run_result go(const std::string &arg) { return run(exe, {arg}); }
};

TEST_F(Faults, BrokenCatalogues)
{
	write_file(dir + "ABCDEFG.TEX", bytes(600, 7));
	std::string ff_name = std::string(7, '\xFF') + ".TEX";
	write_file(dir + ff_name, bytes(600, 7));
	bytes full = make_catalogue(1, {{"ABCDEFG", 4, 4, 0}}, {});
	struct {
		bytes cat;
		std::string file, lines;
		std::vector<std::string> bitmaps;
	} cases[] = {
		{bytes{}, "ABCDEFG.TEX", "not found!<ABCDEFG.TEX>\n", {}},
		{bytes{1}, "ABCDEFG.TEX", "not found!<ABCDEFG.TEX>\n", {}},
		{bytes(full.begin(), full.begin() + 254504 + 26), "ABCDEFG.TEX", "", {"ABCDEFG.BMP"}},
		{bytes(full.begin(), full.begin() + 254504 + 14), "ABCDEFG.TEX", "not found!<ABCDEFG.TEX>\n", {}},
		// Every entry of both tables matches a name of seven 0xFF bytes:
		// 535 x 255 sizes of 0 x 0 (a width of -1 counts as 0).
		{bytes(319508, 0xFF), ff_name, "too many images!<" + ff_name + ">\n", {}},
	};
	for (auto &c : cases) {
		write_file(dir + "00QZT1.BIN", c.cat);
		for (const std::string &n : list_dir(out))
			if (n != "qzt2bmp")
				unlink((out + n).c_str());
		run_result r = go(dir + c.file);
		EXPECT_EQ(r.status, 0) << c.cat.size();
		EXPECT_EQ(r.out, dir + c.file + "\n" + c.lines) << c.cat.size();
		if (c.cat.size() == 319508) {
			EXPECT_EQ(list_dir(out).size(), 37u);  // 36 images and the program
			EXPECT_EQ(read_bytes(out + std::string(7, '\xFF') + "Z.BMP").size(), 1078u);
		} else {
			c.bitmaps.push_back("qzt2bmp");
			EXPECT_EQ(list_dir(out), c.bitmaps) << c.cat.size();
		}
	}
}

TEST_F(Faults, TexturesOfAnyLengthAndHugeSizes)
{
	write_file(dir + "00QZT1.BIN", make_catalogue(1, {{"EMPTY.T", 2, 2, 0}, {"HUGE.TE", 32767, 32767, 0}}, {}));
	write_file(dir + "EMPTY.TEX", bytes{});
	write_file(dir + "OP511.TEX", bytes(511, 9));
	write_file(dir + "HUGE.TEX", join(make_palette(2), bytes(1000, 5)));
	run_result r = go(dir + "*.TEX");
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, dir + "EMPTY.TEX\n" + dir + "HUGE.TEX\n" + dir + "OP511.TEX\n");
	EXPECT_EQ(read_bytes(out + "EMPTY.BMP").size(), 1078u + 2 * 4);
	decoded_image op = decode(out + "OP511.BMP");  // 8 x 32 of index 0, its palette the 511 bytes
	EXPECT_EQ(op.width, 8);
	EXPECT_EQ(op.pixel(7, 31), rgb_of(0x0909));
	// 32767 x 32767 is written row by row, never held whole.
	struct stat st;
	ASSERT_EQ(stat((out + "HUGE.BMP").c_str(), &st), 0);
	EXPECT_EQ(size_t(st.st_size), 1078u + 32768u * 32767u);
	if (!sanitized) {
		EXPECT_LT(r.peak_kb, 16 * 1024);
	}
	unlink((out + "HUGE.BMP").c_str());
}

TEST_F(Faults, NamesAtTheEdges)
{
	write_file(t / "00QZT1.BIN", make_catalogue(1, {}, {}));  // found above the disc
	bytes bg = make_background(1, checkerboard);
	std::string long_name = std::string(200, 'n');
	for (const std::string &n : {std::string("NODOT"), std::string("DOTLAST."), std::string("a.b.c.bg"),
	                             std::string("x.bg.bg"), std::string("\xC3\xA9t\xC3\xA9.bg"), long_name + ".bg"})
		write_file(dir + n, bg);
	run_result r = go(dir + "*");
	EXPECT_EQ(r.status, 0);
	std::string refused = "This file cannot convert!\n";
	EXPECT_EQ(r.out, dir + "a.b.c.bg\n" + refused + dir + "DOTLAST.\n" + refused + dir + long_name + ".bg\n" + dir +
	                     "NODOT\n" + refused + dir + "x.bg.bg\n" + dir + "\xC3\xA9t\xC3\xA9.bg\n");
	EXPECT_EQ(list_dir(out), (std::vector<std::string>{std::string(200, 'N') + ".BMP", "X.BMP", "qzt2bmp",
	                                                   "\xC3\xA9T\xC3\xA9.BMP"}));
}

TEST_F(Faults, InputThatCannotBeOpenedOrReadEndsTheRun)
{
	write_file(dir + "00QZT1.BIN", make_catalogue(1, {}, {}));
	write_file(dir + "N.BG", make_background(1, checkerboard));
	const char *sysfs = "/sys/kernel/uevent_seqnum";
	struct {
		std::string target, message;
	} cases[] = {
		{dir + "GONE.BG", "file open error!"},  // listed, gone before it is opened
		{sysfs, "file read error!"},            // says it holds 4096 bytes, reads as a few
	};
	for (auto &c : cases) {
		if (c.target == sysfs && !exists(sysfs)) {
			printf("no %s: read error not tried\n", sysfs);
			continue;
		}
		unlink((dir + "A.BG").c_str());
		symlink(c.target.c_str(), (dir + "A.BG").c_str());
		run_result r = go(dir + "*.BG");
		EXPECT_EQ(r.status, 1) << c.message;
		EXPECT_EQ(r.out, dir + "A.BG\n" + c.message + "[" + dir + "A.BG]\n");
		EXPECT_FALSE(exists(out + "N.BMP")) << c.message;
	}
}

TEST_F(Faults, SoakPeakMemoryDoesNotGrowWithFiles)
{
	write_file(dir + "00QZT1.BIN", make_catalogue(1, {}, {}));
	bytes bg = make_background(2, gradient);
	long peak[2];
	int counts[2] = {2000, 20000};
	for (int i = 0, made = 0; i < 2; i++) {
		for (; made < counts[i]; made++)
			write_file(dir + "S" + std::to_string(made) + ".BG", bg);
		for (const std::string &n : list_dir(out))
			if (n != "qzt2bmp")
				unlink((out + n).c_str());
		run_result r = go(dir + "S*.BG");
		ASSERT_EQ(r.status, 0);
		EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), counts[i]);
		EXPECT_EQ(list_dir(out).size(), size_t(counts[i]) + 1);
		peak[i] = r.peak_kb;
		printf("%d files: peak %ld kB\n", counts[i], r.peak_kb);
	}
	// Only the list of names grows: a few bytes a file. (A sanitizer's
	// quarantine of freed memory makes the figures meaningless there.)
	if (sanitized)
		return;
	EXPECT_LT(peak[1] - peak[0], 2 * 1024) << peak[0] << " kB, then " << peak[1] << " kB";
	EXPECT_LT(peak[1], 8 * 1024);
}
