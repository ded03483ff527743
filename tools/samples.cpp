#include "samples.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <direct.h>
#endif

bytes make_catalogue(int variant, const std::vector<cat_entry> &main_table,
                     const std::vector<cat_entry> &extra_table, size_t length)
{
	bytes cat(319508, 0);
	auto put = [&](size_t at, const cat_entry &e) {
		cat[at] = (unsigned char)(e.width >> 8);
		cat[at + 1] = (unsigned char)e.width;
		cat[at + 2] = (unsigned char)(e.height >> 8);
		cat[at + 3] = (unsigned char)e.height;
		for (size_t i = 0; i < 7 && i < e.name.size(); i++)
			cat[at + 10 + i] = (unsigned char)e.name[i];
		cat[at + 23] = (unsigned char)e.repeat;
	};
	size_t main_at = variant == 2 ? 252840 : 254504;
	for (size_t i = 0; i < main_table.size() && i < 529; i++)
		put(main_at + 26 * i, main_table[i]);
	for (size_t i = 0; i < extra_table.size() && i < 6; i++)
		put(46012 + 26 * i, extra_table[i]);
	cat.resize(length, 0);
	return cat;
}

unsigned rgb15(unsigned r, unsigned g, unsigned b)
{
	return (b >> 3 & 31) << 10 | (g >> 3 & 31) << 5 | (r >> 3 & 31);
}

void put15(bytes &out, unsigned v)
{
	out.push_back((unsigned char)(v >> 8));
	out.push_back((unsigned char)v);
}

bytes make_background(int width, unsigned (*pick)(int x, int y))
{
	bytes out;
	out.reserve(size_t(width) * 448);
	for (int y = 0; y < 224; y++)
		for (int x = 0; x < width; x++)
			put15(out, pick(x, y));
	return out;
}

unsigned gradient(int x, int y) { return rgb15(unsigned(x * 255 / 639), unsigned(y * 255 / 223), 96); }

unsigned colour_bars(int x, int)
{
	static const unsigned bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
	                                    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
	const unsigned *c = bars[(x / 40) % 8];
	// Bit 15 is set on every other bar: the converter must ignore it.
	return rgb15(c[0], c[1], c[2]) | ((x / 40) % 2 ? 0x8000u : 0);
}

unsigned checkerboard(int x, int y) { return (x / 16 + y / 16) % 2 ? 0x7FFF : 0; }

bytes make_palette(int kind)
{
	bytes out;
	for (unsigned n = 0; n < 256; n++) {
		unsigned v;
		switch (kind) {
		case 1: v = rgb15(255 - n, 0, n); break;
		case 2: v = rgb15(n * 7 % 256, n * 3 % 256, n * 13 % 256); break;
		case 3: v = rgb15(0, n, 0); break;
		default: v = rgb15(n, n, n); break;
		}
		put15(out, v);
	}
	return out;
}

bytes make_indexes(int width, int height, int seed)
{
	bytes out;
	out.reserve(size_t(width) * size_t(height));
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++)
			out.push_back((unsigned char)((x + y) * 4 + seed * 37));
	return out;
}

void write_file(const std::string &path, const bytes &data)
{
	FILE *f = fopen(path.c_str(), "wb");
	if (!f || (!data.empty() && fwrite(data.data(), 1, data.size(), f) != data.size()) || fclose(f) != 0)
		throw std::runtime_error("cannot write " + path);
}

void make_dir(const std::string &path)
{
#ifdef _WIN32
	_mkdir(path.c_str());
#else
	mkdir(path.c_str(), 0777);
#endif
}

static bytes cat(bytes a, const bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

std::string write_sample_tree(const std::string &dir)
{
	std::string notes;
	auto note = [&](const std::string &file, const std::string &what) {
		notes += file + ": " + what + "\n";
	};
	std::vector<cat_entry> main_table = {
		{"XYZ_A00", 64, 32, 0},  {"XYZ_AB1", 64, 32, 0}, {"MULTI.T", 32, 32, 3},
		{"KFACE.T", 48, 48, 0},  {"YSIGN.T", 40, 20, 0}, {"ELEVEN.", 8, 8, 11},
		{"MULTI.T", 16, 16, 0},
	};
	std::vector<cat_entry> extra_table = {{"EXTRA1.", 24, 24, 0}, {"KEXTRA.", 16, 16, 0}};
	write_file(dir + "/00QZT1.BIN", make_catalogue(1, main_table, extra_table));
	note("00QZT1.BIN", "catalogue (first name, variant 1) naming the textures below");

	std::string bg = dir + "/BG/";
	make_dir(bg);
	write_file(bg + "SKY01.BG", make_background(320, gradient));
	note("BG/SKY01.BG", "320 x 224 gradient, red across and green down");
	write_file(bg + "BARS.BG", make_background(320, colour_bars));
	note("BG/BARS.BG", "320 x 224 colour bars, bit 15 set on every other bar");
	bytes check = make_background(256, checkerboard);
	check.resize(check.size() + 140, 0xAA);
	write_file(bg + "CHECK.BG", check);
	note("BG/CHECK.BG", "256 x 224 checkerboard with 140 stray bytes at its end");
	write_file(bg + "WIDE.BG", make_background(640, gradient));
	note("BG/WIDE.BG", "640 x 224 gradient, wider than the 512 pixels the original held");
	write_file(bg + "TINY5.BG", make_background(5, colour_bars));
	note("BG/TINY5.BG", "5 x 224 white bar: rows padded to 16 bytes");
	write_file(bg + "README.TXT", bytes{'n', 'o', 't', 'e', '\n'});
	note("BG/README.TXT", "not a graphics file: \"This file cannot convert!\"");

	std::string tex = dir + "/TEX/";
	make_dir(tex);
	write_file(tex + "K_KIHON.PL", make_palette(1));
	write_file(tex + "Y_KIHON.PL", make_palette(3));
	write_file(tex + "XYZ_A00.TEX", cat(make_palette(2), make_indexes(64, 32, 0)));
	note("TEX/XYZ_A00.TEX", "64 x 32 from the catalogue, its own rainbow palette in front");
	write_file(tex + "XYZ_AB1.TEX", make_indexes(64, 32, 1));
	note("TEX/XYZ_AB1.TEX", "64 x 32, palette taken from its companion XYZ_A00.TEX");
	write_file(tex + "MULTI.TEX", cat(make_palette(0), cat(make_indexes(32, 96, 2), make_indexes(16, 16, 3))));
	note("TEX/MULTI.TEX", "four images: an entry of 32 x 32 repeated 3 times, then one of 16 x 16");
	write_file(tex + "KFACE.TEX", make_indexes(48, 48, 4));
	note("TEX/KFACE.TEX", "48 x 48, shared palette K_KIHON.PL (red to blue)");
	write_file(tex + "YSIGN.TEX", make_indexes(40, 20, 5));
	note("TEX/YSIGN.TEX", "40 x 20, shared palette Y_KIHON.PL (green)");
	write_file(tex + "ELEVEN.TEX", cat(make_palette(2), make_indexes(8, 88, 6)));
	note("TEX/ELEVEN.TEX", "eleven 8 x 8 images, ELEVEN0 to ELEVEN9 then ELEVENA");
	write_file(tex + "EXTRA1.TEX", cat(make_palette(0), make_indexes(24, 24, 7)));
	note("TEX/EXTRA1.TEX", "24 x 24 from the second table");
	write_file(tex + "KEXTRA.TEX", cat(make_palette(2), make_indexes(16, 16, 8)));
	note("TEX/KEXTRA.TEX", "K name found in the second table: no shared palette, its own");
	write_file(tex + "Z73A.PL", make_palette(2));
	write_file(tex + "Z73A.TEX", make_indexes(64, 864, 9));
	note("TEX/Z73A.TEX", "Z7 rule: palette Z73A.PL, one 64 x 864 image");
	write_file(tex + "Z71A.PL", make_palette(1));
	write_file(tex + "Z71A.TEX", make_indexes(320, 672, 10));
	note("TEX/Z71A.TEX", "Z7 rule: palette Z71A.PL, three 320 x 224 images");
	write_file(tex + "Z5ABC0.TEX", cat(make_palette(0), make_indexes(184, 224, 11)));
	note("TEX/Z5ABC0.TEX", "Z5 rule, sixth character 0: one 184 x 224 image");
	write_file(tex + "Z5ABC1.TEX", cat(make_palette(2), cat(make_indexes(120, 192, 12), make_indexes(112, 288, 13))));
	note("TEX/Z5ABC1.TEX", "Z5 rule: three 120 x 64 images, then three 112 x 96");
	write_file(tex + "ZB01.TEX", cat(make_palette(1), make_indexes(16, 236, 14)));
	note("TEX/ZB01.TEX", "ZB rule: one 16 x 236 image");
	write_file(tex + "BG01.TEX", cat(make_palette(3), make_indexes(320, 224, 15)));
	note("TEX/BG01.TEX", "BG-named texture: 320 x 224");
	write_file(tex + "OP01.TEX", cat(make_palette(2), make_indexes(240, 168, 16)));
	note("TEX/OP01.TEX", "OP rule by length (40,832 bytes): 240 x 168");
	write_file(tex + "QQQ.TEX", make_indexes(16, 16, 17));
	note("TEX/QQQ.TEX", "no size known anywhere: \"not found!<QQQ.TEX>\"");
	return notes;
}
