// qzt_inflate DIR: zlib's inflate alone over the IDAT streams of every PNG
// in DIR, held in memory, as bmp2qzt inflates them (the Adler-32 not
// computed): the part of its look at untouched PNGs that the choice of
// zlib fixes. One line: files, compressed and raw megabytes, the best of
// three runs in seconds and raw megabytes a second, one core.
#include <dirent.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static uint32_t be32(const unsigned char *p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: qzt_inflate DIR\n");
		return 2;
	}
	std::vector<std::vector<unsigned char>> files;
	DIR *d = opendir(argv[1]);
	if (!d) {
		perror(argv[1]);
		return 1;
	}
	while (dirent *e = readdir(d)) {
		std::string n = e->d_name;
		if (n.size() < 5 || n.compare(n.size() - 4, 4, ".PNG") != 0)
			continue;
		FILE *f = fopen((std::string(argv[1]) + "/" + n).c_str(), "rb");
		if (!f)
			continue;
		std::vector<unsigned char> b;
		unsigned char buf[1 << 16];
		for (size_t k; (k = fread(buf, 1, sizeof buf, f)) > 0;)
			b.insert(b.end(), buf, buf + k);
		fclose(f);
		files.push_back(std::move(b));
	}
	closedir(d);
	std::vector<unsigned char> out(1 << 20);
	double best = 1e30;
	size_t raw = 0, packed = 0;
	for (int run = 0; run < 3; run++) {
		raw = packed = 0;
		auto t0 = std::chrono::steady_clock::now();
		for (const auto &b : files) {
			z_stream z;
			memset(&z, 0, sizeof z);
			if (inflateInit(&z) != Z_OK)
				return 1;
			inflateValidate(&z, 0);
			for (size_t at = 8; at + 12 <= b.size(); at += 12 + be32(&b[at])) {
				if (memcmp(&b[at + 4], "IDAT", 4) != 0)
					continue;
				z.next_in = const_cast<unsigned char *>(&b[at + 8]), z.avail_in = be32(&b[at]);
				packed += z.avail_in;
				while (z.avail_in) {
					z.next_out = out.data(), z.avail_out = uInt(out.size());
					int rc = inflate(&z, Z_NO_FLUSH);
					raw += out.size() - z.avail_out;
					if (rc != Z_OK)
						break;
				}
			}
			inflateEnd(&z);
		}
		double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		best = t < best ? t : best;
	}
	printf("%zu PNGs, %.1f MB of zlib streams, %.1f MB raw: inflated in %.3f s, %.0f MB/s\n", files.size(),
	       double(packed) / 1e6, double(raw) / 1e6, best, double(raw) / 1e6 / best);
	return 0;
}
