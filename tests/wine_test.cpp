// The Windows program under Wine, with drive D: mapped to a generated disc
// and the program in a folder of its own: the real file enumeration, drive
// letters, '\' separators, a file system that ignores case. Its bitmaps must
// match the Linux program's byte for byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "desktop.h"

#ifndef QZT_WINE_EXE
#define QZT_WINE_EXE ""
#endif

struct Wine : testing::Test {
	temp_dir t;
	std::string exe, out, disc;
	void SetUp() override
	{
		if (!*QZT_WINE_EXE || !have("wine"))
			GTEST_SKIP() << "no Windows build or no wine";
		ASSERT_FALSE(wine_prefix().empty()) << "wineboot failed";
		out = t / "winbin/";
		make_dir(out);
		exe = out + "qzt2bmp.exe";
		write_file(exe, read_bytes(QZT_WINE_EXE));
		chmod(exe.c_str(), 0755);
		disc = t / "disc";
		make_dir(disc);
		map_drive_d(disc);
	}
	// out as the Windows program names it.
	std::string win_out() const
	{
		std::string p = "Z:" + out;
		std::replace(p.begin(), p.end(), '/', '\\');
		return p;
	}
	run_result go(const std::vector<std::string> &args, const run_opts &o = {}) { return run_wine(exe, args, o); }
};

// A run's output cut into one group per file: its progress line with the
// lines that follow it, sorted, since the enumeration order is the system's.
static std::vector<std::string> groups(const std::string &out, const std::string &prefix)
{
	std::vector<std::string> g;
	size_t i = 0;
	while (i < out.size()) {
		size_t j = out.find('\n', i);
		j = j == std::string::npos ? out.size() : j + 1;
		std::string line = out.substr(i, j - i);
		if (line.compare(0, prefix.size(), prefix) == 0 || g.empty())
			g.push_back(line);
		else
			g.back() += line;
		i = j;
	}
	std::sort(g.begin(), g.end());
	return g;
}

TEST_F(Wine, WalkThroughOfOneTexture)
{
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {{"XYZ_AB1", 320, 224, 0}}, {}));
	make_dir(disc + "/TEX");
	write_file(disc + "/TEX/XYZ_A00.TEX", make_palette(2));
	write_file(disc + "/TEX/XYZ_AB1.TEX", make_indexes(320, 224, 1));
	run_result r = go({"D:\\TEX\\XYZ_AB1.TEX"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "D:\\TEX\\XYZ_AB1.TEX\r\n");
	decoded_image img = decode(out + "XYZ_AB1.BMP");
	EXPECT_EQ(img.width, 320);
	EXPECT_EQ(img.pixel(5, 0), palette_rgb(make_palette(2), make_indexes(320, 224, 1)[5]));
}

TEST_F(Wine, SampleDiscMatchesTheLinuxProgramByteForByte)
{
	write_sample_tree(disc);
	make_dir(disc + "/TEX/SUB.TEX");  // matches the pattern; passed over silently
	std::string linux_exe = install_program(t);
	std::string linux_out = t / "bin/";
	for (const char *dir : {"TEX", "BG"}) {
		std::string pattern = std::string(dir) == "TEX" ? "*.TEX" : "*";
		run_result w = go({std::string("D:\\") + dir + "\\" + pattern});
		run_result l = run(linux_exe, {disc + "/" + dir + "/" + pattern});
		EXPECT_EQ(w.status, 0);
		EXPECT_EQ(l.status, 0);
		// The same lines, with the Windows paths.
		std::string want = l.out, from = disc + "/" + dir + "/", to = std::string("D:\\") + dir + "\\";
		for (size_t at; (at = want.find(from)) != std::string::npos;)
			want.replace(at, from.size(), to);
		EXPECT_EQ(groups(w.out, to), groups(crlf(want), to)) << dir;
	}
	std::vector<std::string> bitmaps = list_dir(out), linux_bitmaps = list_dir(linux_out);
	bitmaps.erase(std::find(bitmaps.begin(), bitmaps.end(), "qzt2bmp.exe"));
	linux_bitmaps.erase(std::find(linux_bitmaps.begin(), linux_bitmaps.end(), "qzt2bmp"));
	EXPECT_EQ(bitmaps, linux_bitmaps);
	EXPECT_GE(bitmaps.size(), 40u);
	for (const std::string &b : bitmaps)
		EXPECT_TRUE(read_bytes(out + b) == read_bytes(linux_out + b)) << b;
}

TEST_F(Wine, CatalogueAtTheDriveRoot)
{
	// Only the second name: its own table offset is used.
	make_dir(disc + "/TEX");
	write_file(disc + "/00QZT2.BIN", make_catalogue(2, {{"V2.TEX", 4, 2, 0}}, {}));
	write_file(disc + "/TEX/V2.TEX", join(make_palette(0), bytes(8, 9)));
	EXPECT_EQ(go({"D:\\TEX\\V2.TEX"}).out, "D:\\TEX\\V2.TEX\r\n");
	EXPECT_EQ(decode(out + "V2.BMP").width, 4);

	// A relative path, and one with '/', find it at the root of D: too.
	run_opts in_tex;
	in_tex.cwd = disc + "/TEX";
	EXPECT_EQ(go({"V2.TEX"}, in_tex).out, "V2.TEX\r\n");
	EXPECT_EQ(go({"D:/TEX/V2.TEX"}).out, "D:/TEX/V2.TEX\r\n");

	// Neither name: the second is reported, and nothing is converted.
	unlink((disc + "/00QZT2.BIN").c_str());
	unlink((out + "V2.BMP").c_str());
	run_result r = go({"D:\\TEX\\*.TEX"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "file open error![D:\\00QZT2.BIN]\r\n");
	EXPECT_NE(r.err.find("qzt2bmp: no 00QZT1.BIN or 00QZT2.BIN in D:\\TEX or any folder above it\r\n"), std::string::npos)
		<< r.err;
	EXPECT_FALSE(exists(out + "V2.BMP"));
}

TEST_F(Wine, LowerCaseArgumentAndMissingCompanion)
{
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {{"XYZ_AB1", 4, 4, 0}, {"ZZZ.TEX", 4, 4, 0}}, {}));
	make_dir(disc + "/TEX");
	write_file(disc + "/TEX/XYZ_AB1.TEX", bytes(16, 1));
	write_file(disc + "/TEX/ZZZ.TEX", bytes(16, 1));
	run_result r = go({"d:\\tex\\*.tex"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(groups(r.out, "d:\\tex\\"),
	          groups("d:\\tex\\XYZ_AB1.TEX\r\nfile open error![D:\\TEX\\XYZ_A00.TEX]\r\nd:\\tex\\ZZZ.TEX\r\n", "d:\\tex\\"));
	EXPECT_FALSE(exists(out + "XYZ_AB1.BMP"));
	EXPECT_TRUE(exists(out + "ZZZ.BMP"));
}

TEST_F(Wine, Failures)
{
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {{"KMAIN.T", 2, 2, 0}}, {}));
	write_file(disc + "/NOTES.TXT", bytes{1});
	write_file(disc + "/QQQ.TEX", bytes{1});
	write_file(disc + "/KMAIN.TEX", bytes(4, 1));
	write_file(disc + "/SKY.BG", make_background(2, gradient));
	write_file(disc + "/TWO.TEX", bytes(600, 1));
	EXPECT_EQ(go({"D:\\NOTES.TXT"}).out, "D:\\NOTES.TXT\r\nThis file cannot convert!\r\n");
	EXPECT_EQ(go({"D:\\QQQ.TEX"}).out, "D:\\QQQ.TEX\r\nnot found!<QQQ.TEX>\r\n");
	EXPECT_EQ(go({"D:\\KMAIN.TEX"}).out, "D:\\KMAIN.TEX\r\nfile open error![D:\\K_KIHON.PL]\r\nnot found!<KMAIN.TEX>\r\n");

	make_dir(out + "SKY.BMP");
	run_result r = go({"D:\\SKY.BG"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "D:\\SKY.BG\r\nfile create error![" + win_out() + "SKY.BMP]\r\n");

	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {{"TWO.TEX", 2, 2, 2}}, {}));
	make_dir(out + "TWO1.BMP");
	r = go({"D:\\TWO.TEX"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "D:\\TWO.TEX\r\nfile create errror.[" + win_out() + "TWO1.BMP]\r\n");
	EXPECT_TRUE(exists(out + "TWO0.BMP"));
	for (const std::string &n : list_dir(out))
		EXPECT_EQ(n.find(".qzt2bmp-"), std::string::npos) << n;
}

TEST_F(Wine, PipesAndInterruptsLeaveNothingBehind)
{
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {{"HUGE.TE", 16384, 16384, 0}}, {}));
	write_file(disc + "/A.BG", make_background(2, checkerboard));
	ASSERT_EQ(mkfifo((disc + "/PIPE.BG").c_str(), 0666), 0);
	run_opts o;
	o.timeout = 60;
	run_result r = go({"D:\\*.BG"}, o);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "D:\\A.BG\r\nD:\\PIPE.BG\r\nfile open error![D:\\PIPE.BG]\r\n");

	// Ctrl+C (Wine turns SIGINT into it) while a 268 MB bitmap is written.
	write_file(disc + "/HUGE.TEX", join(make_palette(1), bytes(100, 7)));
	bytes older = {'B', 'M', 'o', 'l', 'd'};
	write_file(out + "HUGE.BMP", older);
	for (int attempt = 0; attempt < 3; attempt++) {
		child c = start_wine(exe, {"D:\\HUGE.TEX"});
		wait_for_file(out, ".qzt2bmp-", 60);
		kill(c.pid, SIGINT);
		r = finish(c);
		if (r.status != 0)
			break;  // else it ended before the signal came: again
		write_file(out + "HUGE.BMP", older);
	}
	EXPECT_NE(r.status, 0);
	EXPECT_EQ(read_bytes(out + "HUGE.BMP"), older);
	for (const std::string &n : list_dir(out))
		EXPECT_EQ(n.find(".qzt2bmp-"), std::string::npos) << n;
}

TEST_F(Wine, PuttingBackMatchesTheLinuxProgramByteForByte)
{
	std::string win_back = std::string(QZT_WINE_EXE);
	win_back = win_back.substr(0, win_back.rfind('/') + 1) + "bmp2qzt.exe";
	write_file(out + "bmp2qzt.exe", read_bytes(win_back));
	chmod((out + "bmp2qzt.exe").c_str(), 0755);
	std::string linux_exe = install_program(t), linux_back = install_rebuild(t), linux_out = t / "bin/";
	write_sample_tree(disc);
	std::vector<std::pair<std::string, std::string>> inputs = {{"D:\\TEX\\*.TEX", disc + "/TEX/*.TEX"},
	                                                           {"D:\\BG\\*", disc + "/BG/*"}};
	for (auto &in : inputs) {
		ASSERT_EQ(go({in.first}).status, 0);
		ASSERT_EQ(run(linux_exe, {in.second}).status, 0);
	}
	// Untouched, then edited the same way in both folders.
	for (int round = 0; round < 2; round++) {
		if (round == 1) {
			for (const std::string &dir : {out, linux_out}) {
				for (const char *bmp : {"XYZ_A00.BMP", "ELEVEN3.BMP", "KFACE.BMP", "SKY01.BMP"}) {
					bytes b = read_bytes(dir + bmp);
					b[b.size() - 1] ^= 0x40;  // its top row's last pixel
					write_file(dir + bmp, b);
				}
			}
		}
		for (auto &in : inputs) {
			run_result w = run_wine(out + "bmp2qzt.exe", {in.first});
			run_result l = run(linux_back, {in.second});
			EXPECT_EQ(w.status, l.status) << in.first << w;
			std::string tail = l.out.substr(l.out.rfind('\n', l.out.size() - 2) + 1);
			EXPECT_EQ(w.out.substr(w.out.size() - tail.size() - 1), crlf(tail)) << in.first;
			if (round == 0) {
				EXPECT_EQ(tail.compare(0, 10, "0 written,"), 0) << tail;
			}
		}
	}
	std::vector<std::string> rebuilt;
	for (const std::string &n : list_dir(linux_out))
		if (n.find(".BMP") == std::string::npos && n != "qzt2bmp" && n != "bmp2qzt")
			rebuilt.push_back(n);
	EXPECT_EQ(rebuilt, (std::vector<std::string>{"ELEVEN.TEX", "KFACE.TEX", "SKY01.BG", "XYZ_A00.TEX"}));
	for (const std::string &n : rebuilt)
		EXPECT_TRUE(read_bytes(out + n) == read_bytes(linux_out + n)) << n;
}

TEST_F(Wine, AFolderHelpAndVersion)
{
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {}, {}));
	make_dir(disc + "/BG");
	write_file(disc + "/BG/ONE.BG", make_background(1, checkerboard));
	write_file(disc + "/BG/TWO.BG", make_background(2, checkerboard));
	// A folder, as one dropped on the program: every file in it.
	for (const char *arg : {"D:\\BG", "D:\\BG\\"}) {
		run_result r = go({arg});
		EXPECT_EQ(r.status, 0) << arg;
		EXPECT_EQ(groups(r.out, "D:\\BG\\"), groups("D:\\BG\\ONE.BG\r\nD:\\BG\\TWO.BG\r\n", "D:\\BG\\")) << arg;
	}
	EXPECT_EQ(go({"--version"}).out, "qzt2bmp " QZT_VERSION "\r\n");
	run_result help = go({"-h"});
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.out.compare(0, 57, "Usage: qzt2bmp [OPTION]... [FILE | PATTERN | FOLDER]...\r\n"), 0) << help;
	// Windows examples and rules, none of the shell's.
	for (const char *line : {"qzt2bmp.exe D:\\TEX\\*.TEX", "Drop files or folders on qzt2bmp.exe",
	                         "\r\n  -o, --output=DIR      ", "\r\n  -r, --recursive       ", "\r\nExit status: 0 "})
		EXPECT_NE(help.out.find(line), std::string::npos) << line << help;
	for (const char *line : {"'TEX/*.TEX'", "PATH", "shell"})
		EXPECT_EQ(help.out.find(line), std::string::npos) << line << help;
}

// Every argument in turn, as on Linux (files dropped together on the
// program); options anywhere among them, refused on standard error when
// not understood; -o made with its parents; -r down the folders.
TEST_F(Wine, EveryArgumentAndTheOptions)
{
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {}, {}));
	make_dir(disc + "/BG");
	make_dir(disc + "/BG/SUB");
	write_file(disc + "/BG/ONE.BG", make_background(1, checkerboard));
	write_file(disc + "/BG/SUB/TWO.BG", make_background(2, checkerboard));
	std::string to = disc + "/OUT/A/";
	run_result r = go({"D:\\BG\\ONE.BG", "D:\\NOPE.BG", "--output", "D:\\OUT\\A", "D:\\BG\\SUB\\TWO.BG"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "D:\\BG\\ONE.BG\r\nno file matches![D:\\NOPE.BG]\r\nD:\\BG\\SUB\\TWO.BG\r\nwork folder![D:\\OUT\\A\\]: "
	                 "2 bitmaps and 0 palette files written, 0 edited files kept\r\n");
	EXPECT_EQ(list_dir(to), (std::vector<std::string>{"ONE.BMP", "TWO.BMP", "index.html", "qzt2bmp-record.tsv"}));
	EXPECT_EQ(decode(to + "TWO.BMP").width, 2);

	r = go({"-r", "-o", "D:\\OUT\\B", "D:\\BG"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(groups(r.out, "D:\\BG\\"),
	          groups("D:\\BG\\ONE.BG\r\nD:\\BG\\SUB\\TWO.BG\r\nwork folder![D:\\OUT\\B\\]: 2 bitmaps and 0 palette "
	                 "files written, 0 edited files kept\r\n",
	                 "D:\\BG\\"));
	EXPECT_EQ(list_dir(disc + "/OUT/B"), (std::vector<std::string>{"ONE.BMP", "SUB", "index.html", "qzt2bmp-record.tsv"}));
	EXPECT_TRUE(exists(disc + "/OUT/B/SUB/TWO.BMP"));  // -r keeps the tree

	write_file(disc + "/OUT/FILE", bytes{1});
	r = go({"-o", "D:\\OUT\\FILE\\C", "D:\\BG"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "file create error![D:\\OUT\\FILE\\C]\r\n");

	r = go({"D:\\BG", "/x", "-x"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_NE(r.err.find("qzt2bmp: unknown option '-x'\r\nTry 'qzt2bmp --help'.\r\n"), std::string::npos) << r.err;
	EXPECT_EQ(list_dir(out), std::vector<std::string>{"qzt2bmp.exe"});
}

#ifndef QZT_WINE_PROBE
#define QZT_WINE_PROBE ""
#endif

// path with every '/' as '\', after prefix: a Linux path as the program names it.
static std::string win(const std::string &prefix, const std::string &path)
{
	std::string p = prefix + path;
	std::replace(p.begin(), p.end(), '/', '\\');
	return p;
}

// ASCII letters upper-cased, as the program does for a companion's folder.
static std::string upper(std::string s)
{
	for (char &c : s)
		if (c >= 'a' && c <= 'z')
			c = char(c - 'a' + 'A');
	return s;
}

// Copies the Windows bmp2qzt.exe beside exe; its path.
static std::string copy_rebuild(const std::string &dir)
{
	std::string from = std::string(QZT_WINE_EXE);
	from = from.substr(0, from.rfind('/') + 1) + "bmp2qzt.exe";
	write_file(dir + "bmp2qzt.exe", read_bytes(from));
	chmod((dir + "bmp2qzt.exe").c_str(), 0755);
	return dir + "bmp2qzt.exe";
}

// Wine reads a program's arguments in the locale's character set.
static run_opts utf8_locale()
{
	run_opts o;
	o.env = {"LC_ALL=C.UTF-8"};
	return o;
}

// A folder name outside any ANSI code page, one inside some, and one with a
// character of four UTF-8 bytes (beyond UTF-16's first plane): the disc's
// folder and the program's, through a pattern, a single file, a folder and
// the way back, every line in UTF-8.
TEST_F(Wine, AnyFolderName)
{
	for (std::string name : {"ゲーム", "Café", "絵\xF0\x9F\x8E\xA8"}) {
		SCOPED_TRACE(name);
		std::string bin = t / ("bin " + name + "/"), top = disc + "/" + name;
		make_dir(bin);
		std::string exe2 = bin + "qzt2bmp.exe", back = copy_rebuild(bin);
		write_file(exe2, read_bytes(QZT_WINE_EXE));
		chmod(exe2.c_str(), 0755);
		make_dir(top);
		make_dir(top + "/BG");
		make_dir(top + "/TEX");
		write_file(top + "/00QZT1.BIN", make_catalogue(1, {{"XYZ_AB1", 4, 4, 0}}, {}));
		write_file(top + "/BG/SKY.BG", make_background(2, gradient));
		write_file(top + "/TEX/XYZ_AB1.TEX", bytes(16, 1));
		std::string bg = "D:\\" + name + "\\BG\\", up = "D:\\" + upper(name) + "\\TEX\\";
		for (const std::string &arg : {bg + "*.BG", bg + "SKY.BG", bg.substr(0, bg.size() - 1)}) {
			run_result r = run_wine(exe2, {arg}, utf8_locale());
			EXPECT_EQ(r.status, 0) << arg;
			EXPECT_EQ(r.out, crlf(bg + "SKY.BG\n")) << arg;
		}
		EXPECT_EQ(decode(bin + "SKY.BMP").width, 2);
		run_result r = run_wine(exe2, {"D:\\" + name + "\\TEX\\*.TEX"}, utf8_locale());
		EXPECT_EQ(r.out, crlf("D:\\" + name + "\\TEX\\XYZ_AB1.TEX\nfile open error![" + up + "XYZ_A00.TEX]\n"));

		// A line naming the program's own folder.
		make_dir(bin + "SKY.BMP.D");
		rename((bin + "SKY.BMP").c_str(), (bin + "SKY.KEEP").c_str());
		rename((bin + "SKY.BMP.D").c_str(), (bin + "SKY.BMP").c_str());
		r = run_wine(exe2, {bg + "SKY.BG"}, utf8_locale());
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, crlf(bg + "SKY.BG\nfile create error![" + win("Z:", bin) + "SKY.BMP]\n"));
		rmdir((bin + "SKY.BMP").c_str());
		rename((bin + "SKY.KEEP").c_str(), (bin + "SKY.BMP").c_str());

		// The way back: untouched, nothing; one pixel edited, that file.
		r = run_wine(back, {bg + "*.BG"}, utf8_locale());
		EXPECT_EQ(r.out, crlf(bg + "SKY.BG\n0 written, 1 unchanged, 0 failed\n"));
		bytes b = read_bytes(bin + "SKY.BMP");
		b[b.size() - 3] ^= 0x40;  // its top row's last pixel, before the row's padding
		write_file(bin + "SKY.BMP", b);
		r = run_wine(back, {bg + "SKY.BG"}, utf8_locale());
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out,
		          crlf(bg + "SKY.BG\nfile written![" + win("Z:", bin) + "SKY.BG]\n1 written, 0 unchanged, 0 failed\n"));
		bytes orig = read_bytes(top + "/BG/SKY.BG"), rebuilt = read_bytes(bin + "SKY.BG");
		ASSERT_EQ(rebuilt.size(), orig.size());
		size_t changed = 0;
		for (size_t i = 0; i < orig.size(); i++)
			changed += orig[i] != rebuilt[i];
		EXPECT_GE(changed, 1u);
		EXPECT_LE(changed, 2u);
	}
}

// A disc, and the program, in folders whose paths pass 300 characters: the
// pattern, the folder, the catalogue at the drive's root, a shared palette,
// the bitmaps' temporary files and their renames, and the way back.
TEST_F(Wine, LongPaths)
{
	std::string rel;
	for (int i = 1; i <= 7; i++)
		rel += "/Long_" + std::string(40, 'x') + "_0" + std::to_string(i);
	std::string deep = disc, bin = t.path;
	for (size_t at = 1; at <= rel.size(); at = rel.find('/', at) + 1) {
		size_t end = rel.find('/', at);
		deep += "/" + rel.substr(at, end - at);
		bin += "/" + rel.substr(at, end - at);
		make_dir(deep);
		make_dir(bin);
		if (end == std::string::npos)
			break;
	}
	bin += "/";
	ASSERT_GT(win("D:", rel).size(), 300u);
	std::string exe2 = bin + "qzt2bmp.exe", back = copy_rebuild(bin);
	write_file(exe2, read_bytes(QZT_WINE_EXE));
	chmod(exe2.c_str(), 0755);
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {{"KFACE.TEX", 8, 8, 0}}, {}));
	write_file(deep + "/K_KIHON.PL", make_palette(3));
	write_file(deep + "/KFACE.TEX", make_indexes(8, 8, 2));
	write_file(deep + "/SKY.BG", make_background(2, gradient));
	std::string dir = win("D:", rel) + "\\";
	for (const std::string &arg : {dir + "*", dir.substr(0, dir.size() - 1), dir + "SKY.BG"}) {
		run_result r = run_wine(exe2, {arg});
		EXPECT_EQ(r.status, 0) << arg << r;
		std::string want = arg == dir + "SKY.BG" ? dir + "SKY.BG\n"
		                                          : dir + "K_KIHON.PL\nThis file cannot convert!\n" + dir +
		                                                "KFACE.TEX\n" + dir + "SKY.BG\n";
		EXPECT_EQ(groups(r.out, dir), groups(crlf(want), dir)) << arg;
	}
	EXPECT_EQ(decode(bin + "SKY.BMP").width, 2);
	decoded_image face = decode(bin + "KFACE.BMP");
	ASSERT_EQ(face.width, 8);
	EXPECT_EQ(face.pixel(1, 0), palette_rgb(make_palette(3), make_indexes(8, 8, 2)[1]));
	run_result r = run_wine(back, {dir + "*.TEX"});
	EXPECT_EQ(r.out, crlf(dir + "KFACE.TEX\n0 written, 1 unchanged, 0 failed\n"));
	for (const std::string &n : list_dir(bin))
		EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

// A disc copied into a folder: its catalogue is found there, nearest first,
// before the one at the drive's root; the first name before the second in
// each folder; the root's second name named when there is none.
TEST_F(Wine, CopiedDiscFindsItsOwnCatalogue)
{
	std::string copy = disc + "/Games/disc";
	make_dir(disc + "/Games");
	make_dir(copy);
	make_dir(copy + "/TEX");
	make_dir(copy + "/TEX/SUB");
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {{"A.TEX", 8, 2, 0}}, {}));
	write_file(copy + "/00QZT2.BIN", make_catalogue(2, {{"A.TEX", 4, 2, 0}}, {}));
	write_file(copy + "/TEX/A.TEX", join(make_palette(0), bytes(8, 9)));
	write_file(copy + "/TEX/SUB/A.TEX", join(make_palette(0), bytes(8, 9)));
	for (const char *arg : {"D:\\Games\\disc\\TEX\\A.TEX", "D:\\Games\\disc\\TEX", "D:\\Games\\disc\\TEX\\SUB\\*"}) {
		unlink((out + "A.BMP").c_str());
		EXPECT_EQ(go({arg}).status, 0) << arg;
		EXPECT_EQ(decode(out + "A.BMP").width, 4) << arg;
	}
	write_file(copy + "/00QZT1.BIN", make_catalogue(1, {{"A.TEX", 2, 4, 0}}, {}));
	EXPECT_EQ(go({"D:\\Games\\disc\\TEX\\A.TEX"}).status, 0);
	EXPECT_EQ(decode(out + "A.BMP").width, 2);

	for (const char *n : {"/00QZT1.BIN", "/00QZT2.BIN", "/Games/disc/00QZT1.BIN", "/Games/disc/00QZT2.BIN"})
		unlink((disc + n).c_str());
	run_result r = go({"D:\\Games\\disc\\TEX\\A.TEX"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "file open error![D:\\00QZT2.BIN]\r\n");
}

// A viewer or a scanner holding the old bitmap without delete sharing: a
// brief hold is waited out; one past two seconds fails as any rename does,
// the older bitmap and no temporary file left.
TEST_F(Wine, RenameWaitsOutABriefHold)
{
	if (!*QZT_WINE_PROBE)
		GTEST_SKIP() << "no probe";
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {}, {}));
	write_file(disc + "/HOLD.BG", make_background(2, gradient));
	bytes older = make_background(1, checkerboard);
	struct {
		const char *ms;
		int status;
		const char *lines;
	} cases[] = {
	    {"300", 0, "D:\\HOLD.BG\r\ntemporary kept: yes\r\n"},
	    {"3000", 1, "D:\\HOLD.BG\r\nfile create error![@HOLD.BMP]\r\ntemporary kept: no\r\n"},
	};
	for (auto &c : cases) {
		write_file(out + "HOLD.BMP", older);
		std::string want = c.lines;
		size_t at = want.find('@');
		if (at != std::string::npos)
			want.replace(at, 1, win_out());
		run_result r = run_wine(QZT_WINE_PROBE,
		                        {"hold", win_out() + "HOLD.BMP", c.ms, win_out(), win_out() + "qzt2bmp.exe", "D:\\HOLD.BG"});
		EXPECT_EQ(r.status, c.status) << c.ms;
		EXPECT_EQ(r.out, want) << c.ms;
		if (c.status == 0)
			EXPECT_EQ(decode(out + "HOLD.BMP").width, 2);
		else
			EXPECT_EQ(read_bytes(out + "HOLD.BMP"), older);
		for (const std::string &n : list_dir(out))
			EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
	}
}

// What Explorer and the loader read from each program: its manifest and its
// version; and the code page that manifest gives a process (the probe
// carries the same one).
TEST_F(Wine, ManifestAndVersion)
{
	if (!*QZT_WINE_PROBE)
		GTEST_SKIP() << "no probe";
	EXPECT_EQ(run_wine(QZT_WINE_PROBE, {"acp"}).out, "acp: 65001\r\n");
	copy_rebuild(out);
	for (std::string p : {"qzt2bmp", "bmp2qzt"}) {
		run_result r = run_wine(QZT_WINE_PROBE, {"resources", win_out() + p + ".exe"});
		EXPECT_EQ(r.status, 0) << p << r;
		for (const char *want :
		     {">UTF-8</activeCodePage>", ">true</longPathAware>", ">true/pm</dpiAware>",
		      ">PerMonitorV2</dpiAwareness>", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
		      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
		      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
			EXPECT_NE(r.out.find(want), std::string::npos) << p << ": " << want;
		std::string tail = r.out.substr(r.out.find("</assembly>") + 11);
		std::string description = p == "qzt2bmp" ? "Converts the game's textures and backgrounds into bitmaps"
		                                         : "Puts edited bitmaps back into the game's textures and backgrounds";
		EXPECT_EQ(tail, crlf("\nversion: " QZT_VERSION ".0\nFileVersion: " QZT_VERSION "\nProductVersion: " QZT_VERSION
		                     "\nProductName: qzt2bmp\nFileDescription: " + description +
		                     "\nLegalCopyright: Copyright (c) 2026 the qzt2bmp developers\nOriginalFilename: " + p +
		                     ".exe\n"))
		    << p;
	}
}

// A console of Wine's, read back character by character: the lines of both
// programs on standard output and standard error, names in and beyond
// UTF-16's first plane, whatever the console's code page.
TEST_F(Wine, LinesInAConsole)
{
	if (!*QZT_WINE_PROBE)
		GTEST_SKIP() << "no probe";
	std::string name = "ゲーム Café 𠮷", bin = t / ("bin " + name + "/"), top = disc + "/" + name;
	make_dir(bin);
	write_file(bin + "qzt2bmp.exe", read_bytes(QZT_WINE_EXE));
	chmod((bin + "qzt2bmp.exe").c_str(), 0755);
	copy_rebuild(bin);
	make_dir(top);
	make_dir(disc + "/Café");
	write_file(top + "/00QZT1.BIN", make_catalogue(1, {}, {}));
	write_file(top + "/SKY.BG", make_background(2, gradient));
	write_file(disc + "/Café/SKY.BG", make_background(2, gradient));
	std::string dir = "D:\\" + name + "\\";
	struct {
		const char *program;
		std::vector<std::string> args;
		std::string rows;
	} cases[] = {
	    {"qzt2bmp", {dir + "SKY.BG", dir + "NONE.BG"}, "status: 1\n" + dir + "SKY.BG\nno file matches![" + dir + "NONE.BG]\n"},
	    {"qzt2bmp", {"--𠮷"}, "status: 1\nqzt2bmp: unknown option '--𠮷'\nTry 'qzt2bmp --help'.\n"},
	    {"qzt2bmp", {"D:\\Café\\SKY.BG"},
	     "status: 1\nfile open error![D:\\00QZT2.BIN]\nqzt2bmp: no 00QZT1.BIN or 00QZT2.BIN in D:\\Café or any folder "
	     "above it\n"},
	    {"bmp2qzt", {dir + "SKY.BG"}, "status: 0\n" + dir + "SKY.BG\n0 written, 1 unchanged, 0 failed\n"},
	    {"bmp2qzt", {"-o", dir, "--Café"}, "status: 1\nbmp2qzt: unknown option '--Café'\nTry 'bmp2qzt --help'.\n"},
	};
	for (auto &c : cases) {
		std::vector<std::string> args = {"console", win("Z:", bin) + c.program + ".exe"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		EXPECT_EQ(run_wine(QZT_WINE_PROBE, args, utf8_locale()).out, crlf(c.rows)) << c.program << " " << c.args[0];
	}

	// A line of 10,000 bytes, far past any buffer, each é from an odd byte
	// on, so that no even mark falls between characters: whole and unbroken,
	// over as many rows as it takes.
	std::string long_name;
	for (int i = 0; i < 5000; i++)
		long_name += "é";
	std::string out = run_wine(QZT_WINE_PROBE, {"console", win("Z:", bin) + "qzt2bmp.exe", "--" + long_name},
	                           utf8_locale()).out;
	out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
	out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
	EXPECT_EQ(out, "status: 1qzt2bmp: unknown option '--" + long_name + "'Try 'qzt2bmp --help'.");
}

// Started in a console of its own (a double click, a drop): the last lines
// name the folder the bitmaps went to, and an Enter typed before the prompt
// does not close the window unread.
TEST_F(Wine, OwnConsoleNamesTheFolderAndWaitsForEnter)
{
	if (!*QZT_WINE_PROBE)
		GTEST_SKIP() << "no probe";
	std::string name = "ゲーム Café 𠮷", bin = t / ("bin " + name + "/");
	make_dir(bin);
	write_file(bin + "qzt2bmp.exe", read_bytes(QZT_WINE_EXE));
	chmod((bin + "qzt2bmp.exe").c_str(), 0755);
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {}, {}));
	write_file(disc + "/SKY.BG", make_background(2, gradient));
	struct {
		std::vector<std::string> args;
		std::string written, folder, work;  // the work folder's line, with -o
	} cases[] = {
	    {{"D:\\SKY.BG"}, bin + "SKY.BMP", win("Z:", bin), ""},
	    {{"-o", "D:\\" + name, "D:\\SKY.BG"}, disc + "/" + name + "/SKY.BMP", "D:\\" + name + "\\",
	     "work folder![D:\\" + name + "\\]: 1 bitmap and 0 palette files written, 0 edited files kept\n"},
	};
	for (auto &c : cases) {
		std::vector<std::string> args = {"alone", win("Z:", c.written), win("Z:", bin) + "qzt2bmp.exe"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		EXPECT_EQ(run_wine(QZT_WINE_PROBE, args, utf8_locale()).out,
		          crlf("waiting: yes\nD:\\SKY.BG\n" + c.work + "output folder![" + c.folder +
		               "]\nPress Enter to close.\nstatus: 0\n"))
		    << c.folder;
	}
}

// The zip's command files, beside the programs in a folder of any name:
// a drop converts into the work folder WORK there and waits, as a window of
// the program's own does; a double click puts every edit back into WORK.
TEST_F(Wine, CommandFilesConvertIntoAndPutBackFromTheWorkFolder)
{
	if (!*QZT_WINE_PROBE)
		GTEST_SKIP() << "no probe";
	std::string exe_path = QZT_WINE_EXE, built = exe_path.substr(0, exe_path.rfind('/') + 1), bin = t / "bin ゲーム Café/", work = bin + "WORK/";
	make_dir(bin);
	for (const char *f : {"qzt2bmp.exe", "bmp2qzt.exe", "Convert into WORK.cmd", "Put back from WORK.cmd"}) {
		write_file(bin + f, read_bytes(built + f));
		chmod((bin + f).c_str(), 0755);
	}
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {}, {}));
	write_file(disc + "/SKY.BG", make_background(2, gradient));
	std::string cmd = "C:\\windows\\system32\\cmd.exe", shown = win("Z:", work);
	run_result r = run_wine(QZT_WINE_PROBE,
	                        {"alone", win("Z:", work) + "SKY.BMP", cmd, "/c", win("Z:", bin) + "Convert into WORK.cmd",
	                         "D:\\SKY.BG"},
	                        utf8_locale());
	EXPECT_EQ(r.out, crlf("waiting: yes\nD:\\SKY.BG\nwork folder![" + shown +
	                      "]: 1 bitmap and 0 palette files written, 0 edited files kept\noutput folder![" + shown +
	                      "]\nPress Enter to close.\nstatus: 0\n"));
	EXPECT_TRUE(exists(work + "qzt2bmp-record.tsv"));

	bytes b = read_bytes(work + "SKY.BMP");
	b[b.size() - 3] ^= 0x40;
	write_file(work + "SKY.BMP", b);
	r = run_wine(QZT_WINE_PROBE, {"alone", win("Z:", work) + "SKY.BG", cmd, "/c", win("Z:", bin) + "Put back from WORK.cmd"},
	             utf8_locale());
	EXPECT_EQ(r.out, crlf("waiting: yes\nD:\\SKY.BG\nfile written![" + shown + "SKY.BG]\n1 written, 0 unchanged, 0 failed\n"
	                      "output folder![" + shown + "]\nPress Enter to close.\nstatus: 0\n"));
	EXPECT_NE(read_bytes(work + "SKY.BG"), make_background(2, gradient));

	// A dropped name with a & and no space reaches cmd unquoted, which takes
	// the rest for another command: the command file ends before that runs.
	make_dir(disc + "/a&b");
	write_file(disc + "/a&b/SKY.BG", make_background(2, gradient));
	std::string b_cmd = "@echo injected> \"%~dp0INJECTED\"\r\n";
	write_file(bin + "b.cmd", bytes(b_cmd.begin(), b_cmd.end()));
	run_opts in_bin;
	in_bin.cwd = bin;
	r = run_wine(cmd, {"/c", win("Z:", bin) + "Convert into WORK.cmd", "D:\\a&b"}, in_bin);
	EXPECT_NE(r.out.find("no file matches![D:\\a]"), std::string::npos) << r;
	EXPECT_FALSE(exists(bin + "INJECTED")) << r;
}

// The work folder as a Windows user keeps it: an edit survives converting
// again, the folder alone puts it back, an original replaced in place is
// kept first, and a put-back that finds nothing says so.
TEST_F(Wine, TheWorkFolderKeepsEditsAndOriginals)
{
	std::string back = out + "bmp2qzt.exe", exe_path = QZT_WINE_EXE;
	write_file(back, read_bytes(exe_path.substr(0, exe_path.rfind('/') + 1) + "bmp2qzt.exe"));
	chmod(back.c_str(), 0755);
	write_file(disc + "/00QZT1.BIN", make_catalogue(1, {}, {}));
	write_file(disc + "/SKY.BG", make_background(2, gradient));
	ASSERT_EQ(go({"-o", "D:\\W", "D:\\SKY.BG"}).status, 0);
	bytes b = read_bytes(disc + "/W/SKY.BMP");
	b[b.size() - 3] ^= 0x40;
	write_file(disc + "/W/SKY.BMP", b);
	run_result r = go({"-o", "D:\\W", "D:\\SKY.BG"});
	EXPECT_EQ(r.out, "D:\\SKY.BG\r\nedited bitmap kept![D:\\W\\SKY.BMP]\r\nwork folder![D:\\W\\]: 0 bitmaps and 0 "
	                 "palette files written, 1 edited file kept\r\n");
	EXPECT_EQ(read_bytes(disc + "/W/SKY.BMP"), b);
	r = run_wine(back, {"D:\\W"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, "D:\\SKY.BG\r\nfile written![D:\\W\\SKY.BG]\r\n1 written, 0 unchanged, 0 failed\r\n");

	// The disc's folder as the work folder: the original is kept, once.
	ASSERT_EQ(go({"-o", "D:\\", "D:\\SKY.BG"}).status, 0);
	write_file(disc + "/SKY.BMP", b);
	r = run_wine(back, {"-o", "D:\\", "D:\\SKY.BG"});
	EXPECT_EQ(r.out, "D:\\SKY.BG\r\nfile written![D:\\SKY.BG]: the original is kept as D:\\.originals\\SKY.BG\r\n"
	                 "2 written, 0 unchanged, 0 failed\r\n");
	EXPECT_EQ(read_bytes(disc + "/.originals/SKY.BG"), make_background(2, gradient));
	EXPECT_EQ(read_bytes(disc + "/SKY.BG"), read_bytes(disc + "/W/SKY.BG"));

	r = run_wine(back, {"-o", "D:\\EMPTY", "D:\\SKY.BG"});
	EXPECT_EQ(r.status, 2) << r;
	EXPECT_EQ(r.out, "D:\\SKY.BG\r\nno bitmap found![D:\\EMPTY\\]\r\n0 written, 1 unchanged, 0 failed\r\n");
}
