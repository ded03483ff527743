// qzt_png_levels BMPDIR OUTDIR [LEVEL...]: the PNG writers at each zlib
// level and strategy, every RGB row filtered (only the levels given, with the default strategy,
// when any are) over the bitmaps qzt2bmp wrote to BMPDIR, each image taken
// back to what the game stores (palette indexes and a colour15 palette, or
// colour15 pixels) and written as a PNG to OUTDIR. One line each: kind,
// level, strategy, seconds (the best of three runs), total bytes, and
// those against the raw pixels (1 or 3 bytes each).
#include <dirent.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/png.h"
#include "convert/convert.h"
#include "core/sink.h"
#include "game/colour.h"
#include "run/run.h"

struct picture {
	bool indexed;
	int32_t w, h;
	std::vector<unsigned char> data, palette;
};

static uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

static void put15(unsigned char *dst, const unsigned char *bgr)
{
	unsigned v = unsigned(bgr[0] >> 3) << 10 | unsigned(bgr[1] >> 3) << 5 | unsigned(bgr[2] >> 3);
	dst[0] = (unsigned char)(v >> 8), dst[1] = (unsigned char)v;
}

// One of qzt2bmp's bitmaps (bottom-up, 54-byte header) back to the game's data.
static bool load(const std::string &path, picture &p, size_t &bmp_bytes)
{
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return false;
	std::vector<unsigned char> b;
	unsigned char buf[65536];
	for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
		b.insert(b.end(), buf, buf + n);
	fclose(f);
	if (b.size() < 54 || b[0] != 'B')
		return false;
	bmp_bytes = b.size();
	p.w = int32_t(le32(&b[18])), p.h = int32_t(le32(&b[22]));
	p.indexed = b[28] == 8;
	size_t off = le32(&b[10]), bpp = p.indexed ? 1 : 3, stride = (size_t(p.w) * bpp + 3) / 4 * 4;
	if (b.size() < off + stride * size_t(p.h))
		return false;
	p.palette.assign(palette_bytes, 0);
	for (int i = 0; p.indexed && i < 256; i++)
		put15(&p.palette[2 * size_t(i)], &b[54 + 4 * size_t(i)]);
	p.data.assign(size_t(p.w) * size_t(p.h) * (p.indexed ? 1 : 2), 0);
	for (int32_t y = 0; y < p.h; y++) {
		const unsigned char *row = &b[off + stride * size_t(p.h - 1 - y)];
		for (int32_t x = 0; x < p.w; x++)
			if (p.indexed)
				p.data[size_t(y) * size_t(p.w) + size_t(x)] = row[x];
			else
				put15(&p.data[2 * (size_t(y) * size_t(p.w) + size_t(x))], row + 3 * x);
	}
	return true;
}

int main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: qzt_png_levels BMPDIR OUTDIR [LEVEL...]\n");
		return 2;
	}
	std::vector<picture> pics;
	size_t bmp_total = 0;
	if (DIR *d = opendir(argv[1])) {
		while (dirent *e = readdir(d)) {
			std::string name = e->d_name;
			size_t n;
			picture p;
			if (name.size() > 4 && name.substr(name.size() - 4) == ".BMP" &&
			    load(std::string(argv[1]) + "/" + name, p, n)) {
				pics.push_back(std::move(p));
				bmp_total += n;
			}
		}
		closedir(d);
	}
	run_context c(qzt2bmp_program);
	enter_run(c);
	c.out.dir = std::string(argv[2]) + "/";
	struct {
		int strategy;
		const char *name;
	} strategies[] = {{Z_DEFAULT_STRATEGY, "default"}, {Z_FILTERED, "filtered"}, {Z_RLE, "rle"}};
	printf("%zu bitmaps, %zu bytes as BMP\n", pics.size(), bmp_total);
	printf("kind      level  strategy  seconds  bytes        of raw\n");
	for (int indexed = 1; indexed >= 0; indexed--)
		for (auto &s : strategies)
			for (int level = 1; level <= 9; level++) {
				bool asked = argc == 3;
				for (int i = 3; i < argc; i++)
					asked = asked || (atoi(argv[i]) == level && s.strategy == Z_DEFAULT_STRATEGY);
				if (!asked || (s.strategy == Z_RLE && level != 1))
					continue;  // the level does not change Z_RLE's output
				size_t total = 0, of_bmp = 0;
				double sec = 1e30;
				for (int run = 0; run < 3; run++) {  // the best of three
				total = 0, of_bmp = 0;
				size_t k = 0;
				auto t0 = std::chrono::steady_clock::now();
				for (const picture &p : pics) {
					if (p.indexed != bool(indexed))
						continue;
					std::string name = "P" + std::to_string(k++) + ".PNG";
					sink o;
					sink_open(o, c.out, name, line::file_create_error);
					put_png_with(o,
					             image{p.indexed, size_t(p.w), size_t(p.h), p.data.data(), p.data.size(),
					                   p.palette.data()},
					             png_zlib{level, s.strategy, 8});
					sink_close(o);
					FILE *f = fopen((c.out.dir + name).c_str(), "rb");
					fseek(f, 0, SEEK_END);
					total += size_t(ftell(f));
					fclose(f);
					of_bmp += size_t(p.w) * size_t(p.h) * (indexed ? 1 : 3);
				}
				double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
				sec = t < sec ? t : sec;
				c.out.written.clear();
				}
				printf("%-9s %5d  %-8s  %7.2f  %11zu  %5.1f%%\n", indexed ? "indexed" : "rgb", level, s.name, sec, total,
				       100.0 * double(total) / double(of_bmp));
				fflush(stdout);
				c.out.written.clear();
			}
	leave_run(c);
	return 0;
}
