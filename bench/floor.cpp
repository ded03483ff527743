// qzt_floor: the I/O that a run over a corpus cannot avoid, with no
// conversion, for the benchmark to measure the programs against.
//
//   qzt_floor MANIFEST OUTDIR
//       qzt2bmp's: for each input of the manifest, open and read it whole,
//       and for each bitmap it gives, write that many bytes in one call to a
//       temporary file in OUTDIR and rename it into place.
//   qzt_floor --rebuild MANIFEST BMPDIR OUTDIR [EDITED]
//       bmp2qzt's: for each input, open and read it whole, then open and
//       read whole each of its bitmaps in BMPDIR. Each input listed in the
//       file EDITED (one path a line) is written as well, its size in one
//       call to a temporary file in OUTDIR renamed to its own name.
//
// Manifest lines: input path, then for each bitmap its name and size, all
// separated by tabs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

static void die(const std::string &what)
{
	perror(what.c_str());
	exit(1);
}

// Opens path and reads it whole into buf; its length.
static size_t read_whole(const std::string &path, std::vector<char> &buf)
{
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		die(path);
	fseeko(f, 0, SEEK_END);
	size_t len = size_t(ftello(f));
	fseeko(f, 0, SEEK_SET);
	if (len > buf.size())
		buf.resize(len);
	if (fread(buf.data(), 1, len, f) != len)
		die(path);
	fclose(f);
	return len;
}

// Writes n bytes of buf in one call to a temporary file in outdir and
// renames it to name.
static void write_renamed(const std::string &outdir, const std::string &name, std::vector<char> &buf, size_t n)
{
	if (n > buf.size())
		buf.resize(n);
	std::string tmp = outdir + ".floor.tmp", dst = outdir + name;
	int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
	if (fd < 0 || write(fd, buf.data(), n) != ssize_t(n) || close(fd) != 0 || rename(tmp.c_str(), dst.c_str()) != 0)
		die(dst);
}

int main(int argc, char **argv)
{
	bool rebuild = argc >= 2 && strcmp(argv[1], "--rebuild") == 0;
	if (!(rebuild ? argc == 5 || argc == 6 : argc == 3)) {
		fprintf(stderr, "usage: qzt_floor MANIFEST OUTDIR\n"
		                "       qzt_floor --rebuild MANIFEST BMPDIR OUTDIR [EDITED]\n");
		return 2;
	}
	char **arg = argv + (rebuild ? 2 : 1);
	std::ifstream manifest(arg[0]);
	if (!manifest)
		die(arg[0]);
	std::string bmpdir = rebuild ? std::string(arg[1]) + "/" : "";
	std::string outdir = std::string(arg[rebuild ? 2 : 1]) + "/", line;
	std::set<std::string> edited;
	if (rebuild && argc == 6) {
		std::ifstream list(arg[3]);
		if (!list)
			die(arg[3]);
		for (std::string path; std::getline(list, path);)
			edited.insert(path);
	}
	std::vector<char> in(1 << 20), out(1 << 20);
	while (std::getline(manifest, line)) {
		std::istringstream fields(line);
		std::string path, name, size;
		std::getline(fields, path, '\t');
		size_t len = read_whole(path, in);
		while (std::getline(fields, name, '\t') && std::getline(fields, size, '\t')) {
			if (rebuild)
				read_whole(bmpdir + name, out);
			else
				write_renamed(outdir, name, out, std::stoul(size));
		}
		if (edited.count(path))
			write_renamed(outdir, path.substr(path.rfind('/') + 1), in, len);
	}
	return 0;
}
