#include "samples.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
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

// ---- The natural corpus ------------------------------------------------
//
// Pixels that compress like the game's art, for the benchmark: today's
// gradients and patterns compress some 270:1 and hide how filters and zlib
// behave on real images. Each image is a scene drawn from its own seed:
//
//   sky     a vertical ramp of shade with soft clouds (smooth value noise)
//   ground  with 70% odds: everything below a rolling horizon
//   shapes  3 to 24 ellipses and boxes (more on larger images), each with
//           a shade ramp across it, grained by value noise of its own cell
//           size (a quarter flat), a dark one-pixel outline on a third
//   noise   fine per-pixel noise on the shade (none on 15% of images)
//
// Every pixel gets a material (sky, ground, a shape's) and a shade from 0
// to 65535. A material is a ramp of colour from a dark to a light version
// of its hue. Backgrounds take the ramp's colour, add a little noise to
// each channel and quantise to 5 bits a channel: rounded (40% of images),
// ordered 4 x 4 dithering (30%) or error diffusion (30%). Widths: 320, but
// one in 10 is 512, one in 20 384 and one in 40 640.
//
// Textures draw indexes the same way: a material is a ramp of the palette,
// and the shade is quantised (with the image's dithering) to one of its
// shades. Palettes of 16 colours are 2 or 4 ramps, of 64 4 or 8, of 256 8
// or 16; half of them keep the ramps in index order, half are shuffled, as
// a quantiser's palettes are. A texture with its own palette (its first
// 512 bytes, 0 past the used entries) uses all of it; one of a shared
// 256-colour palette (K_KIHON.PL, a Z7 name's .PL: 16 ramps of 16) uses 1,
// 4 or 16 ramps of it, so 16, 64 or 256 colours. A companion texture uses
// its _A00's palette. The corpus cycles through 16, 64 and 256 colours.
//
// Only integer arithmetic, so that every build writes the same bytes.

namespace {

// splitmix64: the sequence depends on the seed alone.
struct rng {
	uint64_t s;
	explicit rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
	uint64_t next()
	{
		uint64_t z = (s += 0x9E3779B97F4A7C15ull);
		z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
		z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
		return z ^ (z >> 31);
	}
	int range(int lo, int hi) { return lo + int(next() % uint64_t(hi - lo + 1)); }  // lo to hi
	bool odds(int percent) { return range(0, 99) < percent; }
};

// 0 to 65535 for a lattice point.
int lattice(int x, int y, uint32_t seed)
{
	uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
	h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12, h *= 0x297A2D39u, h ^= h >> 15;
	return int(h & 0xFFFF);
}

// Smooth value noise, 0 to 65535: lattice values cell pixels apart (x, y >= 0),
// blended by smoothstep.
int value_noise(int x, int y, int cell, uint32_t seed)
{
	int cx = x / cell, cy = y / cell;
	int64_t fx = int64_t(x % cell) * 65536 / cell, fy = int64_t(y % cell) * 65536 / cell;
	fx = fx * fx / 65536 * (3 * 65536 - 2 * fx) / 65536;
	fy = fy * fy / 65536 * (3 * 65536 - 2 * fy) / 65536;
	int64_t a = lattice(cx, cy, seed), b = lattice(cx + 1, cy, seed);
	int64_t c = lattice(cx, cy + 1, seed), d = lattice(cx + 1, cy + 1, seed);
	int64_t top = a + (b - a) * fx / 65536, bottom = c + (d - c) * fx / 65536;
	return int(top + (bottom - top) * fy / 65536);
}

// Octaves of value noise, each of half the cell and half the weight, 0 to 65535.
int fractal_noise(int x, int y, int cell, int octaves, uint32_t seed)
{
	int64_t sum = 0, weights = 0;
	for (int k = 0, w = 1 << (octaves - 1); k < octaves; k++, w /= 2, cell = cell > 1 ? cell / 2 : 1) {
		sum += int64_t(value_noise(x, y, cell, seed + uint32_t(k))) * w;
		weights += w;
	}
	return int(sum / weights);
}

// Fine noise, -amp to amp, more often near 0.
int fine_noise(int x, int y, int amp, uint32_t seed)
{
	return amp ? int(int64_t(lattice(x, y, seed) + lattice(x, y, seed ^ 0x5555u) - 65535) * amp / 65535) : 0;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

struct region {
	int kind;            // 0 ellipse, 1 box, 2 ground below a rolling horizon
	int x0, y0, rx, ry;  // centre and half sizes
	int material;
	int shade, dx, dy;   // shade at the centre, its change per 256 pixels across and down
	int grain, cell;     // noise on the shade: amplitude and cell size
	bool outline;
	uint32_t seed;
	std::vector<int> horizon;  // ground: the first row of each column
	bool inside(int x, int y) const
	{
		if (kind == 2)
			return y >= horizon[size_t(x)];
		int64_t ex = x - x0, ey = y - y0;
		if (kind == 1)
			return (ex < 0 ? -ex : ex) <= rx && (ey < 0 ? -ey : ey) <= ry;
		return ex * ex * ry * ry + ey * ey * rx * rx <= int64_t(rx) * rx * ry * ry;
	}
};

struct scene {
	int w, h;
	int sky_top, sky_bottom, cloud, cloud_cell;
	int fine;    // fine noise on the shade
	int dither;  // 0 rounding, 1 ordered 4 x 4, 2 error diffusion
	uint32_t seed;
	std::vector<region> regions;  // drawn in order, the last on top
	std::vector<int> material, shade;
};

// A scene of w x h with materials 0 to materials - 1 (sky 0, ground 1).
scene draw_scene(int w, int h, int materials, uint32_t seed)
{
	rng r(seed);
	scene s;
	s.w = w, s.h = h, s.seed = seed;
	s.sky_top = r.range(8000, 30000), s.sky_bottom = r.range(30000, 60000);
	s.cloud = r.odds(70) ? r.range(2000, 14000) : 0, s.cloud_cell = std::max(4, w / r.range(3, 10));
	s.fine = r.odds(85) ? r.range(500, 4000) : 0;
	int d = r.range(0, 9);
	s.dither = d < 4 ? 0 : d < 7 ? 1 : 2;
	int big = std::max(w, h), small = std::min(w, h);
	if (r.odds(70)) {
		region g{};
		g.kind = 2, g.material = 1 % materials, g.seed = uint32_t(r.next());
		g.x0 = w / 2, g.y0 = h * r.range(45, 75) / 100;
		int swing = std::max(1, h * r.range(3, 15) / 100), cell = std::max(2, w / r.range(3, 8));
		g.horizon.resize(size_t(w));
		for (int x = 0; x < w; x++)
			g.horizon[size_t(x)] = g.y0 + (fractal_noise(x, 0, cell, 3, g.seed) - 32768) * swing / 32768;
		g.shade = r.range(15000, 45000), g.dx = 0, g.dy = r.range(-60000, 60000) * 256 / h;
		g.grain = r.range(2000, 14000), g.cell = r.range(2, 10), g.outline = false;
		s.regions.push_back(g);
	}
	int shapes = std::min(24, r.range(3, 6 + w * h / 5000));
	for (int i = 0; i < shapes; i++) {
		region o{};
		o.kind = r.range(0, 1), o.seed = uint32_t(r.next());
		o.x0 = r.range(0, w - 1), o.y0 = r.range(0, h - 1);
		o.rx = r.range(std::max(1, small / 32), std::max(2, big / 4)), o.ry = r.range(std::max(1, small / 32), std::max(2, h / 4));
		o.material = materials > 2 ? r.range(2, materials - 1) : r.range(0, materials - 1);
		o.shade = r.range(12000, 52000);
		o.dx = r.range(-30000, 30000) * 256 / (2 * o.rx), o.dy = r.range(-30000, 30000) * 256 / (2 * o.ry);
		o.grain = r.odds(25) ? 0 : r.range(1500, 16000), o.cell = r.range(1, 16);
		o.outline = r.odds(33);
		s.regions.push_back(o);
	}
	s.material.resize(size_t(w) * size_t(h)), s.shade.resize(size_t(w) * size_t(h));
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			int m = 0, v;
			size_t k = s.regions.size();
			while (k > 0 && !s.regions[k - 1].inside(x, y))
				k--;
			if (k == 0) {
				v = s.sky_top + (s.sky_bottom - s.sky_top) * y / std::max(1, h - 1);
				if (s.cloud)
					v += (fractal_noise(x, y, s.cloud_cell, 3, seed) - 32768) * s.cloud / 32768;
			} else {
				const region &o = s.regions[k - 1];
				m = o.material;
				v = o.shade + o.dx * (x - o.x0) / 256 + o.dy * (y - o.y0) / 256;
				if (o.grain)
					v += (fractal_noise(x, y, o.cell, 2, o.seed) - 32768) * o.grain / 32768;
				if (o.outline && (!o.inside(x - 1, y) || !o.inside(x + 1, y) || !o.inside(x, y - 1) || !o.inside(x, y + 1)))
					v /= 4;
			}
			v += fine_noise(x, y, s.fine, seed ^ 0xF1E2u);
			s.material[size_t(y) * size_t(w) + size_t(x)] = m;
			s.shade[size_t(y) * size_t(w) + size_t(x)] = clamp(v, 0, 65535);
		}
	return s;
}

// Quantises v (a level, 8 fractional bits) to 0 to top, at (x, y) of the
// scene's dithering; err: the error carried to this row and the next
// (error diffusion), 2 x (w + 2) entries, zero at the start.
struct quantiser {
	int dither, w;
	std::vector<int> err;
	quantiser(int dither_, int w_) : dither(dither_), w(w_), err(2 * size_t(w_ + 2), 0) {}
	void next_row()
	{
		std::copy(err.begin() + (w + 2), err.end(), err.begin());
		std::fill(err.begin() + (w + 2), err.end(), 0);
	}
	int operator()(int v, int x, int y, int top)
	{
		static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
		if (dither == 1)
			return clamp((v + bayer[y & 3][x & 3] * 16 + 8) >> 8, 0, top);
		if (dither == 0)
			return clamp((v + 128) >> 8, 0, top);
		int *here = &err[size_t(x) + 1], *below = here + (w + 2);
		v += *here / 16;
		int q = clamp((v + 128) >> 8, 0, top), e = v - q * 256;
		here[1] += 7 * e, below[-1] += 3 * e, below[0] += 5 * e, below[1] += e;
		return q;
	}
};

struct ramp {
	int dark[3], light[3];
};

// A material's ramp from its base colour.
ramp make_ramp(rng &r, bool sky)
{
	int base[3] = {r.range(0, 255), r.range(0, 255), r.range(0, 255)};
	if (sky)
		base[0] = r.range(40, 140), base[1] = r.range(80, 190), base[2] = r.range(160, 255);
	ramp m;
	int darken = r.range(15, 110), lighten = r.range(0, 160);
	for (int c = 0; c < 3; c++)
		m.dark[c] = base[c] * darken / 256, m.light[c] = base[c] + (255 - base[c]) * lighten / 256;
	return m;
}

// Channel c of ramp m at shade v (0 to 65535), in 1/256 of an 8-bit level.
int ramp_at(const ramp &m, int c, int v) { return m.dark[c] * 256 + (m.light[c] - m.dark[c]) * v / 256; }

}  // namespace

bytes make_natural_background(int width, unsigned seed)
{
	rng r(seed ^ 0xB6000000u);
	int materials = r.range(4, 10);
	std::vector<ramp> ramps;
	for (int m = 0; m < materials; m++)
		ramps.push_back(make_ramp(r, m == 0));
	int chroma = r.odds(75) ? r.range(128, 1536) : 0;  // per-channel noise, 1/256 of a level
	scene s = draw_scene(width, 224, materials, uint32_t(r.next()));
	bytes out;
	out.reserve(size_t(width) * 448);
	std::vector<quantiser> q(3, quantiser(s.dither, width));
	for (int y = 0; y < 224; y++) {
		for (int x = 0; x < width; x++) {
			size_t at = size_t(y) * size_t(width) + size_t(x);
			const ramp &m = ramps[size_t(s.material[at])];
			int level[3];
			for (int c = 0; c < 3; c++) {
				int v = ramp_at(m, c, s.shade[at]) + fine_noise(x, y, chroma, s.seed + 7 + uint32_t(c));
				level[c] = q[size_t(c)](clamp(v, 0, 65535) * 31 / 255, x, y, 31);
			}
			put15(out, unsigned(level[2]) << 10 | unsigned(level[1]) << 5 | unsigned(level[0]));
		}
		for (quantiser &k : q)
			k.next_row();
	}
	return out;
}

natural_palette make_natural_palette(int colours, int ramps, unsigned seed)
{
	rng r(seed ^ 0x9A000000u);
	natural_palette p;
	p.ramps = ramps, p.shades = colours / ramps;
	for (int i = 0; i < 256; i++)
		p.at[i] = (unsigned char)i;
	if (r.odds(50))
		for (int i = colours - 1; i > 0; i--)
			std::swap(p.at[i], p.at[r.range(0, i)]);
	p.data.assign(512, 0);
	for (int m = 0; m < ramps; m++) {
		ramp c = make_ramp(r, false);
		for (int l = 0; l < p.shades; l++) {
			int v = p.shades > 1 ? 65535 * l / (p.shades - 1) : 0, ch[3];
			for (int k = 0; k < 3; k++)
				ch[k] = clamp((ramp_at(c, k, v) + 128) / 256, 0, 255);
			unsigned e = rgb15(unsigned(ch[0]), unsigned(ch[1]), unsigned(ch[2]));
			size_t at = 2 * size_t(p.at[m * p.shades + l]);
			p.data[at] = (unsigned char)(e >> 8), p.data[at + 1] = (unsigned char)e;
		}
	}
	return p;
}

bytes make_natural_indexes(int width, int height, const natural_palette &p, int first, int count, unsigned seed)
{
	scene s = draw_scene(width, height, count, seed ^ 0x1D000000u);
	quantiser q(s.dither, width);
	bytes out;
	out.reserve(size_t(width) * size_t(height));
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			size_t at = size_t(y) * size_t(width) + size_t(x);
			int l = q(int(int64_t(s.shade[at]) * (p.shades - 1) * 256 / 65535), x, y, p.shades - 1);
			out.push_back(p.at[(first + s.material[at]) * p.shades + l]);
		}
		q.next_row();
	}
	return out;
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

void write_bench_corpus(const std::string &dir, int backgrounds, int textures, bool lower, bool natural)
{
	make_dir(dir);
	corpus c{dir, lower, fopen((dir + "/manifest.tsv").c_str(), "w"), ""};
	if (!c.manifest)
		throw std::runtime_error("cannot write " + dir + "/manifest.tsv");
	make_dir(c.at("BG"));
	make_dir(c.at("TEX"));

	picture *pictures[] = {gradient, colour_bars, checkerboard};
	for (int i = 0; i < backgrounds; i++) {
		int w = !natural ? 320 : i % 40 == 39 ? 640 : i % 20 == 13 ? 384 : i % 10 == 7 ? 512 : 320;
		bytes bg;
		if (natural) {
			bg = make_natural_background(w, unsigned(i));
		} else {
			bg = make_background(320, pictures[i % 3]);
			bg[2 * size_t(i % 71680)] ^= (unsigned char)i;  // no two alike
		}
		c.input("BG/B" + num(i, 5) + ".BG", bg);
		c.bitmap("B" + num(i, 5) + ".BMP", size_t(3 * w + (4 - 3 * w % 4) % 4) * 224 + 54);
	}

	// The share of each family in the textures, in parts of 40.
	int per = textures / 40;
	std::vector<cat_entry> main_table, extra;
	struct shape { int w, h, repeat; } shapes[] = {{64, 64, 2}, {128, 96, 0}, {256, 224, 0}, {32, 32, 4}};
	int seed = 0;
	// Natural indexes: the palette they draw on and which of its ramps.
	struct ink {
		const natural_palette *p;
		int first, count;
	};
	auto tex = [&](const std::string &stem, const bytes &head, const std::vector<shape> &imgs, const ink &in) {
		bytes data = head;
		int count = 0;
		for (const shape &s : imgs)
			count += s.repeat ? s.repeat : 1;
		for (const shape &s : imgs)
			for (int r = 0; r < (s.repeat ? s.repeat : 1); r++) {
				bytes px = natural ? make_natural_indexes(s.w, s.h, *in.p, in.first, in.count, unsigned(seed++))
				                   : make_indexes(s.w, s.h, seed++);
				data.insert(data.end(), px.begin(), px.end());
			}
		c.input("TEX/" + stem + ".TEX", data);
		int k = 0;
		for (const shape &s : imgs)
			for (int r = 0; r < (s.repeat ? s.repeat : 1); r++)
				c.indexed(stem, count, k++, s.w, s.h);
	};
	bytes pal = make_palette(2);
	int palettes = 0, owns = 0, parts = 0;  // natural palettes made, of them the own ones; shared ones used
	// A natural palette of the texture's own, cycling through 16, 64 and 256 colours.
	auto own_palette = [&]() {
		int n = owns++, two = n / 3 % 2;
		int colours = n % 3 == 0 ? 16 : n % 3 == 1 ? 64 : 256;
		int ramps = colours == 16 ? 2 + 2 * two : colours == 64 ? 4 + 4 * two : 8 + 8 * two;
		return make_natural_palette(colours, ramps, unsigned(palettes++));
	};
	// 1, 4 or 16 ramps of a shared palette: 16, 64 or 256 colours.
	auto part = [&](const natural_palette &p) {
		int n = parts++, count = n % 3 == 0 ? 1 : n % 3 == 1 ? 4 : 16;
		return ink{&p, n * 5 % (p.ramps - count + 1), count};
	};
	// A texture whose palette comes first in it.
	natural_palette last;
	auto embedded = [&](const std::string &stem, const std::vector<shape> &imgs) {
		if (!natural)
			return tex(stem, pal, imgs, {nullptr, 0, 0});
		last = own_palette();
		tex(stem, last.data, imgs, {&last, 0, last.ramps});
	};
	// Main table, embedded palettes: 19 parts over up to 200 entries.
	for (int i = 0; i < 19 * per; i++) {
		int e = i % 200;
		std::string name = "T" + num(e, 4) + "AB";
		const shape &s = shapes[e % 4];
		if (i < 200)
			main_table.push_back({name, s.w, s.h, s.repeat});
		embedded(name + num(i / 200, 3), {s});
	}
	// Second table: 1 part over its 6 entries.
	for (int i = 0; i < per; i++) {
		std::string name = "E" + num(i % 6, 4) + "AB";
		if (i < 6)
			extra.push_back({name, 48, 48, 0});
		embedded(name + num(i / 6, 3), {{48, 48, 0}});
	}
	// K names with the shared palette: 5 parts over 100 entries.
	natural_palette shared;
	if (natural)
		shared = make_natural_palette(256, 16, unsigned(palettes++));
	write_file(c.at("TEX/K_KIHON.PL"), natural ? shared.data : make_palette(1));
	for (int i = 0; i < 5 * per; i++) {
		std::string name = "K" + num(i % 100, 4) + "AB";
		if (i < 100)
			main_table.push_back({name, 64, 64, 0});
		tex(name + num(i / 100, 3), {}, {{64, 64, 0}}, natural ? part(shared) : ink{nullptr, 0, 0});
	}
	// Companions: 5 parts, groups of one _A00 texture and 19 that use it.
	for (int i = 0; i < 5 * per; i++) {
		int g = i / 20, k = i % 20;
		std::string prefix = "C" + num(g, 2);
		if (k == 0) {
			main_table.push_back({prefix + "_A00", 96, 64, 0});
			main_table.push_back({prefix + "_AB1", 96, 64, 0});
			embedded(prefix + "_A00", {{96, 64, 0}});
		} else {
			tex(prefix + "_AB1" + num(k, 2), {}, {{96, 64, 0}}, {&last, 0, last.ramps});
		}
	}
	// The built-in rules: 2 parts each.
	for (int i = 0; i < 2 * per; i++) {
		std::string n = num(i, 4);
		std::string z7 = (i % 2 ? "Z73" : "Z71") + n;
		if (natural)
			shared = make_natural_palette(256, 16, unsigned(palettes++));
		write_file(c.at("TEX/" + z7 + ".PL"), natural ? shared.data : make_palette(i % 4));
		ink z7_ink = natural ? part(shared) : ink{nullptr, 0, 0};
		if (i % 2)
			tex(z7, {}, {{64, 864, 0}}, z7_ink);
		else
			tex(z7, {}, {{320, 224, 3}}, z7_ink);
		std::string z5 = "Z5" + num(i, 3).substr(0, 3) + (i % 2 ? "1" : "0") + num(i, 4);
		if (i % 2)
			embedded(z5, {{120, 64, 3}, {112, 96, 3}});
		else
			embedded(z5, {{184, 224, 0}});
		embedded("ZB" + n, {{16, 236, 0}});
		embedded("BG" + n, {{320, 224, 0}});
		shape op[] = {{240, 168, 0}, {320, 224, 0}, {240, 336, 0}, {8, 32, 0}};
		embedded("OP" + n, {op[i % 4]});
	}
	if (!c.line.empty())
		fprintf(c.manifest, "%s\n", c.line.c_str());
	if (ferror(c.manifest) | fclose(c.manifest))
		throw std::runtime_error("cannot write " + dir + "/manifest.tsv");
	if (main_table.size() > 529)
		throw std::runtime_error("too many catalogue entries");
	write_file(c.at("00QZT1.BIN"), make_catalogue(1, main_table, extra));
}
