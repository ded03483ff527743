// The operating system as Linux and other POSIX systems offer it. Names on
// a disc mounted here may be in any case, so names the program derives are
// matched without regard to ASCII case, and patterns too.
//
// Directories are reached through handles: each is opened once per run and
// listed at most once, however many names are looked up in it, and paths
// longer than the system takes in one call still work.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "name_table.h"
#include "platform.h"

extern char **environ;

#ifndef O_PATH
#define O_PATH O_RDONLY
#endif

std::vector<std::string> begin_process(int argc, char **argv)
{
	// A standard stream started closed is held by /dev/null, read-only, so
	// that no file the program opens (a pipe to zenity, a bitmap) takes its
	// number, and writing to it still fails as it would have.
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		int got = open("/dev/null", O_RDONLY);
		if (got >= 0 && got != fd) {
			dup2(got, fd);
			close(got);
		}
	}
	return std::vector<std::string>(argv, argv + argc);
}

bool write_stream(FILE *stream, const char *text, size_t n)
{
	bool ok = fwrite(text, 1, n, stream) == n;
	return fflush(stream) == 0 && ok;
}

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
		std::string dir = dirs.substr(i, j - i);
		if (!dir.empty() && dir[0] == '/' && access((dir + "/" + name).c_str(), X_OK) == 0)
			return dir + "/" + name;
		i = j + 1;
	}
	return "";
}

struct spawned {
	int status;            // as waitpid gives it; -1 when it could not start
	std::string out, err;  // what it wrote
};

// Runs zenity with args, without a shell, feeding it input; collects what it
// writes on both of its outputs.
static spawned run_zenity(const std::string &zenity, const std::vector<std::string> &args,
                          const std::string &input)
{
	spawned r{-1, "", ""};
	int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
	if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
		for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
			if (fd >= 0)
				close(fd);
		return r;
	}
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, in[0], 0);
	posix_spawn_file_actions_adddup2(&fa, out[1], 1);
	posix_spawn_file_actions_adddup2(&fa, err[1], 2);
	for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
		posix_spawn_file_actions_addclose(&fa, fd);
	std::vector<char *> argv{(char *)"zenity"};
	for (const std::string &a : args)
		argv.push_back((char *)a.c_str());
	argv.push_back(nullptr);
	// Should zenity stop reading early, its input pipe must fail, not end us.
	struct sigaction ignore, saved;
	memset(&ignore, 0, sizeof ignore);
	ignore.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ignore, &saved);
	posix_spawnattr_t at;
	posix_spawnattr_init(&at);
	sigset_t def;
	sigemptyset(&def);
	sigaddset(&def, SIGPIPE);
	posix_spawnattr_setsigdefault(&at, &def);
	posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF);
	pid_t pid;
	int bad = posix_spawn(&pid, zenity.c_str(), &fa, &at, argv.data(), environ);
	posix_spawnattr_destroy(&at);
	posix_spawn_file_actions_destroy(&fa);
	close(in[0]);
	close(out[1]);
	close(err[1]);
	// Its input is written as it reads, its outputs read as they come, so
	// that no pipe fills up while the other side waits.
	size_t sent = 0;
	int to = in[1];
	if (bad || input.empty()) {
		close(to);
		to = -1;
	}
	struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {to, POLLOUT, 0}};
	while (!bad && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
		if (poll(fds, 3, -1) < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || !fds[i].revents)
				continue;
			char buf[4096];
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n > 0)
				(i ? r.err : r.out).append(buf, size_t(n));
			else if (n == 0 || errno != EINTR)
				close(fds[i].fd), fds[i].fd = -1;
		}
		if (fds[2].fd >= 0 && fds[2].revents) {
			ssize_t n = fds[2].revents & POLLOUT ? write(to, input.data() + sent, input.size() - sent) : -1;
			if (n > 0)
				sent += size_t(n);
			if (n > 0 ? sent == input.size() : n == 0 || !(fds[2].revents & POLLOUT) || errno != EINTR)
				close(to), fds[2].fd = to = -1;
		}
	}
	for (int fd : {to, fds[0].fd, fds[1].fd})
		if (fd >= 0)
			close(fd);
	if (!bad)
		while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
		}
	sigaction(SIGPIPE, &saved, nullptr);
	return r;
}

// zenity ends with status 1 both when the user cancels and when it cannot
// reach the display; only the second says so on its error output.
static bool zenity_ran(const spawned &r)
{
	if (r.status < 0 || !WIFEXITED(r.status))
		return false;
	int code = WEXITSTATUS(r.status);
	return code == 0 || (code == 1 && r.err.find("cannot open display") == std::string::npos);
}

// Asks on the controlling terminal, never on standard output. False with
// no terminal there.
static bool ask_terminal(const std::string &prompt, std::string &path, bool &asked)
{
	int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
	asked = fd >= 0;
	if (fd < 0)
		return false;
	FILE *tty = fdopen(fd, "r+");
	if (!tty) {
		close(fd);
		return false;
	}
	fputs(prompt.c_str(), tty);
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

// GTK's patterns are case-sensitive, and discs show names in any case:
// "*.[Bb][Gg]" for "BG".
static std::string any_case(const char *ext)
{
	std::string p = "*.";
	for (; *ext; ext++) {
		char c = *ext;
		bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
		p += letter ? std::string("[") + char(c & ~0x20) + char(c | 0x20) + "]" : std::string(1, c);
	}
	return p;
}

picked pick_input(const char *program, const picker_filter &filter, const std::string &prompt)
{
	picked r;
	const char *x = getenv("DISPLAY"), *wl = getenv("WAYLAND_DISPLAY");
	std::string zenity = (x && *x) || (wl && *wl) ? find_in_path("zenity") : "";
	if (!zenity.empty()) {
		std::vector<char> cwd(4096);
		while (!getcwd(cwd.data(), cwd.size()) && errno == ERANGE)
			cwd.resize(cwd.size() * 2);
		std::string title = std::string("--title=") + program, patterns;
		for (const char *const *e = filter.extensions; *e; e++)
			patterns += (patterns.empty() ? "" : " ") + any_case(*e);
		std::vector<std::string> args = {"--file-selection", title,
		                                 std::string("--file-filter=") + filter.label + " | " + patterns,
		                                 "--file-filter=All files | *"};
		if (cwd[0] == '/')
			args.push_back("--filename=" + std::string(cwd.data()) + "/");
		spawned z = run_zenity(zenity, args, "");
		if (zenity_ran(z)) {
			while (!z.out.empty() && (z.out.back() == '\n' || z.out.back() == '\r'))
				z.out.pop_back();
			r.path = z.out;
			r.how = r.path.empty() ? picked::cancelled : picked::file;
			r.in_window = !r.path.empty() && !isatty(1);
			return r;
		}
	}
	bool asked;
	if (ask_terminal(prompt, r.path, asked) || asked) {
		r.how = r.path.empty() ? picked::cancelled : picked::file;
		return r;
	}
	r.how = picked::no_way;
	return r;
}

bool own_console() { return false; }

bool console_input() { return isatty(0); }

// Keys typed during the run are dropped: only an Enter pressed after the
// prompt ends the wait.
void wait_for_enter()
{
	tcflush(0, TCIFLUSH);
	int c;
	while ((c = getchar()) != EOF && c != '\n') {
	}
}

void show_lines(const char *program, const std::string &lines)
{
	std::string zenity = find_in_path("zenity");
	if (!zenity.empty())
		run_zenity(zenity, {"--text-info", std::string("--title=") + program + ": result", "--width=640",
		                    "--height=400"},
		           lines.empty() ? "(nothing to convert)\n" : lines);
}

std::string program_dir(const char *argv0)
{
	// Started through PATH: an installed tool writes where its user is.
	if (!strchr(argv0, '/'))
		return "";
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

// --- directories ---

typedef std::pair<dev_t, ino_t> dir_id;

// A folder's handle: opened for the path it is kept under, or lent by a
// walk, which closes it itself; with the folder's identity, which keys
// its listing.
struct dir_handle {
	int fd;
	bool lent;
	dir_id id;
	bool known;  // id holds: the system told about the handle
};

struct fs {
	std::map<std::string, dir_handle> dir_fds;  // handles by the path they were opened with
	// Listings by folder: those of folders a walk holds, and the last few
	// looked in; a folder's walk lists it anew.
	struct listing_slot {
		std::shared_ptr<name_table> names;
		unsigned long used;  // when last asked for
	};
	std::map<dir_id, listing_slot> listings;
	unsigned long asked = 0;
	unsigned serial = 0;  // of the temporary files made
	pid_t pid = getpid();  // names them
	const name_table none{EBADF};  // the listing of a folder the system cannot tell about
};

// A handle on dir ("" is the current directory) that needs no permission
// to read it: enough to open, create and rename files in it. Opened one
// component at a time when the path is longer than one call takes.
static int open_dir(const std::string &dir)
{
	const int how = O_PATH | O_DIRECTORY | O_CLOEXEC;
	int fd = open(dir.empty() ? "." : dir.c_str(), how);
	if (fd >= 0 || errno != ENAMETOOLONG)
		return fd;
	fd = open(dir[0] == '/' ? "/" : ".", how);
	for (size_t i = 0; fd >= 0 && i < dir.size();) {
		size_t j = dir.find('/', i);
		j = j == std::string::npos ? dir.size() : j;
		if (j > i) {
			int next = openat(fd, dir.substr(i, j - i).c_str(), how);
			int e = errno;
			close(fd);
			fd = next;
			errno = e;
		}
		i = j + 1;
	}
	return fd;
}

static volatile sig_atomic_t pending_fd = -1;

// Handles kept, walks' aside: past this many, those not in use are closed,
// so that a walk of many thousand folders does not run out of them.
enum { kept_handles = 128 };

static int dir_fd(fs &sys, const std::string &dir)
{
	auto it = sys.dir_fds.find(dir);
	if (it != sys.dir_fds.end())
		return it->second.fd;
	if (sys.dir_fds.size() > kept_handles) {
		for (auto at = sys.dir_fds.begin(); at != sys.dir_fds.end();) {
			if (at->second.lent || at->second.fd == pending_fd) {
				++at;
			} else {
				close(at->second.fd);
				at = sys.dir_fds.erase(at);
			}
		}
	}
	dir_handle &slot = sys.dir_fds[dir];  // made first: no handle is lost should this fail
	slot = {open_dir(dir), false, {}, false};
	int fd = slot.fd, e = errno;
	struct stat st;
	if (fd < 0)
		sys.dir_fds.erase(dir);
	else if (fstat(fd, &st) == 0)
		slot.id = dir_id(st.st_dev, st.st_ino), slot.known = true;
	errno = e;
	return fd;
}

// Calls f with each name in the directory of handle fd; false when it cannot
// be listed.
template <typename F>
static bool list_dir(int fd, F f)
{
	int rd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR *d = rd >= 0 ? fdopendir(rd) : nullptr;
	if (!d) {
		int e = errno;
		if (rd >= 0)
			close(rd);
		errno = e;
		return false;
	}
	int failed = 0;
	try {
		for (errno = 0; dirent *e = readdir(d); errno = 0)
			if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
				f(e);
		failed = errno;  // a listing cut short is no listing
	} catch (...) {
		closedir(d);
		throw;
	}
	closedir(d);
	errno = failed;
	return !failed;
}

// The names in the directory of handle fd, in walk order.
static std::shared_ptr<name_table> read_listing(int fd)
{
	auto names = std::make_shared<name_table>();
	if (!list_dir(fd, [&](dirent *e) { names->add(e->d_name, e->d_type); }))
		names->error = errno ? errno : EIO;
	names->finish();
	return names;
}

// Listings kept of folders no walk holds: a run that looks in each of
// thousands of folders keeps the few it looks in now.
enum { kept_listings = 8 };

// The names in the directory of handle fd, whose identity is id, in walk
// order: read when first asked for, and again only after the folder's
// listing was let go or its walk listed it anew (fresh).
static std::shared_ptr<const name_table> listing(fs &sys, int fd, const dir_id &id, bool fresh = false)
{
	auto it = sys.listings.find(id);
	if (it != sys.listings.end() && !fresh) {
		it->second.used = ++sys.asked;
		return it->second.names;
	}
	if (it != sys.listings.end())
		sys.listings.erase(it);  // let go before the new one is read
	size_t idle = 0;
	for (const auto &l : sys.listings)
		idle += l.second.names.use_count() == 1;
	while (idle >= kept_listings) {
		auto oldest = sys.listings.end();
		for (auto at = sys.listings.begin(); at != sys.listings.end(); ++at)
			if (at->second.names.use_count() == 1 && (oldest == sys.listings.end() || at->second.used < oldest->second.used))
				oldest = at;
		sys.listings.erase(oldest);
		idle--;
	}
	auto names = read_listing(fd);
	sys.listings[id] = {names, ++sys.asked};
	return names;
}

// Opens name in the directory of handle fd for binary reading if it is a
// regular file, looking before opening so that a pipe or device is never
// opened. One swapped in after the look is opened without blocking, and
// reads as nothing: file_length refuses it, a palette read of it fails.
static FILE *open_regular(int fd, const std::string &name)
{
	struct stat st;
	if (fstatat(fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
		return nullptr;
	int f = openat(fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (f < 0)
		return nullptr;
	FILE *fp = fdopen(f, "rb");
	if (!fp) {
		close(f);
		return nullptr;
	}
	setvbuf(fp, nullptr, _IONBF, 0);  // one read of what is asked
	return fp;
}

// The listing of the folder kept under dir in the run's handles, if the
// run has one; null if not.
static name_table *listing_kept(fs &sys, const std::string &dir)
{
	auto h = sys.dir_fds.find(dir);
	if (h == sys.dir_fds.end() || !h->second.known)
		return nullptr;
	auto l = sys.listings.find(h->second.id);
	return l == sys.listings.end() ? nullptr : l->second.names.get();
}

// The listing of the folder of handle fd, kept under dir in the run's
// handles ("" for none: the system is asked who it is); an empty one for a
// folder the system cannot tell about.
static std::shared_ptr<const name_table> listing_of(fs &sys, int fd, const std::string *dir)
{
	auto it = dir ? sys.dir_fds.find(*dir) : sys.dir_fds.end();
	if (it != sys.dir_fds.end() && it->second.fd == fd && it->second.known)
		return listing(sys, fd, it->second.id);
	struct stat st;
	if (fstat(fd, &st) == 0)
		return listing(sys, fd, dir_id(st.st_dev, st.st_ino));
	return std::shared_ptr<const name_table>(std::shared_ptr<const name_table>(), &sys.none);
}

// Opens name in the directory of handle fd (kept under dir, if given): the
// exact name if it is there, else the first name in byte order that equals
// it but for ASCII case.
static FILE *open_nocase(fs &sys, int fd, const std::string &name, const std::string *dir = nullptr)
{
	if (FILE *f = open_regular(fd, name))
		return f;
	auto names = listing_of(sys, fd, dir);
	auto range = names->nocase(name.c_str());
	for (size_t i = range.first; i < range.second; i++)
		if (names->name(i) != name)
			if (FILE *f = open_regular(fd, names->name(i)))
				return f;
	return nullptr;
}

// --- input ---

std::string as_pattern(const std::string &input)
{
	struct stat st;
	bool dir = stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
	if (!dir && errno == ENAMETOOLONG) {
		int fd = open_dir(input);
		dir = fd >= 0;
		if (dir)
			close(fd);
	}
	return dir ? posixpath::dir_pattern(input) : input;
}

struct walk {
	fs *sys = nullptr;
	walk *parent = nullptr;  // the walk of the folder this one's was met in, or null
	// The folder's handle, its own. A walk lends it to the folder handles
	// under its path while it is the deepest open; while a walk of one of
	// its folders is open, it holds none: a tree of any depth takes a few.
	int fd = -1;
	std::string lent;  // the path it is lent under, while it is
	dev_t dev = 0;
	ino_t ino = 0;
	bool known = false;  // dev and ino hold
	// What it gives: the very file named, or the names of its folder's
	// listing that match pattern (the first only, for a name that is not a
	// pattern).
	std::string named;
	std::shared_ptr<const name_table> names;
	std::string pattern;
	bool single = false;
	size_t next = 0;  // in names
	size_t given = 0;
	// The entry last given, and what the listing said it is.
	std::string name;
	unsigned char type = DT_UNKNOWN;
};

static void lend(walk *w, const std::string &path)
{
	auto it = w->sys->dir_fds.find(path);
	if (it != w->sys->dir_fds.end())
		return;  // a handle of its own there already
	w->sys->dir_fds[path] = dir_handle{w->fd, true, dir_id(w->dev, w->ino), w->known};
	w->lent = path;
}

static void take_back(walk *w)
{
	if (!w->lent.empty())
		w->sys->dir_fds.erase(w->lent);
	w->lent.clear();
}

// A walk of the folder of handle fd (its own), listing the names that match last.
static walk *list_walk(fs &sys, walk *parent, int fd, const std::string &last, const std::string &path,
                       bool exact = false)
{
	std::unique_ptr<walk> w(new walk);
	w->sys = &sys, w->parent = parent, w->fd = fd;
	struct stat st;
	bool known = w->known = fstat(fd, &st) == 0;
	if (known)
		w->dev = st.st_dev, w->ino = st.st_ino;
	if ((exact || !posixpath::has_wildcard(last)) && !last.empty() &&
	    fstatat(fd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
		w->named = last;  // the very file named
	} else if (!exact) {
		w->names = known ? listing(sys, fd, dir_id(w->dev, w->ino), true) : read_listing(fd);
		if (w->names->error && w->names->error != ENOENT) {
			int e = w->names->error;
			close(fd);
			w->fd = -1;
			errno = e;
			return nullptr;
		}
		w->pattern = last;
		w->single = !posixpath::has_wildcard(last);  // a name, not a pattern: one file
	}
	lend(w.get(), path);
	return w.release();
}

static walk *open_top(fs &sys, const std::string &pattern, bool exact)
{
	std::string dir = posixpath::source_dir(pattern), last = pattern.substr(dir.size());
	int fd = open_dir(dir);
	if (fd < 0) {
		if (errno != ENOENT && errno != ENOTDIR)
			return nullptr;
		walk *w = new walk;  // not there: no match
		w->sys = &sys;
		return w;
	}
	return list_walk(sys, nullptr, fd, last, dir, exact);
}

walk *walk_open(fs &sys, const std::string &pattern) { return open_top(sys, pattern, false); }

walk *walk_open_exact(fs &sys, const std::string &path) { return open_top(sys, path, true); }

walk *walk_open_in(walk *w, const std::string &name, const std::string &dir)
{
	int fd = openat(w->fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return nullptr;
	walk *in = list_walk(*w->sys, w, fd, "*", dir);
	if (!in)
		return nullptr;
	take_back(w);
	close(w->fd);
	w->fd = -1;
	return in;
}

bool walk_next(walk *w, std::string &name, bool &dir)
{
	if (w->given && (w->single || !w->named.empty()))
		return false;
	if (!w->named.empty()) {
		w->name = w->named, w->type = DT_UNKNOWN;
	} else {
		const name_table *t = w->names.get();
		while (t && w->next < t->size() && !posixpath::match(w->pattern.c_str(), t->name(w->next)))
			w->next++;
		if (!t || w->next >= t->size())
			return false;
		w->name = t->name(w->next), w->type = t->type(w->next);
		w->next++;
	}
	w->given++;
	name = w->name;
	// Most file systems say what an entry is; ask only where they do not.
	struct stat st;
	dir = w->type == DT_DIR || ((w->type == DT_UNKNOWN || w->type == DT_LNK) &&
	                            fstatat(w->fd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode));
	return true;
}

// Gives the walk of the folder w was met in its handle back, by the way up
// from w's: the same folder, or none should the tree have moved meanwhile.
static void resume_parent(walk *w)
{
	walk *p = w->parent;
	if (!p || p->fd >= 0 || w->fd < 0)
		return;
	int fd = openat(w->fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
	struct stat st;
	if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != p->dev || st.st_ino != p->ino)) {
		close(fd);
		fd = -1;
	}
	p->fd = fd;
	if (fd >= 0 && !w->lent.empty()) {
		// The parent's path is the child's less its last part.
		size_t at = w->lent.find_last_of('/', w->lent.size() - 2);
		lend(p, at == std::string::npos ? "" : w->lent.substr(0, at + 1));
	}
}

void walk_close(walk *w)
{
	if (!w)
		return;
	resume_parent(w);
	take_back(w);
	if (w->fd >= 0)
		close(w->fd);
	delete w;
}

bool walk_real_dir(walk *w)
{
	struct stat st;
	return w->type == DT_DIR || (w->type == DT_UNKNOWN && fstatat(w->fd, w->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
	                             S_ISDIR(st.st_mode));
}

bool walk_entry_is(walk *w, const folder_id &id)
{
	struct stat st;
	return id.known && fstatat(w->fd, w->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && uint64_t(st.st_dev) == id.a &&
	       uint64_t(st.st_ino) == id.b;
}

FILE *walk_open_file(walk *w, const std::string &name) { return w->fd < 0 ? nullptr : open_regular(w->fd, name); }

FILE *walk_open_catalogue(walk *w, const char *const names[2], int &variant, std::string &name)
{
	const name_table *t = w->names.get();
	for (int v = 1; v <= 2 && w->fd >= 0 && t; v++) {
		auto range = t->nocase(names[v - 1]);
		for (size_t i = range.first; i < range.second; i++) {
			if (FILE *f = open_regular(w->fd, t->name(i))) {
				variant = v;
				name = t->name(i);
				return f;
			}
		}
	}
	return nullptr;
}

folder_id folder_identity(fs &, const std::string &dir)
{
	folder_id id;
	int fd = open_dir(dir);
	struct stat st;
	if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
		id.a = uint64_t(st.st_dev), id.b = uint64_t(st.st_ino);
		id.known = true;
	}
	if (fd >= 0)
		close(fd);
	return id;
}

std::string source_dir_of(const std::string &input) { return posixpath::source_dir(input); }

std::string parent_folder(const std::string &dir) { return posixpath::parent(dir); }

std::string current_folder()
{
	std::vector<char> cwd(4096);
	while (!getcwd(cwd.data(), cwd.size()) && errno == ERANGE)
		cwd.resize(cwd.size() * 2);
	return std::string(cwd.data()) + (cwd[0] && cwd[1] ? "/" : "");
}

std::string full_path_of(const std::string &path)
{
	std::string dir = posixpath::source_dir(path);
	return posixpath::absolute(dir, current_folder()) + path.substr(dir.size());
}

FILE *open_input(fs &sys, const std::string &path)
{
	std::string dir = posixpath::source_dir(path), name = path.substr(dir.size());
	int fd = dir_fd(sys, dir);
	const name_table *kept = fd < 0 ? nullptr : listing_kept(sys, dir);
	return fd < 0 || (kept && !kept->may_hold(name)) ? nullptr : open_regular(fd, name);
}

FILE *open_catalogue(fs &sys, const std::string &, const std::string &source_dir, const char *const names[2],
                     int &variant, std::string &tried, std::string &from)
{
	// From the source directory up to '/', the first that holds a catalogue,
	// walking up through handles so that no path is ever too long. A
	// source directory that is not there starts the search at its nearest
	// ancestor that is.
	std::string d = source_dir;
	int fd = open_dir(d);
	while (fd < 0 && !d.empty() && d != "/") {
		size_t at = d.find_last_of('/', d.size() - 2);
		d = at == std::string::npos ? "" : d.substr(0, at + 1);
		fd = open_dir(d);
	}
	tried = std::string("/") + names[1];
	from = d.empty() ? "." : d.size() > 1 ? d.substr(0, d.size() - 1) : d;
	// The folder looked in, as a full path, for naming the one found.
	std::vector<char> cwd(4096);
	while (!getcwd(cwd.data(), cwd.size()) && errno == ERANGE)
		cwd.resize(cwd.size() * 2);
	std::string at = posixpath::absolute(d, cwd.data());
	struct stat here, up;
	while (fd >= 0 && fstat(fd, &here) == 0) {
		for (int v = 1; v <= 2; v++) {
			if (FILE *f = open_nocase(sys, fd, names[v - 1])) {
				variant = v;
				tried = at + names[v - 1];
				close(fd);
				return f;
			}
		}
		at = posixpath::parent(at);
		int parent = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
		close(fd);
		fd = parent;
		if (fd >= 0 && fstat(fd, &up) == 0 && up.st_dev == here.st_dev && up.st_ino == here.st_ino)
			break;  // '/' is its own parent
	}
	if (fd >= 0)
		close(fd);
	return nullptr;
}

FILE *open_derived(fs &sys, const std::string &dir, const std::string &name, std::string &shown)
{
	shown = dir + name;
	int fd = dir_fd(sys, dir);
	return fd < 0 ? nullptr : open_nocase(sys, fd, name, &dir);
}

bool derived_exists(fs &sys, const std::string &dir, const std::string &name, std::string &shown)
{
	shown = dir + name;
	int fd = dir_fd(sys, dir);
	struct stat st;
	const name_table *kept = fd < 0 ? nullptr : listing_kept(sys, dir);
	if (fd < 0 || ((!kept || kept->may_hold(name)) && fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0))
		return fd >= 0;
	auto names = listing_of(sys, fd, &dir);
	auto range = names->nocase(name.c_str());
	if (range.first == range.second)
		return false;
	shown = dir + names->name(range.first);
	return true;
}

std::vector<derived_entry> open_variants(fs &sys, const std::string &dir, const std::string &name)
{
	std::vector<derived_entry> found;
	int fd = dir_fd(sys, dir);
	if (fd < 0)
		return found;
	auto names = listing_of(sys, fd, &dir);
	auto range = names->nocase(name.c_str());
	found.reserve(range.second - range.first + 1);  // nothing opened is lost to a failed push
	try {
		// The exact name first, as it is now, where the listing does not
		// rule it out: one there that cannot be opened (a folder, a link to
		// nothing) is there all the same. Only where listed so: where case
		// is folded, a name listed in another case is that same file.
		struct stat st;
		std::string path = dir + name;
		bool exact = names->may_hold(name, false);
		FILE *f = exact ? open_regular(fd, name) : nullptr;
		if (f || (exact && fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0))
			found.push_back({std::move(path), f});
		for (size_t i = range.first; i < range.second; i++) {
			if (names->name(i) == name)
				continue;
			path = dir + names->name(i);
			found.push_back({std::move(path), open_regular(fd, names->name(i))});
		}
	} catch (...) {
		for (derived_entry &e : found)
			if (e.f)
				fclose(e.f);
		throw;
	}
	return found;
}

std::string companion_dir(const std::string &source_dir) { return source_dir; }

// The later of the two times: a copy that keeps its original's
// modification time is still a change.
static bool stamp_of(const struct stat &st, uint64_t &length, uint64_t &time)
{
	if (!S_ISREG(st.st_mode))
		return false;
	auto ns = [](const struct timespec &t) { return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec); };
	length = uint64_t(st.st_size);
	time = std::max(ns(st.st_mtim), ns(st.st_ctim));
	return true;
}

bool file_stamp(fs &sys, const std::string &path, uint64_t &length, uint64_t &time)
{
	std::string dir = posixpath::source_dir(path);
	int fd = dir_fd(sys, dir);
	struct stat st;
	return fd >= 0 && fstatat(fd, path.substr(dir.size()).c_str(), &st, 0) == 0 && stamp_of(st, length, time);
}

bool file_stamp(FILE *f, uint64_t &length, uint64_t &time)
{
	struct stat st;
	return fstat(fileno(f), &st) == 0 && stamp_of(st, length, time);
}

// A file held open goes on reading the same bytes when another is renamed
// over its name.
FILE *open_snapshot(fs &sys, const std::string &path) { return open_input(sys, path); }

uint64_t time_now()
{
	struct timespec t;
	clock_gettime(CLOCK_REALTIME, &t);
	return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

bool seek_file(FILE *f, uint64_t at) { return fseeko(f, off_t(at), SEEK_SET) == 0; }

bool file_length(FILE *f, size_t &len)
{
	struct stat st;
	if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
		return false;
	len = size_t(st.st_size);
	return true;
}

// --- output ---

std::string as_dir(const std::string &dir) { return !dir.empty() && dir.back() == '/' ? dir : dir + "/"; }

bool is_one_name(const std::string &) { return true; }

bool make_dirs(const std::string &dir)
{
	struct stat st;
	if ((mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
		return true;
	// Each part in turn from the top, through handles, so that a path of any
	// length is made; one already there is no failure.
	int fd = open(dir[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
	for (size_t i = 0; fd >= 0 && i < dir.size();) {
		size_t j = dir.find('/', i);
		j = j == std::string::npos ? dir.size() : j;
		if (j > i) {
			std::string part = dir.substr(i, j - i);
			mkdirat(fd, part.c_str(), 0777);
			int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
			close(fd);
			fd = next;
		}
		i = j + 1;
	}
	if (fd < 0)
		return false;
	close(fd);
	return true;
}

// The temporary file being written, for the interrupt handler: its
// directory's handle (pending_fd, above) and its name, in storage a handler
// may read. A handler can reach nothing else, so these two are the
// process's own.
static char pending_name[64];

static void on_interrupt(int sig)
{
	int fd = pending_fd;
	if (fd >= 0)
		unlinkat(fd, pending_name, 0);
	signal(sig, SIG_DFL);
	raise(sig);  // ends the process as the signal would have
}

static const int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Interrupts held off while the temporary file is created or renamed, so
// that the handler never sees it half recorded.
static void hold_interrupts(bool hold, sigset_t &saved)
{
	sigset_t set;
	sigemptyset(&set);
	for (int s : interrupts)
		sigaddset(&set, s);
	if (hold)
		sigprocmask(SIG_BLOCK, &set, &saved);
	else
		sigprocmask(SIG_SETMASK, &saved, nullptr);
}

fs *fs_open()
{
	std::unique_ptr<fs> sys(new fs);
	for (int s : interrupts) {
		struct sigaction sa, old;
		memset(&sa, 0, sizeof sa);
		sa.sa_handler = on_interrupt;
		sigemptyset(&sa.sa_mask);
		// A signal the caller chose to ignore (nohup, a background job)
		// stays ignored.
		if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
			sigaction(s, &sa, nullptr);
	}
	// Past a file-size limit, writes fail with EFBIG and the writer says so,
	// instead of the process ending without a word.
	signal(SIGXFSZ, SIG_IGN);
	return sys.release();
}

void fs_close(fs *sys)
{
	if (!sys)
		return;
	for (auto &d : sys->dir_fds)
		if (!d.second.lent)
			close(d.second.fd);
	delete sys;
}

bool may_replace(fs &sys, const std::string &dir, const std::string &name)
{
	int fd = dir_fd(sys, dir);
	return fd < 0 || faccessat(fd, name.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

FILE *create_temp(fs &sys, const std::string &dir, const char *program, std::string &tmp)
{
	int fd = dir_fd(sys, dir);
	if (fd < 0)
		return nullptr;
	for (int tries = 0; tries < 100; tries++) {
		tmp = "." + std::string(program) + "-" + std::to_string(sys.pid) + "-" + std::to_string(sys.serial++) +
		      ".tmp";
		sigset_t saved;
		hold_interrupts(true, saved);
		int f = openat(fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if (f >= 0) {
			snprintf(pending_name, sizeof pending_name, "%s", tmp.c_str());
			pending_fd = fd;
		}
		int e = errno;
		hold_interrupts(false, saved);
		if (f >= 0) {
			FILE *fp = fdopen(f, "wb");
			if (!fp) {
				close(f);
				remove_temp(sys, dir, tmp);
			}
			return fp;
		}
		if (e != EEXIST)
			return nullptr;
	}
	return nullptr;
}

// tmpfile()'s file has no name from the start: nothing is left behind.
FILE *scratch_file() { return tmpfile(); }

static_assert(sizeof(sigset_t) <= 256, "interrupts_held keeps a sigset_t");

interrupts_held::interrupts_held()
{
	sigset_t was;
	hold_interrupts(true, was);
	memcpy(saved, &was, sizeof was);
}

interrupts_held::~interrupts_held()
{
	sigset_t was;
	memcpy(&was, saved, sizeof was);
	hold_interrupts(false, was);
}

bool append_to_file(fs &sys, const std::string &dir, const std::string &name, const std::string &text)
{
	int d = dir_fd(sys, dir);
	int fd = d < 0 ? -1 : openat(d, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
	for (size_t at = 0; ok && at < text.size();) {
		ssize_t n = write(fd, text.data() + at, text.size() - at);
		if (n < 0 && errno == EINTR)
			continue;
		ok = n > 0;
		at += ok ? size_t(n) : 0;
	}
	return close(fd) == 0 && ok;
}

bool replace_temp(fs &sys, const std::string &dir, const std::string &tmp, const std::string &name)
{
	int fd = dir_fd(sys, dir);
	sigset_t saved;
	hold_interrupts(true, saved);
	bool ok = fd >= 0 && renameat(fd, tmp.c_str(), fd, name.c_str()) == 0;
	if (ok)
		pending_fd = -1;
	hold_interrupts(false, saved);
	if (ok)
		if (name_table *kept = listing_kept(sys, dir))
			kept->made(name);  // the listing holds it as well
	return ok;
}

void remove_temp(fs &sys, const std::string &dir, const std::string &tmp)
{
	int fd = dir_fd(sys, dir);
	sigset_t saved;
	hold_interrupts(true, saved);
	if (fd >= 0)
		unlinkat(fd, tmp.c_str(), 0);
	pending_fd = -1;
	hold_interrupts(false, saved);
}
