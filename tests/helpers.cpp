/*
 * Runs the programs under test as child processes and gives the tests what they need around that:
 * temporary folders, installed copies, folder listings and decoded images. start() forks a child
 * whose outputs are pipes, and finish() drains these, collects the child and closes the
 * descriptors, so a child is passed to finish() once. run() is the two in a row; find_tool() uses
 * it to try out candidates. Setup that fails in the parent aborts the test run, while in the child
 * it mostly exits with 126, or 127 when the exec fails.
 */
#include "helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG  // the browser's screenshots
#include <stb/stb_image.h>

extern char **environ;

temp_dir::temp_dir()
{
	const char *base = getenv("TMPDIR");
	std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qzt-test-XXXXXX";
	std::vector<char> buf(tmpl.begin(), tmpl.end());
	buf.push_back(0);
	if (!mkdtemp(buf.data()))
		abort();
	path = buf.data();
}

static int remove_entry(const char *p, const struct stat *, int, struct FTW *)
{
	chmod(p, 0700);
	return remove(p);
}

// FTW_DEPTH hands over a folder after its contents, so remove() finds it empty; FTW_PHYS keeps the
// walk from following symbolic links out of the folder.
temp_dir::~temp_dir() { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

bytes read_bytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string &path)
{
	// lstat, so a symbolic link counts as there even when its target is gone.
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string &dir)
{
	std::vector<std::string> names;
	if (DIR *d = opendir(dir.c_str())) {
		while (dirent *e = readdir(d))
			if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
				names.push_back(e->d_name);
		closedir(d);
	}
	// readdir has no fixed order; sorted by byte value, capitals come before small letters and
	// UTF-8 names last, the order expected lists must have.
	std::sort(names.begin(), names.end());
	return names;
}

// chdir to a path of any length, one component at a time when needed.
static int change_dir(const std::string &dir)
{
	if (chdir(dir.c_str()) == 0)
		return 0;
	if (errno != ENAMETOOLONG)
		return -1;
	if (dir[0] == '/' && chdir("/") != 0)
		return -1;
	// For "/ab/c" the steps are "ab" and "c": the empty part before a slash is skipped, as is one
	// between doubled slashes.
	for (size_t i = 0; i < dir.size();) {
		size_t j = dir.find('/', i);
		j = j == std::string::npos ? dir.size() : j;
		if (j > i && chdir(dir.substr(i, j - i).c_str()) != 0)
			return -1;
		i = j + 1;
	}
	return 0;
}

child start(const std::string &program, const std::vector<std::string> &args, const run_opts &opts)
{
	int out[2], err[2], tty = -1, tty_child = -1;
	if (pipe(out) != 0 || pipe(err) != 0)
		abort();
	// With tty_input alone the terminal is only the controlling one, reached through /dev/tty, and
	// standard input stays /dev/null; tty_stdin makes it standard input too.
	if (!opts.tty_input.empty() || opts.tty_stdin) {
		tty = posix_openpt(O_RDWR | O_NOCTTY);
		if (tty < 0 || grantpt(tty) != 0 || unlockpt(tty) != 0)
			abort();
		tty_child = open(ptsname(tty), O_RDWR | O_NOCTTY);
		if (tty_child < 0)
			abort();
	}
	pid_t pid = fork();
	if (pid == 0) {
		setsid();  // no controlling terminal: the picker cannot prompt
		if (tty_child >= 0)
			ioctl(tty_child, TIOCSCTTY, 0);
		int null = open("/dev/null", O_RDWR);
		dup2(opts.tty_stdin ? tty_child : null, 0);
		if (!opts.stdout_file.empty()) {
			int f = open(opts.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
			dup2(f, 1);
		} else if (opts.stdout_gone) {
			// A pipe whose reading end is closed: writing to it raises SIGPIPE, or fails with
			// EPIPE where that signal is ignored.
			int gone[2];
			if (pipe(gone) != 0)
				_exit(126);
			close(gone[0]);
			dup2(gone[1], 1);
		} else {
			dup2(out[1], 1);
		}
		dup2(err[1], 2);
		for (int fd : {out[0], out[1], err[0], err[1], tty, tty_child})
			if (fd > 2)
				close(fd);
		// putenv keeps the pointer it is given, hence the copy. Unsetting comes second, so a name
		// in both lists ends up unset.
		for (const std::string &e : opts.env)
			putenv(strdup(e.c_str()));
		for (const std::string &u : opts.unset)
			unsetenv(u.c_str());
		if (opts.sigpipe_ignored)
			signal(SIGPIPE, SIG_IGN);
		if (opts.sighup_ignored)
			signal(SIGHUP, SIG_IGN);
		if (opts.fsize_limit) {
			struct rlimit rl = {rlim_t(opts.fsize_limit), rlim_t(opts.fsize_limit)};
			setrlimit(RLIMIT_FSIZE, &rl);
		}
		if (opts.mem_limit) {
			struct rlimit rl = {rlim_t(opts.mem_limit), rlim_t(opts.mem_limit)};
			setrlimit(RLIMIT_AS, &rl);
		}
		// Root without the powers that override file permissions is held to
		// them as any user is, and can still run everything root can.
		if (opts.as_user && getuid() == 0)
			for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
				if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
					_exit(126);
		// Comes after stdout_file was opened, so a relative stdout_file is taken from the caller's
		// folder, but a relative program path from cwd.
		if (!opts.cwd.empty() && change_dir(opts.cwd) != 0)
			_exit(126);
		std::vector<char *> argv{strdup(opts.argv0.empty() ? program.c_str() : opts.argv0.c_str())};
		for (const std::string &a : args)
			argv.push_back(strdup(a.c_str()));
		argv.push_back(nullptr);
		execve(program.c_str(), argv.data(), environ);
		printf("exec %s: %s\n", program.c_str(), strerror(errno));
		fflush(stdout);
		_exit(127);
	}
	// The parent's copies of the writing ends must go, or finish() would never see the end of the
	// outputs.
	close(out[1]);
	close(err[1]);
	if (tty_child >= 0)
		close(tty_child);
	if (tty >= 0 && write(tty, opts.tty_input.data(), opts.tty_input.size()) < 0)
		abort();
	return child{pid, out[0], err[0], tty, opts};
}

run_result finish(const child &c)
{
	run_result r;
	// Both outputs read as they come, the terminal's drained; a child that
	// outlives its time is killed, so that a hang fails instead of blocking.
	struct pollfd fds[3] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}, {c.tty, POLLIN, 0}};
	auto end = time(nullptr) + c.opts.timeout;
	bool killed = false;
	// Only the two outputs keep the loop going, not the terminal. A descriptor set to -1 is done
	// with, and poll ignores it.
	while (fds[0].fd >= 0 || fds[1].fd >= 0) {
		long left = long(end - time(nullptr));
		if (left <= 0 && !killed) {
			kill(c.pid, SIGKILL);
			killed = true;
		}
		if (poll(fds, 3, left > 0 ? int(left * 1000) : 1000) <= 0)
			continue;
		for (int i = 0; i < 3; i++) {
			if (fds[i].fd < 0 || !fds[i].revents)
				continue;
			char buf[4096];
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n > 0 && i < 2)
				(i ? r.err : r.out).append(buf, size_t(n));
			else if (n <= 0 && !(n < 0 && errno == EINTR))
				fds[i].fd = -1;
		}
	}
	for (int fd : {c.out, c.err, c.tty})
		if (fd >= 0)
			close(fd);
	int status;
	struct rusage ru;
	wait4(c.pid, &status, 0, &ru);
	r.peak_kb = ru.ru_maxrss;
	// Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
	r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	if (killed)
		r.err += "(killed after " + std::to_string(c.opts.timeout) + " s)";
	return r;
}

run_result run(const std::string &program, const std::vector<std::string> &args, const run_opts &opts)
{
	return finish(start(program, args, opts));
}

static std::string install(const temp_dir &dir, const char *built, const char *name)
{
	std::string bin = dir / "bin";
	// The result is ignored because bin may already be there, from installing the other program in
	// the same folder.
	mkdir(bin.c_str(), 0777);
	std::string exe = bin + "/" + name;
	write_file(exe, read_bytes(built));
	chmod(exe.c_str(), 0755);
	return exe;
}

std::string install_program(const temp_dir &dir) { return install(dir, QZT2BMP_PATH, "qzt2bmp"); }
std::string install_rebuild(const temp_dir &dir) { return install(dir, BMP2QZT_PATH, "bmp2qzt"); }

bool wait_for_file(const std::string &dir, const std::string &prefix, int seconds)
{
	// The clock counts whole seconds, so the wait can be up to a second shorter than asked, and 0
	// seconds never looks.
	for (auto end = time(nullptr) + seconds; time(nullptr) < end;) {
		for (const std::string &n : list_dir(dir))
			if (n.compare(0, prefix.size(), prefix) == 0)
				return true;
		usleep(100);
	}
	return false;
}

std::string find_tool(const std::string &name, const std::vector<std::string> &probe, const std::string &want)
{
	const char *env = getenv("PATH");
	std::string path = env ? env : "/usr/bin:/bin";
	for (size_t at = 0; at <= path.size();) {
		size_t end = path.find(':', at);
		if (end == std::string::npos)
			end = path.size();
		std::string exe = path.substr(at, end - at) + "/" + name;
		if (exe[0] == '/' && access(exe.c_str(), X_OK) == 0) {
			// Being executable is not enough: the candidate must exit with 0 and print want, else
			// the search goes on to the next folder in PATH.
			run_result r = run(exe, probe);
			if (r.status == 0 && r.out.find(want) != std::string::npos)
				return exe;
		}
		at = end + 1;
	}
	return "";
}

// The colour as 0xRRGGBB, from rows stored top first. x and y are not checked, and an image that
// failed to decode has no pixels to ask for.
unsigned decoded_image::pixel(int x, int y) const
{
	const unsigned char *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
	return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
}

decoded_image decode(const std::string &path)
{
	decoded_image img;
	bytes file = read_bytes(path);
	int comp;
	// The 3 asks for RGB whatever the file holds, so 8-bit bitmaps arrive with their palette
	// applied.
	unsigned char *px = stbi_load_from_memory(file.data(), int(file.size()), &img.width,
	                                          &img.height, &comp, 3);
	EXPECT_NE(px, nullptr) << path << ": " << stbi_failure_reason();
	if (px)
		img.rgb.assign(px, px + size_t(img.width) * size_t(img.height) * 3);
	stbi_image_free(px);
	return img;
}

// Five bits a channel, red lowest, each scaled by 8; the top bit is ignored. 0x0909 holds red 9,
// green 8 and blue 2, which gives 0x484010.
unsigned rgb_of(unsigned v)
{
	return (v & 31) << 3 << 16 | (v >> 5 & 31) << 3 << 8 | (v >> 10 & 31) << 3;
}

// Entries are two bytes, high byte first: entry 3 is bytes 6 and 7. The palette must hold at least
// 2n + 2 bytes.
unsigned palette_rgb(const bytes &palette, unsigned n)
{
	return rgb_of(unsigned(palette[2 * n]) << 8 | palette[2 * n + 1]);
}

std::ostream &operator<<(std::ostream &os, const run_result &r)
{
	os << "status " << r.status << ", output \"" << r.out << "\"";
	if (!r.err.empty())
		os << ", standard error \"" << r.err << "\"";
	return os;
}
