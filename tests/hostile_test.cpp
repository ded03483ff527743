// Hostile and unlucky inputs and conditions: pipes and devices where files
// should be, interrupts, names that differ only in case, unreadable folders,
// output that cannot be written, paths longer than the system takes,
// bitmaps too large for their format, and memory that runs out.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <random>

#include "convert/convert.h"
#include "helpers.h"
#include "platform/name_table.h"
#include "rebuild/rebuild.h"

struct Hostile : installed {
	std::string dir;
	void SetUp() override
	{
		installed::SetUp();
		dir = t / "disc/";
		make_dir(dir);
		write_file(dir + "00QZT1.BIN", make_catalogue(1, {{"KMAIN.T", 2, 2, 0}, {"XYZ_AB1", 2, 2, 0}}, {}));
	}
	run_result go(const std::string &arg, run_opts o = {})
	{
		o.timeout = 30;  // a run that blocks fails here instead of hanging the suite
		return run(exe, {arg}, o);
	}
	// The bitmaps the run left, without the program.
	std::vector<std::string> bitmaps()
	{
		std::vector<std::string> names = list_dir(out);
		names.erase(std::find(names.begin(), names.end(), "qzt2bmp"));
		return names;
	}
	void clear_bitmaps()
	{
		for (const std::string &n : bitmaps())
			unlink((out + n).c_str());
	}
};

static void fifo(const std::string &path)
{
	if (mkfifo(path.c_str(), 0666) != 0)
		abort();
}

TEST_F(Hostile, PipesAndDevicesAreNeverOpenedAsFiles)
{
	write_file(dir + "A.BG", make_background(2, checkerboard));
	write_file(dir + "Z.BG", make_background(2, checkerboard));
	write_file(dir + "KMAIN.TEX", bytes(4, 1));
	write_file(dir + "XYZ_AB1.TEX", bytes(4, 1));
	write_file(dir + "Z71A.TEX", bytes(4, 1));
	// lines: as the pipe is seen; swapped: when it is swapped in after the
	// look, and opened without blocking, it reads as nothing.
	struct {
		std::string special, arg, lines, swapped;
		int status;
	} cases[] = {
		// A match that is no file ends the run, as an input that cannot be opened.
		{"PIPE.BG", "*.BG", dir + "A.BG\n" + dir + "PIPE.BG\nfile open error![" + dir + "PIPE.BG]\n",
		 dir + "A.BG\n" + dir + "PIPE.BG\nfile read error![" + dir + "PIPE.BG]\n", 1},
		// The files derived from names count as missing, or as empty.
		{"K_KIHON.PL", "KMAIN.TEX",
		 dir + "KMAIN.TEX\nfile open error![" + dir + "K_KIHON.PL]\nnot found!<KMAIN.TEX>\n", dir + "KMAIN.TEX\n", 0},
		{"Z71A.PL", "Z71A.TEX", dir + "Z71A.TEX\nfile open error![" + dir + "Z71A.PL]\nnot found!<Z71A.TEX>\n",
		 dir + "Z71A.TEX\n", 0},
		{"XYZ_A00.TEX", "XYZ_AB1.TEX", dir + "XYZ_AB1.TEX\nfile open error![" + dir + "XYZ_A00.TEX]\n",
		 dir + "XYZ_AB1.TEX\n", 0},
	};
	// Each again with a pipe swapped in after the look: the open neither
	// blocks nor takes it for a file.
	run_opts swapped;
	swapped.env = {std::string("LD_PRELOAD=") + QZT_FIFO_AS_FILE_LIB};
	for (const run_opts &o : {run_opts{}, swapped}) {
		if (sanitized && !o.env.empty())
			break;  // the library cannot be preloaded with a sanitizer
		for (auto &c : cases) {
			fifo(dir + c.special);
			run_result r = go(dir + c.arg, o);
			unlink((dir + c.special).c_str());
			EXPECT_EQ(r.status, c.status) << c.special << r;
			EXPECT_EQ(r.out, o.env.empty() ? c.lines : c.swapped) << c.special;
		}
	}

	// So does a pipe or a device as the first catalogue: the second is used.
	write_file(dir + "00QZT2.BIN", make_catalogue(2, {{"V2.TEX", 4, 2, 0}}, {}));
	write_file(dir + "V2.TEX", join(make_palette(1), bytes(8, 3)));
	unlink((dir + "00QZT1.BIN").c_str());
	fifo(dir + "00QZT1.BIN");
	for (int i = 0; i < 2; i++) {
		if (i) {
			unlink((dir + "00QZT1.BIN").c_str());
			ASSERT_EQ(symlink("/dev/zero", (dir + "00QZT1.BIN").c_str()), 0);
		}
		unlink((out + "V2.BMP").c_str());
		run_result r = go(dir + "V2.TEX");
		EXPECT_EQ(r.out, dir + "V2.TEX\n") << r;
		EXPECT_EQ(decode(out + "V2.BMP").width, 4);
	}
}

TEST_F(Hostile, InterruptsLeaveNothingBehind)
{
	// A 268 MB bitmap: time enough to be interrupted while it is written.
	write_file(dir + "00QZT1.BIN", make_catalogue(1, {{"HUGE.TE", 16384, 16384, 0}}, {}));
	write_file(dir + "HUGE.TEX", join(make_palette(1), bytes(100, 7)));
	bytes older = {'B', 'M', 'o', 'l', 'd'};
	for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
		run_result r;
		for (int attempt = 0; attempt < 3; attempt++) {
			write_file(out + "HUGE.BMP", older);
			child c = start(exe, {dir + "HUGE.TEX"});
			wait_for_file(out, ".qzt2bmp-", 30);  // the signal goes as soon as it is being written
			kill(c.pid, sig);
			r = finish(c);
			if (r.status != 0)
				break;  // else it ended before the signal came: again
		}
		EXPECT_EQ(r.status, 128 + sig) << strsignal(sig);
		EXPECT_EQ(read_bytes(out + "HUGE.BMP"), older) << strsignal(sig);
		EXPECT_EQ(bitmaps(), std::vector<std::string>{"HUGE.BMP"}) << strsignal(sig);
	}
	// A hangup the caller chose to ignore stays ignored: the run goes on.
	run_opts nohup;
	nohup.sighup_ignored = true;
	write_file(out + "HUGE.BMP", older);
	child c = start(exe, {dir + "HUGE.TEX"}, nohup);
	bool writing = wait_for_file(out, ".qzt2bmp-", 30);
	kill(c.pid, SIGHUP);
	run_result r = finish(c);
	EXPECT_TRUE(writing);
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, dir + "HUGE.TEX\n");
	struct stat st;
	EXPECT_TRUE(stat((out + "HUGE.BMP").c_str(), &st) == 0 && st.st_size == 1078 + off_t(16384) * 16384);
	EXPECT_EQ(bitmaps(), std::vector<std::string>{"HUGE.BMP"});
}

TEST_F(Hostile, ANameWithoutWildcardsNamesOneFile)
{
	write_file(dir + "SKY01.BG", make_background(2, gradient));
	write_file(dir + "sky01.bg", make_background(3, checkerboard));
	struct {
		std::string arg, lines;
		int width;
	} cases[] = {
		{"SKY01.BG", "SKY01.BG\n", 2},
		{"sky01.bg", "sky01.bg\n", 3},
		{"Sky01.Bg", "SKY01.BG\n", 2},  // neither exactly: the first in the walk's order
		{"NONE.BG", "", 0},
	};
	for (auto &c : cases) {
		clear_bitmaps();
		run_result r = go(dir + c.arg);
		EXPECT_EQ(r.status, c.lines.empty()) << c.arg;
		EXPECT_EQ(r.out, c.lines.empty() ? "no file matches![" + dir + c.arg + "]\n" : dir + c.lines) << c.arg;
		if (c.width) {
			EXPECT_EQ(decode(out + "SKY01.BMP").width, c.width) << c.arg;
		}
	}
	// A pattern still matches every case, in the order of the upper-cased
	// names, ties by the names' bytes; the second writes over the first.
	run_result r = go(dir + "S?Y01.BG");
	EXPECT_EQ(r.out, dir + "SKY01.BG\n" + dir + "sky01.bg\nbitmap written twice![" + out + "SKY01.BMP]\n");
	EXPECT_EQ(decode(out + "SKY01.BMP").width, 3);
}

TEST_F(Hostile, LowerCaseDiscListsEachFolderOnce)
{
	if (sanitized)
		GTEST_SKIP() << "the counting library cannot be preloaded with a sanitizer";
	// Every texture looks up its palette or companion in any case.
	std::vector<cat_entry> entries = {{"C01_AB1", 4, 4, 0}, {"KTEXTUR", 4, 4, 0}};
	write_file(dir + "00qzt1.bin", make_catalogue(1, entries, {}));
	unlink((dir + "00QZT1.BIN").c_str());
	write_file(dir + "c01_a00.tex", make_palette(2));
	write_file(dir + "k_kihon.pl", make_palette(1));
	for (int i = 0; i < 300; i++) {
		write_file(dir + "c01_ab1" + std::to_string(i) + ".tex", bytes(16, 1));
		write_file(dir + "ktextur" + std::to_string(i) + ".tex", bytes(16, 2));
	}
	std::string count = t / "count";
	run_opts o;
	o.env = {std::string("LD_PRELOAD=") + QZT_COUNT_DIRS_LIB, "QZT_COUNT_DIRS=" + count};
	run_result r = go(dir + "*.tex", o);
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(bitmaps().size(), 600u);
	std::ifstream in(count);
	int listed = -1;
	in >> listed;
	EXPECT_GE(listed, 1);
	EXPECT_LE(listed, 4) << "directories listed for 600 textures";
}

TEST_F(Hostile, FilesThatCannotConvertAreNotRead)
{
	write_file(dir + "A.BG", make_background(2, checkerboard));
	write_file(dir + "Z.BG", make_background(2, checkerboard));
	int fd = open((dir + "MOVIE.STR").c_str(), O_WRONLY | O_CREAT, 0666);
	ASSERT_EQ(ftruncate(fd, 2000000000), 0);  // 2 GB, and no disc space
	close(fd);
	run_result r = go(dir + "*");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, dir + "00QZT1.BIN\nThis file cannot convert!\n" + dir + "A.BG\n" + dir +
	                     "MOVIE.STR\nThis file cannot convert!\n" + dir + "Z.BG\n");
	EXPECT_LT(r.peak_kb, 200 * 1024);
	EXPECT_EQ(bitmaps(), (std::vector<std::string>{"A.BMP", "Z.BMP"}));
}

TEST_F(Hostile, BitmapTooLargeForItsFormatIsRefused)
{
	// 6,400,000 x 224 pixels need 4.3 GB of bitmap: more than its size field
	// holds. The input is sparse; nothing of it is read.
	int fd = open((dir + "WIDE.BG").c_str(), O_WRONLY | O_CREAT, 0666);
	ASSERT_EQ(ftruncate(fd, off_t(448) * 6400000), 0);
	close(fd);
	write_file(dir + "Z.BG", make_background(2, checkerboard));
	run_result r = go(dir + "*.BG");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, dir + "WIDE.BG\nbitmap too large![" + out + "WIDE.BMP]\n" + dir + "Z.BG\n");
	EXPECT_EQ(bitmaps(), std::vector<std::string>{"Z.BMP"});
	EXPECT_LT(r.peak_kb, 200 * 1024);
}

TEST_F(Hostile, FailuresAreNeverASuccess)
{
	write_file(dir + "A.BG", make_background(2, checkerboard));
	std::string locked = t / "locked/";
	make_dir(locked);
	write_file(locked + "L.BG", make_background(2, checkerboard));
	chmod(locked.c_str(), 0);

	// A folder that exists but cannot be listed.
	run_opts as_user;
	as_user.as_user = true;
	run_result r = go(locked + "*.BG", as_user);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "file open error![" + locked + "]\n");

	// Output that cannot be written: status 1, and a word on standard error.
	run_opts full, gone;
	full.stdout_file = "/dev/full";
	gone.stdout_gone = true;
	gone.sigpipe_ignored = true;
	for (run_opts *o : {&full, &gone}) {
		r = go(dir + "A.BG", *o);
		EXPECT_EQ(r.status, 1) << r;
		EXPECT_EQ(r.err, "qzt2bmp: cannot write standard output\n");
		EXPECT_TRUE(exists(out + "A.BMP"));
	}
	chmod(locked.c_str(), 0700);
}

TEST_F(Hostile, AProtectedBitmapStaysProtected)
{
	write_file(dir + "00QZT1.BIN", make_catalogue(1, {{"T.TEX", 2, 2, 0}}, {}));
	write_file(dir + "B.BG", make_background(2, checkerboard));
	write_file(dir + "T.TEX", bytes(600, 1));
	bytes mine = {'B', 'M', 'm', 'i', 'n', 'e'};
	struct {
		std::string input, bitmap, line;
	} cases[] = {{"B.BG", "B.BMP", "file create error!["}, {"T.TEX", "T.BMP", "file create errror.["}};
	for (auto &c : cases) {
		write_file(out + c.bitmap, mine);
		ASSERT_EQ(link((out + c.bitmap).c_str(), (out + "LINK.BMP").c_str()), 0);
		chmod((out + c.bitmap).c_str(), 0400);
		run_opts o;
		o.as_user = true;
		run_result r = go(dir + c.input, o);
		EXPECT_EQ(r.status, 1) << r;
		EXPECT_EQ(r.out, dir + c.input + "\n" + c.line + out + c.bitmap + "]\n");
		struct stat st;
		ASSERT_EQ(stat((out + c.bitmap).c_str(), &st), 0);
		EXPECT_EQ(st.st_nlink, 2u) << "the hard link is broken";
		EXPECT_EQ(read_bytes(out + c.bitmap), mine);
		EXPECT_EQ(bitmaps().size(), 2u) << "a file left beside " << c.bitmap;
		unlink((out + "LINK.BMP").c_str());
		unlink((out + c.bitmap).c_str());
	}
}

// Makes a folder whose path from base is at least len characters long,
// one component at a time, and writes files into it.
static std::string make_deep_dir(const std::string &base, size_t len,
                                 const std::vector<std::pair<std::string, bytes>> &files)
{
	make_dir(base);
	int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
	std::string path = base;
	for (int i = 0; fd >= 0 && path.size() < len; i++) {
		std::string part(200, char('a' + i % 26));
		mkdirat(fd, part.c_str(), 0777);
		int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
		close(fd);
		fd = next;
		path += "/" + part;
	}
	for (auto &f : files) {
		int o = openat(fd, f.first.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
		if (o < 0 || write(o, f.second.data(), f.second.size()) != ssize_t(f.second.size()) || close(o) != 0)
			ADD_FAILURE() << "cannot write " << f.first;
	}
	close(fd);
	return path;
}

TEST_F(Hostile, NoPathIsTooLong)
{
	std::string deep = make_deep_dir(t / "deep", 5050, {{"00QZT1.BIN", make_catalogue(1, {}, {})},
	                                                     {"SKY.BG", make_background(2, checkerboard)}});
	run_opts there;
	there.cwd = deep;
	run_result r = go("*", there);
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, "00QZT1.BIN\nThis file cannot convert!\nSKY.BG\n");
	EXPECT_EQ(decode(out + "SKY.BMP").width, 2);
	// The folder itself as the argument, by its whole path.
	unlink((out + "SKY.BMP").c_str());
	r = go(deep);
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, deep + "/00QZT1.BIN\nThis file cannot convert!\n" + deep + "/SKY.BG\n");
	EXPECT_EQ(decode(out + "SKY.BMP").width, 2);
	run("/bin/rm", {"-rf", t / "deep"});  // GNU rm copes with any depth
}

TEST_F(Hostile, FaultsThatHideInOrdinaryRuns)
{
	// Padding after a narrow row is zero, even after a wide image went
	// through the same buffer.
	write_file(dir + "00QZT1.BIN", make_catalogue(1, {{"A.TEX", 64, 32, 0}, {"B.TEX", 3, 3, 0}, {"C.TEX", 640, 640, 0}}, {}));
	write_file(dir + "A.TEX", join(make_palette(1), bytes(64 * 32, 0xFF)));
	write_file(dir + "B.TEX", join(make_palette(1), bytes(9, 0x11)));
	// Inputs larger than the buffer a run starts with.
	bytes big = join(make_palette(2), make_indexes(640, 640, 3));
	write_file(dir + "C.TEX", big);
	write_file(dir + "D.BG", make_background(1024, gradient));
	// Names equal but for case: byte order between them.
	write_file(dir + "e.bg", make_background(1, checkerboard));
	write_file(dir + "E.BG", make_background(2, checkerboard));
	run_result r = go(dir + "*");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, dir + "00QZT1.BIN\nThis file cannot convert!\n" + dir + "A.TEX\n" + dir + "B.TEX\n" + dir +
	                     "C.TEX\n" + dir + "D.BG\n" + dir + "E.BG\n" + dir + "e.bg\nbitmap written twice![" + out +
	                     "E.BMP]\n");
	bytes b = read_bytes(out + "B.BMP");
	ASSERT_EQ(b.size(), 1078u + 3 * 4);
	EXPECT_EQ(bytes(b.begin() + 1078, b.end()), bytes({0x11, 0x11, 0x11, 0, 0x11, 0x11, 0x11, 0, 0x11, 0x11, 0x11, 0}));
	decoded_image c = decode(out + "C.BMP");
	ASSERT_EQ(c.width, 640);
	bytes pal = make_palette(2);
	EXPECT_EQ(c.pixel(639, 639), palette_rgb(pal, big[512 + 640 * 640 - 1]));
	EXPECT_EQ(c.pixel(1, 0), palette_rgb(pal, big[512 + 1]));
	decoded_image d = decode(out + "D.BMP");
	ASSERT_EQ(d.width, 1024);
	EXPECT_EQ(d.pixel(1023, 223), rgb_of(gradient(1023, 223, 1024)));
	EXPECT_EQ(decode(out + "E.BMP").width, 1);  // e.bg came second
}

TEST_F(Hostile, PickerFallsBackToTheTerminal)
{
	write_file(dir + "SKY.BG", make_background(2, checkerboard));
	std::string stub = t / "stub";
	make_dir(stub);
	make_dir(t / "empty");
	auto zenity = [&](const std::string &script) {
		std::string text = "#!/bin/sh\n" + script + "\n";
		write_file(stub + "/zenity", bytes(text.begin(), text.end()));
		chmod((stub + "/zenity").c_str(), 0755);
	};
	// A display that cannot exist: a socket path in the test's own folder.
	std::string display = t / "no-display";
	std::string no_display = "echo '(zenity:1): Gtk-WARNING **: cannot open display: " + display + "' >&2; exit 1";
	std::string how = "qzt2bmp: no file given, and no dialog or terminal to ask for one; run qzt2bmp FILE or "
	                  "qzt2bmp 'PATTERN'\n";
	struct {
		std::string script, typed, lines;
		int status;
	} cases[] = {
		{no_display, dir + "SKY.BG\n", dir + "SKY.BG\n", 0},  // a stale display: the terminal asks
		{no_display, "", how, 1},                             // and no terminal either
		{"exit 1", "ignored\n", "", 1},                       // a cancel is a cancel
		{"/usr/bin/touch " + t / "ran", "", how, 1},          // relative and empty PATH entries are not searched
	};
	for (auto &c : cases) {
		zenity(c.script);
		run_opts o;
		// The relative case's only absolute folder holds no zenity: the
		// system's own is never reached.
		bool relative = c.script.find("touch") != std::string::npos;
		o.env = {"DISPLAY=" + display, "PATH=" + (relative ? "::stub:" + t / "empty" : stub + ":/usr/bin:/bin")};
		o.cwd = t.path;
		o.tty_input = c.typed;
		o.timeout = 30;
		run_result r = run(exe, {}, o);
		EXPECT_EQ(r.status, c.status) << c.script << r;
		EXPECT_EQ(r.out, c.lines) << c.script;
	}
	EXPECT_FALSE(exists(t / "ran"));
}

// Allocations left before operator new fails in this process; -1: never.
// It takes its memory from malloc, and gives it back with free; new_held
// is what it holds.
static long new_budget = -1;
static size_t new_held = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(size_t n)
{
	if (new_budget == 0)
		throw std::bad_alloc();
	if (new_budget > 0)
		new_budget--;
	if (void *p = malloc(n ? n : 1)) {
		new_held += malloc_usable_size(p);
		return p;
	}
	throw std::bad_alloc();
}
// The form that gives nullptr instead (a sort's buffer): the same budget,
// and the same free.
void *operator new(size_t n, const std::nothrow_t &) noexcept
{
	if (new_budget == 0)
		return nullptr;
	if (new_budget > 0)
		new_budget--;
	void *p = malloc(n ? n : 1);
	new_held += malloc_usable_size(p);
	return p;
}
void operator delete(void *p) noexcept
{
	new_held -= malloc_usable_size(p);
	free(p);
}
void operator delete(void *p, size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

// Runs run with every budget of allocations from none up, until one
// succeeds: each run before ends with "insufficient memory" and status 1,
// and none leaves a temporary file in dir; between runs after each failed
// one. The allocations the run makes, and its lines.
static std::pair<long, std::string> every_budget(int (*run)(int, char **), std::vector<const char *> args,
                                                 const std::string &dir, const std::function<void()> &between)
{
	args.push_back(nullptr);
	for (long n = 0;; n++) {
		testing::internal::CaptureStdout();
		new_budget = n;
		int status = run(int(args.size() - 1), (char **)args.data());
		new_budget = -1;
		std::string got = testing::internal::GetCapturedStdout();
		for (const std::string &f : list_dir(dir))
			EXPECT_NE(f[0], '.') << f << ": temporary file left after " << n << " allocations";
		if (status == 0) {
			printf("%s makes %ld allocations\n", args[0], n);
			EXPECT_EQ(got.find("insufficient"), std::string::npos);
			return std::make_pair(n, got);
		}
		EXPECT_EQ(status, 1) << n << got;
		bool told = got.size() >= 20 && got.substr(got.size() - 20) == "insufficient memory\n";
		EXPECT_TRUE(told) << "after " << n << " allocations: " << got;
		if (!told || n >= 10000)
			return std::make_pair(n, got);
		if (between)
			between();
	}
}

TEST(OutOfMemory, EveryAllocationThatFailsEndsTheRunCleanly)
{
	temp_dir t;
	std::string dir = t / "disc/", out = t / "out/";
	make_dir(dir);
	make_dir(out);
	write_file(dir + "00qzt1.bin", make_catalogue(1, {{"KA.TEX", 2, 2, 2}, {"XYZ_AB1", 2, 2, 0}}, {}));
	write_file(dir + "k_kihon.pl", make_palette(1));
	write_file(dir + "xyz_a00.tex", make_palette(2));
	write_file(dir + "ka.tex", bytes(8, 1));
	write_file(dir + "xyz_ab1.tex", bytes(4, 1));
	write_file(dir + "sky.bg", make_background(2, checkerboard));
	std::string pattern = dir + "*";
	std::vector<char> cwd(4096);
	ASSERT_TRUE(getcwd(cwd.data(), cwd.size()));
	ASSERT_EQ(chdir(out.c_str()), 0);  // started through PATH: bitmaps go here
	EXPECT_GT(every_budget(run_batch, {"qzt2bmp", pattern.c_str()}, out, nullptr).first, 20);
	EXPECT_EQ(list_dir(out), (std::vector<std::string>{"KA0.BMP", "KA1.BMP", "SKY.BMP", "XYZ_AB1.BMP"}));
	// The same as PNGs, whose writer holds memory of its own half way
	// through a file: its temporary file goes with it.
	std::string png_out = t / "png/";
	make_dir(png_out);
	ASSERT_EQ(chdir(png_out.c_str()), 0);
	every_budget(run_batch, {"qzt2bmp", "--png", pattern.c_str()}, png_out, nullptr);
	EXPECT_EQ(list_dir(png_out), (std::vector<std::string>{"KA0.PNG", "KA1.PNG", "SKY.PNG", "XYZ_AB1.PNG"}));
	ASSERT_EQ(chdir(out.c_str()), 0);
	// bmp2qzt over those bitmaps, two of them edited: a background's, saved
	// in lower case, and one of a texture's with an index of another colour.
	bytes sky = read_bytes(out + "SKY.BMP");
	sky[54] ^= 0x80;
	write_file(out + "sky.bmp", sky);
	unlink((out + "SKY.BMP").c_str());
	bytes ka = read_bytes(out + "KA0.BMP");
	ka[1078] = 9;  // 0 to 7 hold one colour
	write_file(out + "KA0.BMP", ka);
	std::string got = every_budget(run_rebuild, {"bmp2qzt", pattern.c_str()}, out, [&] {
		                  unlink((out + "sky.bg").c_str());
		                  unlink((out + "ka.tex").c_str());
	                  }).second;
	EXPECT_NE(got.find("2 written"), std::string::npos) << got;
	EXPECT_EQ(chdir(cwd.data()), 0);
}

// The same into a work folder, whose record each run after the first
// looks files up in as it goes, and bmp2qzt given the folder alone, which
// reads its originals from the record: no temporary file left, not even
// the one a bitmap was written to when memory ran out as the run looked
// whether an edit was saved meanwhile.
TEST(OutOfMemory, AWorkFolderRunEndsCleanlyAtEveryAllocation)
{
	temp_dir t;
	std::string dir = t / "disc/", w = t / "w/";
	make_dir(dir);
	write_file(dir + "00qzt1.bin", make_catalogue(1, {{"KA.TEX", 2, 2, 2}}, {}));
	write_file(dir + "k_kihon.pl", make_palette(1));
	write_file(dir + "ka.tex", bytes(8, 1));
	std::string pattern = dir + "*.tex";
	auto unlink_original = [&] { unlink((w + "ka.tex").c_str()); };
	every_budget(run_batch, {"qzt2bmp", "-o", w.c_str(), pattern.c_str()}, w, unlink_original);
	every_budget(run_batch, {"qzt2bmp", "-o", w.c_str(), pattern.c_str()}, w, unlink_original);
	bytes ka = read_bytes(w + "KA0.BMP");
	ka[1078] = 9;  // 0 to 7 hold one colour
	write_file(w + "KA0.BMP", ka);
	std::string got = every_budget(run_rebuild, {"bmp2qzt", w.c_str()}, w, unlink_original).second;
	EXPECT_NE(got.find("file written![" + w + "ka.tex]"), std::string::npos) << got;
}

// A listing of a few chunks read with every budget of allocations from
// none up: each that fails throws and gives back all it took, midway
// through a merge too; the one that succeeds holds every name in order.
TEST(OutOfMemory, AListingCutShortGivesBackAllItTook)
{
	std::vector<std::string> names;
	for (int i = 0; i < 9000; i++)
		names.push_back((i % 3 ? "s" : "S") + std::to_string(i * 7919 % 100000) + ".bg");
	std::shuffle(names.begin(), names.end(), std::mt19937(3));
	std::vector<std::string> want = names;
	std::sort(want.begin(), want.end(), posixpath::walk_before);
	for (long n = 0;; n++) {
		size_t held = new_held;
		bool read = false;
		try {
			name_table t;
			new_budget = n;
			for (const std::string &name : names)
				t.add(name.c_str(), DT_REG);
			t.finish();
			new_budget = -1;
			read = true;
			ASSERT_EQ(t.size(), want.size());
			for (size_t i = 0; i < want.size(); i++)
				ASSERT_EQ(t.name(i), want[i]) << i;
		} catch (const std::bad_alloc &) {
		}
		new_budget = -1;
		ASSERT_EQ(new_held, held) << "after " << n << " allocations";
		if (read) {
			printf("a listing of %zu names makes %ld allocations\n", names.size(), n);
			break;
		}
	}
}
