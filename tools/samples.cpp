#include "samples.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cctype>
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

bytes make_background(int width, picture *pick)
{
	bytes out;
	out.reserve(size_t(width) * 448);
	for (int y = 0; y < 224; y++)
		for (int x = 0; x < width; x++)
			put15(out, pick(x, y, width));
	return out;
}

unsigned gradient(int x, int y, int width)
{
	return rgb15(unsigned(width > 1 ? x * 255 / (width - 1) : 0), unsigned(y * 255 / 223), 96);
}

unsigned colour_bars(int x, int, int)
{
	static const unsigned bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
	                                    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
	const unsigned *c = bars[(x / 40) % 8];
	// Bit 15 is set on every other bar: the converter must ignore it.
	return rgb15(c[0], c[1], c[2]) | ((x / 40) % 2 ? 0x8000u : 0);
}

unsigned checkerboard(int x, int y, int) { return (x / 16 + y / 16) % 2 ? 0x7FFF : 0; }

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

bytes make_images(int width, int height, int count, int seed)
{
	bytes out;
	for (int k = 0; k < count; k++)
		for (int y = 0; y < height; y++)
			for (int x = 0; x < width; x++)
				out.push_back((unsigned char)(((k % 2 ? width - 1 - x : x) + y) * 4 + (seed + k) * 37));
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

bytes join(bytes a, const bytes &b)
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
	note("BG/WIDE.BG", "640 x 224 gradient, wider than 512 pixels");
	write_file(bg + "TINY5.BG", make_background(5, colour_bars));
	note("BG/TINY5.BG", "5 x 224 white bar: rows padded to 16 bytes");
	write_file(bg + "README.TXT", bytes{'n', 'o', 't', 'e', '\n'});
	note("BG/README.TXT", "not a graphics file: \"This file cannot convert!\"");

	std::string tex = dir + "/TEX/";
	make_dir(tex);
	write_file(tex + "K_KIHON.PL", make_palette(1));
	write_file(tex + "Y_KIHON.PL", make_palette(3));
	write_file(tex + "XYZ_A00.TEX", join(make_palette(2), make_indexes(64, 32, 0)));
	note("TEX/XYZ_A00.TEX", "64 x 32 from the catalogue, its own rainbow palette in front");
	write_file(tex + "XYZ_AB1.TEX", make_indexes(64, 32, 1));
	note("TEX/XYZ_AB1.TEX", "64 x 32, palette taken from its companion XYZ_A00.TEX");
	write_file(tex + "MULTI.TEX", join(make_palette(0), join(make_images(32, 32, 3, 2), make_indexes(16, 16, 3))));
	note("TEX/MULTI.TEX", "four images: an entry of 32 x 32 repeated 3 times, then one of 16 x 16");
	write_file(tex + "KFACE.TEX", make_indexes(48, 48, 4));
	note("TEX/KFACE.TEX", "48 x 48, shared palette K_KIHON.PL (red to blue)");
	write_file(tex + "YSIGN.TEX", make_indexes(40, 20, 5));
	note("TEX/YSIGN.TEX", "40 x 20, shared palette Y_KIHON.PL (green)");
	write_file(tex + "ELEVEN.TEX", join(make_palette(2), make_images(8, 8, 11, 6)));
	note("TEX/ELEVEN.TEX", "eleven 8 x 8 images, ELEVEN0 to ELEVEN9 then ELEVENA");
	write_file(tex + "EXTRA1.TEX", join(make_palette(0), make_indexes(24, 24, 7)));
	note("TEX/EXTRA1.TEX", "24 x 24 from the second table");
	write_file(tex + "KEXTRA.TEX", join(make_palette(2), make_indexes(16, 16, 8)));
	note("TEX/KEXTRA.TEX", "K name found in the second table: no shared palette, its own");
	write_file(tex + "Z73A.PL", make_palette(2));
	write_file(tex + "Z73A.TEX", make_indexes(64, 864, 9));
	note("TEX/Z73A.TEX", "Z7 rule: palette Z73A.PL, one 64 x 864 image");
	write_file(tex + "Z71A.PL", make_palette(1));
	write_file(tex + "Z71A.TEX", make_images(320, 224, 3, 10));
	note("TEX/Z71A.TEX", "Z7 rule: palette Z71A.PL, three 320 x 224 images");
	write_file(tex + "Z5ABC0.TEX", join(make_palette(0), make_indexes(184, 224, 11)));
	note("TEX/Z5ABC0.TEX", "Z5 rule, sixth character 0: one 184 x 224 image");
	write_file(tex + "Z5ABC1.TEX", join(make_palette(2), join(make_images(120, 64, 3, 12), make_images(112, 96, 3, 13))));
	note("TEX/Z5ABC1.TEX", "Z5 rule: three 120 x 64 images, then three 112 x 96");
	write_file(tex + "ZB01.TEX", join(make_palette(1), make_indexes(16, 236, 14)));
	note("TEX/ZB01.TEX", "ZB rule: one 16 x 236 image");
	write_file(tex + "BG01.TEX", join(make_palette(3), make_indexes(320, 224, 15)));
	note("TEX/BG01.TEX", "BG-named texture: 320 x 224");
	write_file(tex + "OP01.TEX", join(make_palette(2), make_indexes(240, 168, 16)));
	note("TEX/OP01.TEX", "OP rule by length (40,832 bytes): 240 x 168");
	write_file(tex + "QQQ.TEX", make_indexes(16, 16, 17));
	note("TEX/QQQ.TEX", "no size known anywhere: \"not found!<QQQ.TEX>\"");
	return notes;
}

namespace {

struct corpus {
	std::string dir;
	bool lower;
	FILE *manifest;
	std::string line;
	// The path of rel under dir, in lower case when the corpus is.
	std::string at(std::string rel) const
	{
		if (lower)
			for (char &ch : rel)
				ch = char(tolower((unsigned char)ch));
		return dir + "/" + rel;
	}
	void input(const std::string &rel, const bytes &data)
	{
		write_file(at(rel), data);
		if (!line.empty())
			fprintf(manifest, "%s\n", line.c_str());
		line = at(rel);
	}
	void bitmap(const std::string &name, size_t size) { line += "\t" + name + "\t" + std::to_string(size); }
	void indexed(const std::string &stem, int count, int k, int w, int h)
	{
		std::string name = stem;
		if (count > 1)
			name += char(k < 10 ? '0' + k : 'A' + k - 10);
		bitmap(name + ".BMP", 1078 + size_t(w + (4 - w % 4) % 4) * h);
	}
};

std::string num(int n, int width)
{
	std::string s = std::to_string(n);
	return std::string(width > int(s.size()) ? width - s.size() : 0, '0') + s;
}

}  // namespace

void write_bench_corpus(const std::string &dir, int backgrounds, int textures, bool lower)
{
	make_dir(dir);
	corpus c{dir, lower, fopen((dir + "/manifest.tsv").c_str(), "w"), ""};
	if (!c.manifest)
		throw std::runtime_error("cannot write " + dir + "/manifest.tsv");
	make_dir(c.at("BG"));
	make_dir(c.at("TEX"));

	picture *pictures[] = {gradient, colour_bars, checkerboard};
	for (int i = 0; i < backgrounds; i++) {
		bytes bg = make_background(320, pictures[i % 3]);
		bg[2 * size_t(i % 71680)] ^= (unsigned char)i;  // no two alike
		c.input("BG/B" + num(i, 5) + ".BG", bg);
		c.bitmap("B" + num(i, 5) + ".BMP", 3 * 320 * 224 + 54);
	}

	// The share of each family in the textures, in parts of 40.
	int per = textures / 40;
	std::vector<cat_entry> main_table, extra;
	struct shape { int w, h, repeat; } shapes[] = {{64, 64, 2}, {128, 96, 0}, {256, 224, 0}, {32, 32, 4}};
	int seed = 0;
	auto tex = [&](const std::string &stem, const bytes &head, const std::vector<shape> &imgs) {
		bytes data = head;
		int count = 0;
		for (const shape &s : imgs)
			count += s.repeat ? s.repeat : 1;
		for (const shape &s : imgs)
			for (int r = 0; r < (s.repeat ? s.repeat : 1); r++) {
				bytes px = make_indexes(s.w, s.h, seed++);
				data.insert(data.end(), px.begin(), px.end());
			}
		c.input("TEX/" + stem + ".TEX", data);
		int k = 0;
		for (const shape &s : imgs)
			for (int r = 0; r < (s.repeat ? s.repeat : 1); r++)
				c.indexed(stem, count, k++, s.w, s.h);
	};
	bytes pal = make_palette(2);
	// Main table, embedded palettes: 19 parts over up to 200 entries.
	for (int i = 0; i < 19 * per; i++) {
		int e = i % 200;
		std::string name = "T" + num(e, 4) + "AB";
		const shape &s = shapes[e % 4];
		if (i < 200)
			main_table.push_back({name, s.w, s.h, s.repeat});
		tex(name + num(i / 200, 3), pal, {s});
	}
	// Second table: 1 part over its 6 entries.
	for (int i = 0; i < per; i++) {
		std::string name = "E" + num(i % 6, 4) + "AB";
		if (i < 6)
			extra.push_back({name, 48, 48, 0});
		tex(name + num(i / 6, 3), pal, {{48, 48, 0}});
	}
	// K names with the shared palette: 5 parts over 100 entries.
	write_file(c.at("TEX/K_KIHON.PL"), make_palette(1));
	for (int i = 0; i < 5 * per; i++) {
		std::string name = "K" + num(i % 100, 4) + "AB";
		if (i < 100)
			main_table.push_back({name, 64, 64, 0});
		tex(name + num(i / 100, 3), {}, {{64, 64, 0}});
	}
	// Companions: 5 parts, groups of one _A00 texture and 19 that use it.
	for (int i = 0; i < 5 * per; i++) {
		int g = i / 20, k = i % 20;
		std::string prefix = "C" + num(g, 2);
		if (k == 0) {
			main_table.push_back({prefix + "_A00", 96, 64, 0});
			main_table.push_back({prefix + "_AB1", 96, 64, 0});
			tex(prefix + "_A00", pal, {{96, 64, 0}});
		} else {
			tex(prefix + "_AB1" + num(k, 2), {}, {{96, 64, 0}});
		}
	}
	// The built-in rules: 2 parts each.
	for (int i = 0; i < 2 * per; i++) {
		std::string n = num(i, 4);
		std::string z7 = (i % 2 ? "Z73" : "Z71") + n;
		write_file(c.at("TEX/" + z7 + ".PL"), make_palette(i % 4));
		if (i % 2)
			tex(z7, {}, {{64, 864, 0}});
		else
			tex(z7, {}, {{320, 224, 3}});
		std::string z5 = "Z5" + num(i, 3).substr(0, 3) + (i % 2 ? "1" : "0") + num(i, 4);
		if (i % 2)
			tex(z5, pal, {{120, 64, 3}, {112, 96, 3}});
		else
			tex(z5, pal, {{184, 224, 0}});
		tex("ZB" + n, pal, {{16, 236, 0}});
		tex("BG" + n, pal, {{320, 224, 0}});
		shape op[] = {{240, 168, 0}, {320, 224, 0}, {240, 336, 0}, {8, 32, 0}};
		tex("OP" + n, pal, {op[i % 4]});
	}
	if (!c.line.empty())
		fprintf(c.manifest, "%s\n", c.line.c_str());
	fclose(c.manifest);
	if (main_table.size() > 529)
		throw std::runtime_error("too many catalogue entries");
	write_file(c.at("00QZT1.BIN"), make_catalogue(1, main_table, extra));
}
