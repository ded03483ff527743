// Shared by the tests: temporary folders, files, running the program and
// decoding what it wrote with an independent decoder (stb_image).
#pragma once

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "samples.h"

// Whether the suite is built with the sanitizers (QZT_SANITIZED), whose
// shadow memory and quarantine change what a test may measure.
#ifdef QZT_SANITIZED
static const bool sanitized = true;
#else
static const bool sanitized = false;
#endif

// A fresh folder that is removed with everything in it when the test ends.
struct temp_dir {
	std::string path;  // no trailing '/'
	temp_dir();
	~temp_dir();
	std::string operator/(const std::string &name) const { return path + "/" + name; }
};

bytes read_bytes(const std::string &path);
bool exists(const std::string &path);
std::vector<std::string> list_dir(const std::string &dir);  // sorted names

struct run_result {
	int status;  // exit status, or 128 + signal
	std::string out;
	long peak_kb;     // the child's peak resident memory
	std::string err;  // its standard error, not compared
	run_result(int s = 0, std::string o = "", long kb = 0) : status(s), out(std::move(o)), peak_kb(kb) {}
	bool operator==(const run_result &o) const { return status == o.status && out == o.out && peak_kb == o.peak_kb; }
};
std::ostream &operator<<(std::ostream &os, const run_result &r);

// How run() starts the child.
struct run_opts {
	std::vector<std::string> env;  // NAME=value added or replacing
	std::vector<std::string> unset;
	long fsize_limit = 0;          // RLIMIT_FSIZE in bytes, 0 for none
	std::string cwd;               // of any length
	std::string argv0;             // argument 0, when not the program's path
	bool as_user = false;          // held to file permissions, as a user who is not root
	bool sigpipe_ignored = false;
	bool sighup_ignored = false;   // as under nohup
	std::string stdout_file;       // standard output to this file ("" : a pipe read by the test)
	bool stdout_gone = false;      // standard output a pipe nobody reads from
	long mem_limit = 0;            // RLIMIT_AS in bytes, 0 for none
	std::string tty_input;         // when set, a terminal that types this
	bool tty_stdin = false;        // a terminal (typing tty_input) as standard input too
	int timeout = 300;             // seconds before the child is killed
};

// A program started by start(); finish() reads its output to the end and
// waits for it.
struct child {
	int pid, out, err, tty;
	run_opts opts;
};
child start(const std::string &program, const std::vector<std::string> &args, const run_opts &opts = {});
run_result finish(const child &c);

// Runs program with args (args[0] excluded) in its own session with no
// terminal and no standard input; captures standard output.
run_result run(const std::string &program, const std::vector<std::string> &args,
               const run_opts &opts = {});

// The built program copied into dir/bin, so that its bitmaps land there;
// bmp2qzt beside it, where it finds them.
std::string install_program(const temp_dir &dir);
std::string install_rebuild(const temp_dir &dir);

// Waits until dir holds a file whose name starts with prefix (a temporary
// file being written); false after seconds without one.
bool wait_for_file(const std::string &dir, const std::string &prefix, int seconds);

// A test that needs an outside tool the suite lists (tools/packages, the
// test group) skips without it; when CI is set it fails instead, so that a
// machine that lacks one never passes quietly.
#define NEED_TOOL(have, what)                                                          \
	do {                                                                               \
		if (!(have)) {                                                                 \
			if (getenv("CI") && *getenv("CI"))                                          \
				FAIL() << what << ", which the suite needs (CI is set)";                  \
			else                                                                       \
				GTEST_SKIP() << what;                                                  \
		}                                                                              \
	} while (0)

// A program on PATH whose answer to probe holds want; "" when none does.
std::string find_tool(const std::string &name, const std::vector<std::string> &probe, const std::string &want);


// A test that runs the built program from t/bin, where its bitmaps land.
struct installed : testing::Test {
	temp_dir t;
	std::string exe, out;  // out ends in '/'
	void SetUp() override
	{
		exe = install_program(t);
		out = t / "bin/";
	}
};

// A test of a work folder: both programs in t/bin, the sample disc in
// disc (its tree by tools/qztgen), the work folder w, both ending in '/'.
struct sample_work : installed {
	std::string back, disc, w;
	void SetUp() override
	{
		installed::SetUp();
		back = install_rebuild(t);
		disc = t / "disc/";
		make_dir(disc);
		write_sample_tree(t / "disc");
		w = t / "w/";
	}
};

struct decoded_image {
	int width = 0, height = 0;
	std::vector<unsigned char> rgb;  // top row first
	unsigned pixel(int x, int y) const;  // 0xRRGGBB
};
// Decodes a bitmap with stb_image; fails the test when it cannot.
decoded_image decode(const std::string &path);

// The RGB that a colour15 value shows as: 0xRRGGBB.
unsigned rgb_of(unsigned v15);
// The RGB of palette entry n of a 512-byte palette.
unsigned palette_rgb(const bytes &palette, unsigned n);
