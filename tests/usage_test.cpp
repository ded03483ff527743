// How the program is called on Linux: every argument in turn, folders,
// help and version, where the bitmaps go, names that two inputs share, and
// zenity's dialogs.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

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
	EXPECT_EQ(r.err, "qzt2bmp: no 00QZT1.BIN or 00QZT2.BIN in " + nowhere.substr(0, nowhere.size() - 1) +
	                     " or any folder above it\n");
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
		{{"-h"}, true},
		{{"--help"}, true},
		{{"-rh"}, true},
		{{"--help", "-x", "--output"}, true},  // answered before what follows
		{{"-hx"}, true},
		{{"--version"}, false},
		{{disc + "A.TEX", "--version"}, false},
	};
	for (auto &c : cases) {
		run_result r = run(exe, c.args);
		EXPECT_EQ(r.status, 0) << c.args[0];
		if (c.help) {
			EXPECT_EQ(r.out.compare(0, 56, "Usage: qzt2bmp [OPTION]... [FILE | PATTERN | FOLDER]...\n"), 0) << r.out;
			for (const char *line : {"\n  -o, --output=DIR      write the bitmaps into DIR, made when missing\n",
			                         "\n  -r, --recursive       ", "\n  -h, --help            ",
			                         "\n      --version         ", "\nExit status: 0 ", "'TEX/*.TEX'"})
				EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
			EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 24) << r.out;
		} else {
			EXPECT_EQ(r.out, version);
		}
	}
	EXPECT_EQ(bitmaps(out), std::vector<std::string>{});  // nothing converted
	// Both helps fit a terminal of 80 columns and 24 rows, the prompt's row
	// left over; an option of no effect in a program is left out of its help.
	for (const std::string &program : {exe, install_rebuild(t)}) {
		run_result r = run(program, {"--help"});
		EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 24) << r.out;
		std::istringstream lines(r.out);
		for (std::string line; std::getline(lines, line);)
			EXPECT_LE(line.size(), 80u) << line;
		EXPECT_EQ(r.out.find("no effect"), std::string::npos) << r.out;
	}
}

// What is not understood stops the run before anything is read or written,
// wherever it stands among the inputs.
// --wait, as a command file that starts the program asks: the run names
// its folder and waits for an Enter typed after the prompt; with input
// that is no terminal it ends at once.
TEST_F(Usage, WaitIsForSomeoneAtATerminal)
{
	write_file(disc + "SKY.BG", make_background(2, checkerboard));
	std::string work = t / "work/", done = disc + "SKY.BG\nwork folder![" + work +
	                                      "]: 1 bitmap and 0 palette files written, 0 edited files kept\n";
	run_result r = run(exe, {"--wait", "-o", work, disc + "SKY.BG"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, done);

	run_opts typing;
	typing.tty_stdin = true;
	typing.timeout = 20;
	child c = start(exe, {"--wait", "-o", work, disc + "SKY.BG"}, typing);
	std::string seen, prompt = "output folder![" + work + "]\nPress Enter to close.\n";
	for (int i = 0; i < 100 && seen.find(prompt) == std::string::npos; i++) {
		struct pollfd p = {c.out, POLLIN, 0};
		char buf[512];
		ssize_t n = poll(&p, 1, 100) > 0 ? read(c.out, buf, sizeof buf) : 0;
		if (n > 0)
			seen.append(buf, size_t(n));
	}
	EXPECT_EQ(seen, done + prompt);
	usleep(300 * 1000);
	EXPECT_EQ(waitpid(c.pid, nullptr, WNOHANG), 0) << "ended without an Enter";
	ASSERT_EQ(write(c.tty, "\n", 1), 1);
	r = finish(c);
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, "");
}

TEST_F(Usage, OptionsNotUnderstoodAreRefusedFirst)
{
	write_file(disc + "SKY.BG", make_background(2, checkerboard));
	std::string sky = disc + "SKY.BG", made = t / "made";
	struct {
		std::vector<std::string> args;
		std::string line;
	} cases[] = {
		{{sky, "-x"}, "unknown option '-x'"},
		{{"-rx", sky}, "unknown option '-x'"},
		{{sky, "--dry-run"}, "unknown option '--dry-run'"},
		{{"--output-dir=" + made, sky}, "unknown option '--output-dir'"},
		{{"--out=" + made, sky}, "unknown option '--out'"},  // no abbreviations
		{{sky, "-o"}, "option '-o' needs a folder"},
		{{sky, "--output"}, "option '--output' needs a folder"},
		{{"--output=", sky}, "option '--output' takes a folder"},
		{{"--recursive=yes", sky}, "option '--recursive' takes no value"},
		{{"--help=x"}, "option '--help' takes no value"},
		{{"-o", made, sky, "-q", "--help"}, "unknown option '-q'"},
	};
	for (auto &c : cases) {
		run_result r = run(exe, c.args);
		EXPECT_EQ(r.status, 1) << c.line;
		EXPECT_EQ(r.out, "") << c.line;
		EXPECT_EQ(r.err, "qzt2bmp: " + c.line + "\nTry 'qzt2bmp --help'.\n") << c.line;
	}
	EXPECT_EQ(bitmaps(out), std::vector<std::string>{});
	EXPECT_FALSE(exists(made));
	// bmp2qzt the same, under its own name: nothing rebuilt.
	ASSERT_EQ(run(exe, {sky}).status, 0);
	std::string back = install_rebuild(t);
	run_result r = run(back, {sky, "--dry-run"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "bmp2qzt: unknown option '--dry-run'\nTry 'bmp2qzt --help'.\n");
	EXPECT_EQ(run(back, {"-h"}).out.compare(0, 56, "Usage: bmp2qzt [OPTION]... [FILE | PATTERN | FOLDER]...\n"), 0);
}

TEST_F(Usage, OutputFolderInEveryFormMadeWithItsParents)
{
	write_file(disc + "SKY.BG", make_background(2, checkerboard));
	std::string sky = disc + "SKY.BG", to = t / "to";
	struct {
		std::vector<std::string> args;
		std::string dir;  // where the bitmap lands
	} cases[] = {
		{{"-o", to + "/a", sky}, to + "/a/"},
		{{sky, "-o", to + "/b/"}, to + "/b/"},
		{{"-o" + to + "/c/d/e", sky}, to + "/c/d/e/"},
		{{"--output=" + to + "/f", sky}, to + "/f/"},
		{{sky, "--output", to + "/g"}, to + "/g/"},
		{{"-ro", to + "/h", sky}, to + "/h/"},
		{{"-o", to + "/a", "-o", to + "/i", sky}, to + "/i/"},  // the last one holds
	};
	for (auto &c : cases) {
		run_result r = run(exe, c.args);
		EXPECT_EQ(r.status, 0) << c.dir;
		EXPECT_EQ(r.out, sky + "\nwork folder![" + c.dir + "]: 1 bitmap and 0 palette files written, 0 edited files kept\n")
		    << c.dir;
		EXPECT_EQ(bitmaps(c.dir), std::vector<std::string>{"SKY.BMP"}) << c.dir;
	}
	EXPECT_EQ(bitmaps(out), std::vector<std::string>{});
	// Relative to the current folder, whatever the program's own.
	run_opts o;
	o.cwd = to;
	EXPECT_EQ(run(exe, {"-o", "rel/x", sky}, o).status, 0);
	EXPECT_EQ(bitmaps(to + "/rel/x"), std::vector<std::string>{"SKY.BMP"});
	// A folder that cannot be made: a file in its way, here or above.
	write_file(to + "/file", bytes{1});
	for (const std::string &bad : {to + "/file", to + "/file/sub"}) {
		run_result r = run(exe, {sky, "-o", bad});
		EXPECT_EQ(r.status, 1) << bad;
		EXPECT_EQ(r.out, "file create error![" + bad + "]\n") << bad;
	}
	// bmp2qzt reads its bitmaps from there and writes there.
	std::string back = install_rebuild(t), edit = to + "/a/SKY.BMP";
	bytes bmp = read_bytes(edit);
	bmp[54] ^= 0x80;
	write_file(edit, bmp);
	run_result r = run(back, {"--output", to + "/a", sky});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, sky + "\nfile written![" + to + "/a/SKY.BG]\n1 written, 0 unchanged, 0 failed\n");
	EXPECT_TRUE(exists(to + "/a/SKY.BG"));
	EXPECT_FALSE(exists(out + "SKY.BG"));
	// A folder with nothing in it: made, and the run fails for finding nothing.
	r = run(back, {"-o", to + "/new/er", sky});
	EXPECT_EQ(r.out, sky + "\nno bitmap found![" + to + "/new/er/]\n0 written, 1 unchanged, 0 failed\n");
	EXPECT_EQ(r.status, 2);
	EXPECT_TRUE(exists(to + "/new/er"));
}

TEST_F(Usage, NamesThatLookLikeOptions)
{
	write_file(disc + "-x.BG", make_background(2, checkerboard));
	write_file(disc + "-.BG", make_background(1, checkerboard));
	run_opts o;
	o.cwd = disc;
	run_result r = run(exe, {"--", "-x.BG", "-o"}, o);
	EXPECT_EQ(r.status, 1);  // after "--", "-o" is a name too, of no file
	EXPECT_EQ(r.out, "-x.BG\nno file matches![-o]\n");
	EXPECT_EQ(run(exe, {"./-x.BG"}, o).out, "./-x.BG\n");
	EXPECT_EQ(run(exe, {"-"}, o).out, "no file matches![-]\n");  // a lone '-' is a name
	EXPECT_EQ(bitmaps(out), std::vector<std::string>{"-X.BMP"});
}

// An argument that names no file is said, the run goes on, and it does not
// end as a success.
TEST_F(Usage, NoFileMatchesIsNoSuccess)
{
	write_file(disc + "SKY.BG", make_background(2, checkerboard));
	make_dir(disc + "EMPTY");
	make_dir(disc + "EMPTY/SUB");
	std::vector<std::string> none = {disc + "NOPE.TEX", disc + "*.TXE", disc + "EMPTY", t / "gone/A.TEX", ""};
	std::vector<std::string> args = none;
	args.insert(args.begin() + 2, disc + "SKY.BG");
	run_result r = run(exe, args);
	auto said = [](const std::string &a) { return "no file matches![" + a + "]\n"; };
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, said(none[0]) + said(none[1]) + disc + "SKY.BG\n" + said(none[2]) + said(none[3]) + said(""));
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(bitmaps(out), std::vector<std::string>{"SKY.BMP"});
	// An empty folder taken with its subfolders is still no match.
	EXPECT_EQ(run(exe, {"-r", disc + "EMPTY"}).out, said(disc + "EMPTY"));
	// bmp2qzt ends with 2, as for a file that failed.
	std::string back = install_rebuild(t);
	r = run(back, {disc + "SKY.BG", disc + "NOPE.TEX"});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, disc + "SKY.BG\n" + said(disc + "NOPE.TEX") + "0 written, 1 unchanged, 0 failed\n");
	r = run(back, {disc + "*.TXE"});
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.out, said(disc + "*.TXE") + "0 written, 0 unchanged, 0 failed\n");
}

// -r: depth first in the walk's order, each folder with its own catalogue
// and palettes, the bitmaps of each folder in its place below the output
// folder, links to folders not taken.
TEST_F(Usage, RecursiveWalksSubfoldersDepthFirst)
{
	std::string top = disc + "T/", sub = top + "sub/", deep = sub + "DEEP/";
	for (const std::string &d : {top, sub, deep, top + "Z"})
		make_dir(d);
	write_file(top + "A.TEX", join(make_palette(1), bytes(4, 1)));
	write_file(top + "ONE.BG", make_background(1, checkerboard));
	write_file(top + "Z.BG", make_background(1, checkerboard));
	// sub has a catalogue of its own, in which A.TEX is 4 wide, and a
	// texture whose shared palette only top holds.
	write_file(sub + "00QZT2.BIN", make_catalogue(2, {{"A.TEX", 4, 1, 0}, {"KA.TEX", 2, 1, 0}}, {}));
	write_file(sub + "A.TEX", join(make_palette(2), bytes(4, 1)));
	write_file(sub + "KA.TEX", bytes(2, 1));
	write_file(top + "K_KIHON.PL", make_palette(1));
	write_file(sub + "TWO.BG", make_background(2, checkerboard));
	write_file(deep + "THREE.BG", make_background(3, checkerboard));
	ASSERT_EQ(symlink("sub", (top + "LINK").c_str()), 0);
	ASSERT_EQ(symlink("..", (deep + "UP").c_str()), 0);
	run_result r = run(exe, {"-r", disc + "T", "-o", t / "flat"});
	std::string flat = t / "flat/";
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, top + "A.TEX\n" + top + "K_KIHON.PL\nThis file cannot convert!\n" + top + "ONE.BG\n" + sub +
	                     "00QZT2.BIN\nThis file cannot convert!\n" + sub + "A.TEX\n" + deep + "THREE.BG\n" + sub +
	                     "KA.TEX\nfile open error![" + sub + "K_KIHON.PL]\nnot found!<KA.TEX>\n" + sub + "TWO.BG\n" + top +
	                     "Z.BG\nwork folder![" + flat + "]: 6 bitmaps and 0 palette files written, 0 edited files kept\n");
	EXPECT_EQ(decode(flat + "A.BMP").width, 2);
	EXPECT_EQ(decode(flat + "sub/A.BMP").width, 4);  // by sub's own catalogue
	EXPECT_EQ(bitmaps(flat), (std::vector<std::string>{"A.BMP", "ONE.BMP", "Z.BMP"}));
	EXPECT_EQ(bitmaps(flat + "sub"), (std::vector<std::string>{"A.BMP", "TWO.BMP"}));
	EXPECT_EQ(bitmaps(flat + "sub/DEEP"), (std::vector<std::string>{"THREE.BMP"}));
	// Without -r, and for a pattern, subfolders are passed over.
	for (const std::vector<std::string> &args :
	     {std::vector<std::string>{disc + "T"}, std::vector<std::string>{"-r", top + "*"}}) {
		r = run(exe, args);
		EXPECT_EQ(r.out.find(sub), std::string::npos) << r.out;
	}
	// bmp2qzt walks the same files and finds them untouched.
	std::string back = install_rebuild(t);
	r = run(back, {"-ro", flat, disc + "T"});
	EXPECT_EQ(r.status, 2);  // KA.TEX fails as it did
	EXPECT_EQ(r.out.compare(0, top.size() + 6, top + "A.TEX\n"), 0) << r.out;
	EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "0 written, 8 unchanged, 1 failed\n");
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

// The sample generator's options make nothing: help is printed, a wrong
// option refused, and no folder is made under an option's name.
TEST_F(Usage, TheGeneratorsOptionsMakeNoFolder)
{
	struct {
		std::vector<std::string> args;
		int status;
		const char *said;  // the start of standard output, or of standard error
	} cases[] = {
		{{"--help"}, 0, "usage: qztgen DIR\n"},
		{{"-h"}, 0, "usage: qztgen DIR\n"},
		{{"--bogus"}, 2, "qztgen: unknown option --bogus\n"},
		{{"--lower", "x"}, 2, "qztgen: misplaced option --lower\n"},
		{{"x", "--bench"}, 2, "usage: qztgen DIR\n"},
	};
	std::string cwd = t / "gen/";
	make_dir(cwd);
	for (auto &c : cases) {
		run_opts o;
		o.cwd = cwd;
		run_result r = run(QZTGEN_PATH, c.args, o);
		EXPECT_EQ(r.status, c.status) << c.args[0];
		EXPECT_EQ((c.status == 0 ? r.out : r.err).rfind(c.said, 0), 0u) << r;
		EXPECT_TRUE(list_dir(cwd).empty()) << c.args[0];
	}
}
