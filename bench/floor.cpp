// qzt_floor MANIFEST OUTDIR: the I/O that converting a corpus cannot avoid,
// with no conversion. For each input of the manifest: open, read whole, and
// for each bitmap it gives, write that many bytes in one call to a temporary
// file in OUTDIR and rename it into place.
//
// Manifest lines: input path, then for each bitmap its name and size, all
// separated by tabs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

static void die(const std::string &what)
{
	perror(what.c_str());
	exit(1);
}

int main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: qzt_floor MANIFEST OUTDIR\n");
		return 2;
	}
	std::ifstream manifest(argv[1]);
	std::string outdir = std::string(argv[2]) + "/", line;
	std::vector<char> in(1 << 20), out(1 << 20);
	while (std::getline(manifest, line)) {
		std::istringstream fields(line);
		std::string path, name, size;
		std::getline(fields, path, '\t');
		FILE *f = fopen(path.c_str(), "rb");
		if (!f)
			die(path);
		fseeko(f, 0, SEEK_END);
		size_t len = size_t(ftello(f));
		fseeko(f, 0, SEEK_SET);
		if (len > in.size())
			in.resize(len);
		if (fread(in.data(), 1, len, f) != len)
			die(path);
		fclose(f);
		while (std::getline(fields, name, '\t') && std::getline(fields, size, '\t')) {
			size_t n = std::stoul(size);
			if (n > out.size())
				out.resize(n);
			std::string tmp = outdir + ".floor.tmp", dst = outdir + name;
			int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
			if (fd < 0 || write(fd, out.data(), n) != ssize_t(n) || close(fd) != 0 ||
			    rename(tmp.c_str(), dst.c_str()) != 0)
				die(dst);
		}
	}
	return 0;
}
