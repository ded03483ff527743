#include "desktop.h"

#include <signal.h>
#include <sys/stat.h>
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

static void stop_x()
{
	if (xvfb_pid > 0) {
		kill(xvfb_pid, SIGTERM);
		waitpid(xvfb_pid, nullptr, 0);
	}
}

const std::string &x_display()
{
	static std::string display;
	if (display.empty()) {
		for (int n = 100 + getpid() % 800; display.empty(); n++) {
			std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
			struct stat st;
			if (stat(sock.c_str(), &st) == 0)
				continue;
			std::string d = ":" + std::to_string(n);
			xvfb_pid = fork();
			if (xvfb_pid == 0) {
				setsid();
				freopen("/dev/null", "w", stderr);
				execlp("Xvfb", "Xvfb", d.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
				       (char *)nullptr);
				_exit(127);
			}
			for (int i = 0; i < 100 && stat(sock.c_str(), &st) != 0; i++)
				std::this_thread::sleep_for(std::chrono::milliseconds(100));
			display = d;
			setenv("DISPLAY", d.c_str(), 1);
			atexit(stop_x);
		}
	}
	return display;
}

static std::string xdo_out(const std::vector<std::string> &args)
{
	run_opts o;
	o.env = {"DISPLAY=" + x_display()};
	std::string out = run("/usr/bin/xdotool", args, o).out;
	while (!out.empty() && out.back() == '\n')
		out.pop_back();
	return out;
}

void xdo(const std::vector<std::string> &args) { xdo_out(args); }

std::string wait_window(const std::string &name, int seconds)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
	while (std::chrono::steady_clock::now() < end) {
		std::string ids = xdo_out({"search", "--name", "^" + name + "$"});
		if (!ids.empty())
			return ids.substr(0, ids.find('\n'));
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	}
	return "";
}

bool window_exists(const std::string &id)
{
	run_opts o;
	o.env = {"DISPLAY=" + x_display()};
	return run("/usr/bin/xdotool", {"getwindowname", id}, o).status == 0;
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
