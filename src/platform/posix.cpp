// The operating system as Linux and other POSIX systems offer it. Names on
// a disc mounted here may be in any case, so names the program derives are
// matched without regard to ASCII case, and patterns too.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../common/qzt.h"
#include "platform.h"

extern char **environ;

// --- the picker ---

// The first executable called name in the absolute directories of $PATH, or
// "". Empty and relative entries are passed over: a program of that name in
// the folder being converted must never be the one that runs.
static std::string find_in_path(const char *name)
{
	const char *path = getenv("PATH");
	std::string dirs = path ? path : "";
	size_t i = 0;
	while (i <= dirs.size()) {
		size_t j = dirs.find(':', i);
		if (j == std::string::npos)
			j = dirs.size();
		std::string full = dirs.substr(i, j - i) + "/" + name;
		if (full[0] == '/' && access(full.c_str(), X_OK) == 0)
			return full;
		i = j + 1;
	}
	return "";
}

// Runs zenity's file dialog, without a shell; true with the chosen path.
static bool pick_with_zenity(const std::string &zenity, std::string &path)
{
	int out[2];
	if (pipe(out) != 0)
		return false;
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, out[1], 1);
	posix_spawn_file_actions_addclose(&fa, out[0]);
	posix_spawn_file_actions_addclose(&fa, out[1]);
	posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
	const char *args[] = {"zenity", "--file-selection", "--title=qzt2bmp",
	                      "--file-filter=*.BG *.bg *.TEX *.tex", nullptr};
	pid_t pid;
	int err = posix_spawn(&pid, zenity.c_str(), &fa, nullptr, (char **)args, environ);
	posix_spawn_file_actions_destroy(&fa);
	close(out[1]);
	std::string got;
	char buf[4096];
	ssize_t n;
	while (err == 0 && ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
		if (n > 0)
			got.append(buf, size_t(n));
	close(out[0]);
	int status = 0;
	if (err != 0)
		return false;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return false;
	while (!got.empty() && (got.back() == '\n' || got.back() == '\r'))
		got.pop_back();
	path = got;
	return !path.empty();
}

// Asks on the controlling terminal, never on standard output.
static bool pick_on_terminal(std::string &path)
{
	int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return false;
	FILE *tty = fdopen(fd, "r+");
	if (!tty) {
		close(fd);
		return false;
	}
	fputs("qzt2bmp: file or pattern to convert (empty to cancel): ", tty);
	fflush(tty);
	std::string line;
	int c;
	while ((c = getc(tty)) != EOF && c != '\n')
		line += char(c);
	fclose(tty);
	if (!line.empty() && line.back() == '\r')
		line.pop_back();
	path = line;
	return !path.empty();
}

bool pick_input(std::string &path)
{
	const char *x = getenv("DISPLAY"), *wl = getenv("WAYLAND_DISPLAY");
	if ((x && *x) || (wl && *wl)) {
		std::string zenity = find_in_path("zenity");
		if (!zenity.empty())
			return pick_with_zenity(zenity, path);
	}
	return pick_on_terminal(path);
}

std::string program_dir(const char *argv0)
{
	std::vector<char> buf(4096);
	for (;;) {
		ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
		if (n < 0)
			return posixpath::source_dir(argv0);
		if (size_t(n) < buf.size())
			return posixpath::source_dir(std::string(buf.data(), size_t(n)));
		buf.resize(buf.size() * 2);
	}
}

// --- names ---

static bool is_dir(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens path for binary reading if it is a regular file.
static FILE *open_file(const std::string &path)
{
	FILE *f = fopen(path.c_str(), "rb");
	struct stat st;
	if (f && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
		fclose(f);
		f = nullptr;
	}
	if (f)
		setvbuf(f, nullptr, _IONBF, 0);  // one read of what is asked
	return f;
}

// Opens name in dir: the exact name if it is there, else the first name in
// byte order that equals it but for ASCII case.
static FILE *open_nocase(const std::string &dir, const std::string &name)
{
	if (FILE *f = open_file(dir + name))
		return f;
	DIR *d = opendir(dir.empty() ? "." : dir.c_str());
	if (!d)
		return nullptr;
	std::vector<std::string> found;
	while (dirent *e = readdir(d))
		if (posixpath::compare_upper(e->d_name, name.c_str()) == 0)
			found.push_back(e->d_name);
	closedir(d);
	std::sort(found.begin(), found.end());
	for (const std::string &n : found)
		if (FILE *f = open_file(dir + n))
			return f;
	return nullptr;
}

struct walk {
	struct entry {
		std::string name;
		unsigned char type;  // d_type: what readdir said the entry is
	};
	std::string dir;
	std::vector<entry> entries;
	size_t next;
};

walk *walk_open(const std::string &pattern)
{
	std::string dir = posixpath::source_dir(pattern);
	walk *w = new walk{dir, {}, 0};
	std::string last = pattern.substr(dir.size());
	DIR *d = opendir(dir.empty() ? "." : dir.c_str());
	if (!d)
		return w;
	while (dirent *e = readdir(d)) {
		if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
			continue;
		if (posixpath::match(last.c_str(), e->d_name))
			w->entries.push_back({e->d_name, e->d_type});
	}
	closedir(d);
	// Upper-cased byte order, ties by the names themselves: the same order
	// whatever case the disc was mounted in.
	std::sort(w->entries.begin(), w->entries.end(), [](const walk::entry &a, const walk::entry &b) {
		int c = posixpath::compare_upper(a.name.c_str(), b.name.c_str());
		return c ? c < 0 : a.name < b.name;
	});
	return w;
}

bool walk_next(walk *w, std::string &name, bool &dir)
{
	if (w->next >= w->entries.size())
		return false;
	const walk::entry &e = w->entries[w->next++];
	name = e.name;
	// Most file systems say what an entry is; ask only where they do not.
	dir = e.type == DT_DIR || ((e.type == DT_UNKNOWN || e.type == DT_LNK) && is_dir(w->dir + name));
	return true;
}

void walk_close(walk *w) { delete w; }

std::string source_dir_of(const std::string &input) { return posixpath::source_dir(input); }

FILE *open_catalogue(const std::string &, const std::string &source_dir, int &variant,
                     std::string &tried)
{
	std::vector<char> cwd(4096);
	while (!getcwd(cwd.data(), cwd.size()) && errno == ERANGE)
		cwd.resize(cwd.size() * 2);
	// From the source directory up to '/', the first that holds a catalogue.
	for (std::string d = posixpath::absolute(source_dir, cwd.data()); !d.empty();
	     d = posixpath::parent(d)) {
		for (int v = 1; v <= 2; v++) {
			FILE *f = open_nocase(d, v == 1 ? "00QZT1.BIN" : "00QZT2.BIN");
			if (f) {
				variant = v;
				return f;
			}
		}
	}
	tried = "/00QZT2.BIN";
	return nullptr;
}

FILE *open_derived(const std::string &dir, const std::string &name, std::string &shown)
{
	shown = dir + name;
	return open_nocase(dir, name);
}

std::string companion_dir(const std::string &source_dir) { return source_dir; }

// --- output ---

FILE *create_temp(const std::string &dir, std::string &tmp)
{
	static const std::string tag = ".qzt2bmp-" + std::to_string(getpid()) + "-";
	static unsigned serial;
	for (int tries = 0; tries < 100; tries++) {
		tmp = dir + tag + std::to_string(serial++) + ".tmp";
		// "x": created here or not at all; "e": closed on exec.
		if (FILE *f = fopen(tmp.c_str(), "wbxe"))
			return f;
		if (errno != EEXIST)
			return nullptr;
	}
	return nullptr;
}

bool replace_file(const std::string &tmp, const std::string &path)
{
	return rename(tmp.c_str(), path.c_str()) == 0;
}

void remove_file(const std::string &path) { unlink(path.c_str()); }

bool file_length(FILE *f, size_t &len)
{
	struct stat st;
	if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
		len = size_t(st.st_size);
		return true;
	}
	if (fseeko(f, 0, SEEK_END) != 0)
		return false;
	off_t n = ftello(f);
	if (n < 0 || fseeko(f, 0, SEEK_SET) != 0)
		return false;
	len = size_t(n);
	return true;
}
