// How the program is called on Linux: every argument in turn, folders,
// help and version, where the bitmaps go, names that two inputs share, and
// zenity's dialogs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "helpers.h"

struct Usage : installed {
	std::string disc;
	void SetUp() override
	{
		installed::SetUp();
		disc = t / "disc/";
		make_dir(disc);
		write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"A.TEX", 2, 2, 0}, {"AB.TEX", 2, 1, 2}, {"AB1.TEX", 1, 1, 0}}, {}));
	}
	std::vector<std::string> bitmaps(const std::string &dir)
	{
		std::vector<std::string> names;
		for (const std::string &n : list_dir(dir))
			if (n.size() > 4 && n.compare(n.size() - 4, 4, ".BMP") == 0)
				names.push_back(n);
		return names;
	}
};

TEST_F(Usage, EveryArgumentInTurnWithItsOwnCatalogue)
{
	// A second disc whose catalogue is of the second variant.
	std::string other = t / "other/";
	make_dir(other);
	write_file(other + "00QZT2.BIN", make_catalogue(2, {{"A.TEX", 4, 1, 0}}, {}));
	for (const std::string &d : {disc, other})
		write_file(d + "A.TEX", join(make_palette(1), bytes(4, 1)));
	write_file(disc + "SKY.BG", make_background(2, checkerboard));
	std::string nowhere = t / "no-catalogue/";
	make_dir(nowhere);
	write_file(nowhere + "N.BG", make_background(1, checkerboard));

	run_result r = run(exe, {disc + "A.TEX", disc + "*.BG", other + "A.TEX", nowhere + "N.BG", disc + "A.TEX"});
	EXPECT_EQ(r.status, 1);  // the first fatal failure ends the run
	EXPECT_EQ(r.out, disc + "A.TEX\n" + disc + "SKY.BG\n" + other + "A.TEX\nbitmap written twice![" + out +
	                     "A.BMP]\nfile open error![/00QZT2.BIN]\n");
	EXPECT_EQ(decode(out + "A.BMP").width, 4);  // from the second disc's catalogue
	EXPECT_EQ(bitmaps(out), (std::vector<std::string>{"A.BMP", "SKY.BMP"}));
}

TEST_F(Usage, AFolderStandsForEveryFileInIt)
{
	std::string bg = disc + "BG/";
	make_dir(bg);
	write_file(bg + "ONE.BG", make_background(1, checkerboard));
	write_file(bg + "two.bg", make_background(2, checkerboard));
	make_dir(bg + "SUB");
	for (const std::string &arg : {disc + "BG", disc + "BG/"}) {
		run_result r = run(exe, {arg});
		EXPECT_EQ(r.status, 0) << arg;
		EXPECT_EQ(r.out, bg + "ONE.BG\n" + bg + "two.bg\n") << arg;
	}
	EXPECT_EQ(bitmaps(out), (std::vector<std::string>{"ONE.BMP", "TWO.BMP"}));
}

TEST_F(Usage, HelpAndVersion)
{
	std::string version = "qzt2bmp " QZT_VERSION "\n";
	struct {
		std::vector<std::string> args;
		bool help;
	} cases[] = {
		{{"-h"}, true}, {{"--help"}, true}, {{"--version"}, false}, {{disc + "A.TEX", "--version"}, false},
	};
	for (auto &c : cases) {
		run_result r = run(exe, c.args);
		EXPECT_EQ(r.status, 0) << c.args[0];
		if (c.help) {
			EXPECT_EQ(r.out.compare(0, 15, "usage: qzt2bmp "), 0) << r.out;
			EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 12) << r.out;
		} else {
			EXPECT_EQ(r.out, version);
		}
	}
	EXPECT_EQ(bitmaps(out), std::vector<std::string>{});  // nothing converted
}

TEST_F(Usage, StartedThroughPathItWritesWhereItsUserIs)
{
	write_file(disc + "SKY.BG", make_background(2, checkerboard));
	std::string work = t / "work/";
	make_dir(work);
	run_opts by_path, by_name;
	by_path.argv0 = "qzt2bmp";  // as a shell starts a program found in PATH
	by_path.cwd = work;
	by_name.argv0 = "./qzt2bmp";
	by_name.cwd = out;
	EXPECT_EQ(run(exe, {disc + "SKY.BG"}, by_path).out, disc + "SKY.BG\n");
	EXPECT_EQ(bitmaps(work), std::vector<std::string>{"SKY.BMP"});
	EXPECT_EQ(bitmaps(out), std::vector<std::string>{});
	EXPECT_EQ(run(exe, {disc + "SKY.BG"}, by_name).out, disc + "SKY.BG\n");
	EXPECT_EQ(bitmaps(out), std::vector<std::string>{"SKY.BMP"});
}

TEST_F(Usage, BitmapsWrittenTwiceAreReported)
{
	write_file(disc + "00QZT1.BIN",
	           make_catalogue(1, {{"TITLE.T", 2, 2, 0}, {"AB.TEX", 2, 1, 2}, {"AB1.TEX", 1, 1, 0}}, {}));
	write_file(disc + "TITLE.BG", make_background(2, checkerboard));
	write_file(disc + "TITLE.TEX", join(make_palette(1), bytes(4, 1)));
	write_file(disc + "AB.TEX", join(make_palette(1), bytes(4, 1)));
	write_file(disc + "AB1.TEX", join(make_palette(1), bytes(1, 1)));
	write_file(disc + "lower.bg", make_background(1, checkerboard));
	write_file(disc + "LOWER.BG", make_background(3, checkerboard));
	run_result r = run(exe, {disc + "*"});
	EXPECT_EQ(r.status, 0);
	auto twice = [&](const std::string &bmp) { return "bitmap written twice![" + out + bmp + "]\n"; };
	EXPECT_EQ(r.out, disc + "00QZT1.BIN\nThis file cannot convert!\n" + disc + "AB.TEX\n" + disc + "AB1.TEX\n" +
	                     twice("AB1.BMP") + disc + "LOWER.BG\n" + disc + "lower.bg\n" + twice("LOWER.BMP") + disc +
	                     "TITLE.BG\n" + disc + "TITLE.TEX\n" + twice("TITLE.BMP"));
	// The later one is kept.
	EXPECT_EQ(decode(out + "AB1.BMP").width, 1);
	EXPECT_EQ(decode(out + "LOWER.BMP").width, 1);
	EXPECT_EQ(read_bytes(out + "TITLE.BMP").size(), 1078u + 8);
}

TEST_F(Usage, ZenityDialogsMatchAnyCaseAndShowTheResult)
{
	write_file(disc + "Sky03.Bg", make_background(2, checkerboard));
	std::string stub = t / "stub/", log = t / "args", shown = t / "shown";
	make_dir(stub);
	// Writes each argument on a line of its own; picks the file, or keeps
	// what it is given to show.
	std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >>" + log +
	                     "\ncase \"$1\" in\n--file-selection) echo '" + disc + "Sky03.Bg';;\n--text-info) cat >" +
	                     shown + ";;\nesac\n";
	write_file(stub + "zenity", bytes(script.begin(), script.end()));
	chmod((stub + "zenity").c_str(), 0755);
	run_opts o;
	// A display that cannot exist: only the stub is ever asked.
	o.env = {"DISPLAY=" + t / "no-display", "PATH=" + stub + ":/usr/bin:/bin"};
	o.cwd = disc;
	run_result r = run(exe, {}, o);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, disc + "Sky03.Bg\n");
	bytes args = read_bytes(log);
	EXPECT_EQ(std::string(args.begin(), args.end()),
	          "--file-selection\n--title=qzt2bmp\n--file-filter=BG and TEX files | *.[Bb][Gg] *.[Tt][Ee][Xx]\n"
	          "--file-filter=All files | *\n--filename=" +
	              disc +
	              "\n"
	              "--text-info\n--title=qzt2bmp: result\n--width=640\n--height=400\n");
	// Standard output is no terminal here: the lines are shown in a window too.
	EXPECT_EQ(read_bytes(shown), bytes(r.out.begin(), r.out.end()));
	EXPECT_EQ(decode(out + "SKY03.BMP").width, 2);
}
