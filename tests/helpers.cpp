#include "helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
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

temp_dir::~temp_dir() { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

bytes read_bytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string &path)
{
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
	std::sort(names.begin(), names.end());
	return names;
}

child start(const std::string &program, const std::vector<std::string> &args, const run_opts &opts)
{
	int out[2];
	if (pipe(out) != 0)
		abort();
	pid_t pid = fork();
	if (pid == 0) {
		setsid();  // no controlling terminal: the picker cannot prompt
		int null = open("/dev/null", O_RDWR);
		dup2(null, 0);
		dup2(out[1], 1);
		close(out[0]);
		close(out[1]);
		for (const std::string &e : opts.env)
			putenv(strdup(e.c_str()));
		for (const std::string &u : opts.unset)
			unsetenv(u.c_str());
		if (opts.fsize_limit) {
			signal(SIGXFSZ, SIG_IGN);
			struct rlimit rl = {rlim_t(opts.fsize_limit), rlim_t(opts.fsize_limit)};
			setrlimit(RLIMIT_FSIZE, &rl);
		}
		if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0)
			_exit(126);
		std::vector<char *> argv{strdup(program.c_str())};
		for (const std::string &a : args)
			argv.push_back(strdup(a.c_str()));
		argv.push_back(nullptr);
		execve(program.c_str(), argv.data(), environ);
		printf("exec %s: %s\n", program.c_str(), strerror(errno));
		fflush(stdout);
		_exit(127);
	}
	close(out[1]);
	return child{pid, out[0]};
}

run_result finish(const child &c)
{
	run_result r{0, "", 0};
	char buf[4096];
	ssize_t n;
	while ((n = read(c.out, buf, sizeof buf)) > 0)
		r.out.append(buf, size_t(n));
	close(c.out);
	int status;
	struct rusage ru;
	wait4(c.pid, &status, 0, &ru);
	r.peak_kb = ru.ru_maxrss;
	r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	return r;
}

run_result run(const std::string &program, const std::vector<std::string> &args, const run_opts &opts)
{
	return finish(start(program, args, opts));
}

std::string install_program(const temp_dir &dir)
{
	std::string bin = dir / "bin";
	mkdir(bin.c_str(), 0777);
	std::string exe = bin + "/qzt2bmp";
	write_file(exe, read_bytes(QZT2BMP_PATH));
	chmod(exe.c_str(), 0755);
	return exe;
}

unsigned image::pixel(int x, int y) const
{
	const unsigned char *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
	return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
}

image decode(const std::string &path)
{
	image img;
	bytes file = read_bytes(path);
	int comp;
	unsigned char *px = stbi_load_from_memory(file.data(), int(file.size()), &img.width,
	                                          &img.height, &comp, 3);
	EXPECT_NE(px, nullptr) << path << ": " << stbi_failure_reason();
	if (px)
		img.rgb.assign(px, px + size_t(img.width) * size_t(img.height) * 3);
	stbi_image_free(px);
	return img;
}

unsigned rgb_of(unsigned v)
{
	return (v & 31) << 3 << 16 | (v >> 5 & 31) << 3 << 8 | (v >> 10 & 31) << 3;
}

unsigned palette_rgb(const bytes &palette, unsigned n)
{
	return rgb_of(unsigned(palette[2 * n]) << 8 | palette[2 * n + 1]);
}

std::ostream &operator<<(std::ostream &os, const run_result &r)
{
	return os << "status " << r.status << ", output \"" << r.out << "\"";
}
