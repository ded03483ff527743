#include "desktop.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

bool have(const char *program)
{
	std::string path = getenv("PATH") ? getenv("PATH") : "";
	size_t i = 0;
	while (i <= path.size()) {
		size_t j = path.find(':', i);
		if (j == std::string::npos)
			j = path.size();
		if (access((path.substr(i, j - i) + "/" + program).c_str(), X_OK) == 0)
			return true;
		i = j + 1;
	}
	return false;
}

static std::unique_ptr<temp_dir> prefix_dir;

static void stop_wine()
{
	if (prefix_dir)
		run("/bin/sh", {"-c", "wineserver -k"});
	prefix_dir.reset();
}

const std::string &wine_prefix()
{
	static std::string path;
	if (!prefix_dir) {
		// Wine's desktop process starts with the first program and keeps the
		// display it found: give it one from the start where there can be one.
		if (have("Xvfb"))
			x_display();
		prefix_dir.reset(new temp_dir);
		path = prefix_dir->path + "/prefix";
		setenv("WINEPREFIX", path.c_str(), 1);
		setenv("WINEDEBUG", "-all", 1);
		setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no Mono or Gecko prompts
		if (run("/bin/sh", {"-c", "wineboot -i >/dev/null 2>&1 && wineserver -w"}).status != 0)
			path.clear();
		atexit(stop_wine);
	}
	return path;
}

void map_drive_d(const std::string &dir)
{
	std::string link = wine_prefix() + "/dosdevices/d:";
	unlink(link.c_str());
	if (symlink(dir.c_str(), link.c_str()) != 0)
		abort();
}

child start_wine(const std::string &exe, const std::vector<std::string> &args, run_opts opts)
{
	std::vector<std::string> all{exe};
	all.insert(all.end(), args.begin(), args.end());
	wine_prefix();  // sets WINEPREFIX for the children
	return start("/usr/bin/wine", all, opts);
}

run_result run_wine(const std::string &exe, const std::vector<std::string> &args, run_opts opts)
{
	return finish(start_wine(exe, args, opts));
}

static pid_t xvfb_pid;
static Display *xdpy;  // the tests' own connection, open while the run lasts

static void stop_x()
{
	if (xdpy)
		XCloseDisplay(xdpy);
	if (xvfb_pid > 0) {
		kill(xvfb_pid, SIGTERM);
		waitpid(xvfb_pid, nullptr, 0);
	}
}

// Windows come and go while the tree is walked or a window is asked about:
// an error about one that has gone is an answer, not a failure.
static int ignore_x_error(Display *, XErrorEvent *) { return 0; }

// Starts Xvfb on a display number of its own choosing, which -displayfd
// makes it write once it is ready for clients; "" if it never does.
// -noreset: by default the server resets whenever its last client leaves,
// and a client connecting meanwhile is refused; every xdotool run is such a
// last client, and a program starting then would find no display.
static std::string start_xvfb()
{
	int fd[2];
	if (pipe(fd) != 0)
		return "";
	xvfb_pid = fork();
	if (xvfb_pid == 0) {
		setsid();
		close(fd[0]);
		freopen("/dev/null", "w", stderr);
		std::string n = std::to_string(fd[1]);
		execlp("Xvfb", "Xvfb", "-displayfd", n.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
		       "1280x1024x24", (char *)nullptr);
		_exit(127);
	}
	close(fd[1]);
	std::string number;
	pollfd p{fd[0], POLLIN, 0};
	char c;
	// Generous: a loaded machine can be slow to start a server.
	while (poll(&p, 1, 60000) == 1 && read(fd[0], &c, 1) == 1 && c != '\n')
		number += c;
	close(fd[0]);
	return number.empty() ? "" : ":" + number;
}

const std::string &x_display()
{
	static std::string display;
	static bool tried;
	if (!tried) {
		tried = true;
		std::string d = start_xvfb();
		atexit(stop_x);
		// Ready means that a client gets in.
		for (int i = 0; !d.empty() && i < 300 && !(xdpy = XOpenDisplay(d.c_str())); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		if (xdpy) {
			XSetErrorHandler(ignore_x_error);
			display = d;
			setenv("DISPLAY", d.c_str(), 1);
		}
	}
	return display;
}

bool exited(const child &c)
{
	siginfo_t si{};
	return waitid(P_PID, id_t(c.pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == c.pid;
}

void kill_child(const child &c) { kill(-c.pid, SIGKILL); }

// _NET_WM_NAME, else WM_NAME; "" for a window without one, or gone.
static std::string window_name(Window w)
{
	static Atom net_name = XInternAtom(xdpy, "_NET_WM_NAME", False);
	static Atom utf8 = XInternAtom(xdpy, "UTF8_STRING", False);
	Atom type;
	int format;
	unsigned long n = 0, left;
	unsigned char *data = nullptr;
	std::string name;
	if (XGetWindowProperty(xdpy, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &left, &data) == Success &&
	    data)
		name.assign(reinterpret_cast<char *>(data), n);
	if (data)
		XFree(data);
	char *s = nullptr;
	if (name.empty() && XFetchName(xdpy, w, &s) && s)
		name = s;
	if (s)
		XFree(s);
	return name;
}

static bool viewable(Window w)
{
	XWindowAttributes a;
	return XGetWindowAttributes(xdpy, w, &a) && a.map_state == IsViewable;
}

// The first viewable window below w, depth first, named title; 0 if none.
static Window find_window(Window w, const std::string &title)
{
	Window root, parent, *kids = nullptr;
	unsigned n = 0;
	if (!XQueryTree(xdpy, w, &root, &parent, &kids, &n))
		return 0;
	Window found = 0;
	for (unsigned i = 0; i < n && !found; i++)
		found = window_name(kids[i]) == title && viewable(kids[i]) ? kids[i] : find_window(kids[i], title);
	if (kids)
		XFree(kids);
	return found;
}

unsigned long wait_window(const std::string &title, int seconds, const child &c)
{
	if (!xdpy)
		return 0;
	auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
	while (std::chrono::steady_clock::now() < end && !exited(c)) {
		if (Window w = find_window(DefaultRootWindow(xdpy), title))
			return w;
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	}
	return 0;
}

bool window_exists(unsigned long id) { return xdpy && viewable(id); }

// True if w is inside (or is) top.
static bool within(Window w, Window top)
{
	while (w != top && w != None && w != PointerRoot) {
		Window root, parent, *kids = nullptr;
		unsigned n;
		if (!XQueryTree(xdpy, w, &root, &parent, &kids, &n))
			return false;
		if (kids)
			XFree(kids);
		w = parent == root ? None : parent;
	}
	return w == top;
}

// Gives id the focus; true once the server has given it (no window manager
// here, so nothing else moves it).
static bool focus(Window id)
{
	for (int i = 0; i < 50 && viewable(id); i++) {
		XSetInputFocus(xdpy, id, RevertToParent, CurrentTime);
		Window f;
		int revert;
		XGetInputFocus(xdpy, &f, &revert);
		if (within(f, id))
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	return false;
}

static void xdo(const std::vector<std::string> &args)
{
	run_opts o;
	o.env = {"DISPLAY=" + x_display()};
	run("/usr/bin/xdotool", args, o);
}

void press_key(const char *key) { xdo({"key", key}); }

bool type_into(unsigned long id, const std::string &text, const char *key, bool location)
{
	if (!focus(id))
		return false;
	std::this_thread::sleep_for(std::chrono::milliseconds(700));
	if (!text.empty()) {
		if (location)
			xdo({"key", "ctrl+l"});
		xdo({"key", "ctrl+a"});
		xdo({"type", "--delay", "60", text});
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
	}
	xdo({"key", key});
	return true;
}

bool answer(unsigned long id, const std::string &text, const char *key, bool location)
{
	for (int attempt = 0; attempt < 5 && window_exists(id); attempt++) {
		if (!type_into(id, text, key, location))
			continue;
		for (int i = 0; i < 50 && window_exists(id); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(200));
	}
	return !window_exists(id);
}

std::string crlf(const std::string &text)
{
	std::string out;
	for (char c : text) {
		if (c == '\n')
			out += '\r';
		out += c;
	}
	return out;
}
