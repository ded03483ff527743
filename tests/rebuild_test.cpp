// bmp2qzt end to end: bitmaps left alone change nothing, edits made the
// ways users make them change exactly the edited bytes, and what the game
// cannot store is refused with a line that says why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "bmpgen.h"
#include "helpers.h"

struct put_back;  // a case of a put-back, below

struct Rebuild : installed {
	std::string back, disc;
	bytes emb, kext, dup, two, sky, k_palette;
	void SetUp() override
	{
		installed::SetUp();
		back = install_rebuild(t);
		disc = t / "disc/";
		make_dir(disc);
	}
	// A small disc of every route: an embedded palette, a shared one, a
	// palette that holds a colour twice, two packed images, a background.
	void small_disc()
	{
		write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"EMB.TEX", 8, 4, 0}, {"KEXT.TE", 8, 4, 0},
		                                                   {"DUP.TEX", 4, 2, 0}, {"TWO.TEX", 4, 2, 2}},
		                                               {}));
		emb = join(make_palette(2), make_indexes(8, 4, 1));
		k_palette = make_palette(1);
		kext = make_indexes(8, 4, 2);
		bytes p = make_palette(0);
		for (int n : {10, 20})
			p[2 * n] = 0x00, p[2 * n + 1] = 0x1F;  // red, twice
		p[2 * 30] |= 0x80;                         // bit 15, which stays
		dup = join(p, bytes{20, 5, 10, 30, 5, 5, 5, 5});
		two = join(make_palette(3), make_images(4, 2, 2, 4));
		sky = make_background(80, colour_bars);  // bit 15 set on its second bar
		write_file(disc + "EMB.TEX", emb);
		write_file(disc + "K_KIHON.PL", k_palette);
		write_file(disc + "KEXT.TEX", kext);
		write_file(disc + "DUP.TEX", dup);
		write_file(disc + "TWO.TEX", two);
		write_file(disc + "SKY.BG", sky);
	}
	// Runs each case from an empty disc folder and program's folder (below).
	void put_back_each(const std::vector<put_back> &cases, const std::string &python);
	// The files in the folder that are neither bitmaps nor the programs.
	std::vector<std::string> written()
	{
		std::vector<std::string> names;
		for (const std::string &n : list_dir(out))
			if (n != "qzt2bmp" && n != "bmp2qzt" && (n.size() < 4 || strcasecmp(n.c_str() + n.size() - 4, ".BMP") != 0))
				names.push_back(n);
		return names;
	}
};

static std::string summary(int written, int unchanged, int failed)
{
	return std::to_string(written) + " written, " + std::to_string(unchanged) + " unchanged, " +
	       std::to_string(failed) + " failed\n";
}

static size_t progress_lines(const std::string &out, const std::string &dir)
{
	size_t n = 0;
	for (size_t at = 0; (at = out.find(dir, at)) != std::string::npos; at += dir.size())
		n += at == 0 || out[at - 1] == '\n';
	return n;
}

TEST_F(Rebuild, BitmapsLeftAloneChangeNothing)
{
	// The samples, and a disc of every texture route and backgrounds.
	write_sample_tree(t.path + "/disc");
	write_bench_corpus(t / "corpus", 6, 200);
	for (std::string pattern : {disc + "TEX/*.TEX", disc + "BG/*", t / "corpus/TEX/*.TEX", t / "corpus/BG/*"}) {
		run_result a = run(exe, {pattern});
		ASSERT_EQ(a.status, 0) << pattern;
		std::string dir = pattern.substr(0, pattern.rfind('/') + 1);
		// As written, then with a byte more at the end of every bitmap: no
		// longer the very file qzt2bmp wrote, so decoded, and still the same.
		for (int pass = 0; pass < 2; pass++) {
			for (const std::string &n : list_dir(out))
				if (pass && n.find(".BMP") != std::string::npos)
					write_file(out + n, join(read_bytes(out + n), bytes{0}));
			run_result b = run(back, {pattern});
			EXPECT_EQ(b.status, 0) << pattern << b;
			EXPECT_EQ(b.out, a.out + summary(0, int(progress_lines(a.out, dir)), 0)) << pattern << " pass " << pass;
		}
		for (const std::string &n : list_dir(out))
			if (n.find(".BMP") != std::string::npos)
				unlink((out + n).c_str());
	}
	EXPECT_EQ(written(), std::vector<std::string>{});
}

// What each edit does to the original: the bytes it changes.
typedef std::function<void(bytes &)> change;

// The lowest index of palette whose colour is v (bits 14-0).
static int lowest(const bytes &palette, unsigned v)
{
	for (int n = 0; n < 256; n++)
		if (((palette[2 * n] << 8 | palette[2 * n + 1]) & 0x7FFF) == v)
			return n;
	return -1;
}

// "#RRGGBB" and Pillow's "(r, g, b)" of palette entry n as the bitmaps show it.
static std::string hex(unsigned rgb)
{
	char s[8];
	snprintf(s, sizeof s, "#%06X", rgb);
	return s;
}
static std::string tuple(unsigned rgb)
{
	return "(" + std::to_string(rgb >> 16) + "," + std::to_string(rgb >> 8 & 255) + "," + std::to_string(rgb & 255) + ")";
}

TEST_F(Rebuild, EditsChangeExactlyTheEditedBytes)
{
	std::string python = find_tool("python3", {"-c", "import PIL; print('pillow')"}, "pillow");
	std::string magick = find_tool("convert", {"-version"}, "ImageMagick");
	small_disc();
	// And a texture shorter than its image: 30 of its 32 indexes.
	write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"EMB.TEX", 8, 4, 0}, {"KEXT.TE", 8, 4, 0}, {"DUP.TEX", 4, 2, 0},
	                                                   {"TWO.TEX", 4, 2, 2}, {"SHORT.TEX", 8, 4, 0}},
	                                               {}));
	bytes short_idx = make_indexes(8, 4, 1);
	short_idx.resize(30);
	write_file(disc + "SHORT.TEX", join(make_palette(2), short_idx));
	bytes rainbow = make_palette(2);
	unsigned k3 = palette_rgb(k_palette, 3), e9 = palette_rgb(rainbow, 9);
	auto set15 = [](bytes &b, size_t i, unsigned v) { b[i] = (unsigned char)(v >> 8), b[i + 1] = (unsigned char)v; };
	struct edit {
		std::string what, tool, bitmap, original, script;
		change expect;
		std::string line = "";  // after the progress line
	};
	std::vector<edit> edits = {
		{"indexes changed in an 8-bit bitmap", "pillow", "EMB.BMP", "EMB.TEX",
		 "im = Image.open(p); im.putpixel((3, 1), 77); im.save(p)", [](bytes &b) { b[512 + 8 + 3] = 77; }},
		{"indexes changed where the palette is shared", "pillow", "KEXT.BMP", "KEXT.TEX",
		 "im = Image.open(p); im.putpixel((0, 3), 200); im.save(p)", [](bytes &b) { b[24] = 200; }},
		{"the same picture saved as 24-bit", "pillow", "EMB.BMP", "EMB.TEX",
		 "im = Image.open(p).convert('RGB'); im.putpixel((0, 0), " + tuple(e9) + "); im.save(p)",
		 [&](bytes &b) { b[512] = (unsigned char)lowest(rainbow, (rainbow[18] << 8 | rainbow[19]) & 0x7FFF); }},
		// Every pixel of index 41 shows a colour the palette lacks: it takes
		// the lowest entry no pixel uses, 0, which keeps its bit 15.
		{"one palette entry changed", "pillow", "EMB.BMP", "EMB.TEX",
		 "im = Image.open(p); q = im.getpalette(); q[123:126] = [8, 16, 248]; im.putpalette(q); im.save(p)",
		 [&](bytes &b) {
			 set15(b, 0, (b[0] & 0x80u) << 8 | 31u << 10 | 2u << 5 | 1u);
			 for (size_t i = 512; i < b.size(); i++)
				 b[i] = b[i] == 41 ? 0 : b[i];
		 },
		 "palette entries added![" + disc + "EMB.TEX]: 1 colour at index 0\n"},
		{"pixels drawn in a colour the palette holds twice", "pillow", "DUP.BMP", "DUP.TEX",
		 "im = Image.open(p).convert('RGB'); im.putpixel((1, 0), (248, 0, 0)); im.save(p)",
		 [](bytes &b) { b[512 + 1] = 10; }},  // the lowest; index 20 keeps its pixel
		// An entry no pixel uses changed: the indexes still stand, and the
		// second red stays the second.
		{"the second index of a colour held twice, an unused entry changed", "pillow", "DUP.BMP", "DUP.TEX",
		 "im = Image.open(p); im.putpixel((1, 0), 20); q = im.getpalette(); q[765:768] = [8, 16, 24]; im.putpalette(q); "
		 "im.save(p)",
		 [](bytes &b) { b[512 + 1] = 20; }},
		{"the last index a short texture holds", "pillow", "SHORT.BMP", "SHORT.TEX",
		 "im = Image.open(p); im.putpixel((5, 3), 77); im.save(p)", [](bytes &b) { b[512 + 29] = 77; }},
		{"a background pixel between the game's steps", "pillow", "SKY.BMP", "SKY.BG",
		 "im = Image.open(p); im.putpixel((6, 7), (12, 251, 4)); im.save(p)",
		 [&](bytes &b) { set15(b, 2 * (7 * 80 + 6), (b[2 * (7 * 80 + 6)] & 0x80u) << 8 | 1u << 10 | 31u << 5 | 2u); }},
		{"a background repainted", "pillow", "SKY.BMP", "SKY.BG",
		 "from PIL import ImageDraw\nim = Image.open(p); ImageDraw.Draw(im).rectangle([30, 2, 50, 5], fill=(255, 255, 0)); "
		 "im.save(p)",
		 [&](bytes &b) {
			 for (int y = 2; y <= 5; y++)
				 for (int x = 30; x <= 50; x++)
					 set15(b, 2 * (size_t(y) * 80 + x), (b[2 * (size_t(y) * 80 + x)] & 0x80u) << 8 | 31u << 5 | 31u);
		 }},
		{"ImageMagick's RLE8, palette shared", "magick", "KEXT.BMP", "KEXT.TEX",
		 "-fill\n" + hex(k3) + "\n-draw\npoint 2,1\n-type\nPalette", [&](bytes &b) {
			 b[8 + 2] = (unsigned char)lowest(k_palette, (k_palette[6] << 8 | k_palette[7]) & 0x7FFF);
		 }},
		{"ImageMagick on a background", "magick", "SKY.BMP", "SKY.BG", "-fill\n#00F800\n-draw\npoint 3,4",
		 [&](bytes &b) { set15(b, 2 * (4 * 80 + 3), (b[2 * (4 * 80 + 3)] & 0x80u) << 8 | 31u << 5); }},
		{"a 32-bit bitmap stored top-down, saved as sky.bmp", "own", "SKY.BMP", "SKY.BG", "",
		 [&](bytes &b) { set15(b, 2 * (223 * 80 + 79), (b[2 * (223 * 80 + 79)] & 0x80u) << 8 | 31u << 10); }},
	};
	for (edit &e : edits) {
		if ((e.tool == "pillow" && python.empty()) || (e.tool == "magick" && magick.empty())) {
			printf("skipped, no %s: %s\n", e.tool.c_str(), e.what.c_str());
			continue;
		}
		for (const std::string &n : list_dir(out))
			if (n != "qzt2bmp" && n != "bmp2qzt")
				unlink((out + n).c_str());
		ASSERT_EQ(run(exe, {disc + e.original}).status, 0);
		std::string bmp = out + e.bitmap;
		if (e.tool == "pillow") {
			ASSERT_EQ(run(python, {"-c", "from PIL import Image\np = '" + bmp + "'\n" + e.script}).status, 0) << e.what;
		} else if (e.tool == "magick") {
			std::vector<std::string> args = {bmp};
			for (size_t i = 0, j; i <= e.script.size(); i = j + 1) {
				j = e.script.find('\n', i);
				j = j == std::string::npos ? e.script.size() : j;
				args.push_back(e.script.substr(i, j - i));
			}
			args.push_back(bmp);
			ASSERT_EQ(run(magick, args).status, 0) << e.what;
		} else {
			// No editor at hand writes rows top-down: the project's own builder does.
			decoded_image img = decode(bmp);
			bmp_spec s;
			s.width = img.width, s.height = img.height, s.top_down = true, s.bits = 32;
			for (int y = 0; y < img.height; y++)
				for (int x = 0; x < img.width; x++)
					s.pixels.push_back(x == 79 && y == 223 ? 0x0000F8 : img.pixel(x, y));
			unlink(bmp.c_str());
			write_file(out + "sky.bmp", make_bmp(s));
		}
		run_result r = run(back, {disc + e.original});
		EXPECT_EQ(r.status, 0) << e.what << r;
		EXPECT_EQ(r.out, disc + e.original + "\n" + e.line + summary(1, 0, 0)) << e.what;
		bytes want = read_bytes(disc + e.original);
		e.expect(want);
		EXPECT_NE(want, read_bytes(disc + e.original)) << e.what << ": the edit changes nothing";
		EXPECT_EQ(read_bytes(out + e.original), want) << e.what;
	}
}

TEST_F(Rebuild, WhatTheGameCannotStoreIsRefused)
{
	std::string python = find_tool("python3", {"-c", "import PIL; print('pillow')"}, "pillow");
	NEED_TOOL(!python.empty(), "no Pillow");
	small_disc();
	// EMB.BMP as RLE8 with its top row edited, cut short in the row above
	// the bottom one: the rows it holds are as they were.
	bmp_spec rle;
	rle.width = 8, rle.height = 4, rle.compression = 1;
	for (unsigned n = 0; n < 256; n++)
		rle.table.push_back(palette_rgb(emb, n));
	for (int y = 3; y >= 0; y--) {
		rle.data.insert(rle.data.end(), {0, 8});
		for (int x = 0; x < 8; x++)
			rle.data.push_back((unsigned char)(emb[512 + 8 * size_t(y) + size_t(x)] ^ (x + y == 0 ? 0x80 : 0)));
		rle.data.insert(rle.data.end(), {0, 0});
	}
	rle.data.push_back(0), rle.data.push_back(1);
	rle.data.resize(12 + 5);
	struct {
		std::string what, original, script, line;
		bytes bitmap = {};  // written as EMB.BMP instead of the script's work
	} cases[] = {
		{"a wrong size", "EMB.TEX", "im = Image.open(o + 'EMB.BMP'); im.resize((9, 4)).save(o + 'EMB.BMP')",
		 "bitmap size error![" + out + "EMB.BMP]: 9 x 4, expected 8 x 4\n"},
		{"a row short", "EMB.TEX", "im = Image.open(o + 'EMB.BMP'); im.crop((0, 0, 8, 3)).save(o + 'EMB.BMP')",
		 "bitmap size error![" + out + "EMB.BMP]: 8 x 3, expected 8 x 4\n"},
		// Never read whole on the word of its length.
		{"a bitmap far longer than its image needs", "EMB.TEX", "open(o + 'EMB.BMP', 'ab').write(bytes(2 << 20))",
		 "bitmap read error![" + out + "EMB.BMP]: " + std::to_string(1078 + 32 + (2 << 20)) +
		     " bytes, more than any 8 x 4 bitmap takes\n"},
		{"a colour not in the palette", "KEXT.TEX",
		 "im = Image.open(o + 'KEXT.BMP').convert('RGB'); im.putpixel((5, 2), (0, 248, 0)); im.putpixel((6, 2), (0, 248, 0)); "
		 "im.save(o + 'KEXT.BMP')",
		 "colour not in palette![" + out + "KEXT.BMP]: 2 pixels, the first at 5,2: #00F800; the palette comes from " +
		     disc + "K_KIHON.PL\n"},
		{"not a bitmap", "SKY.BG", "open(o + 'SKY.BMP', 'wb').write(b'GIF89a')",
		 "bitmap kind not read![" + out + "SKY.BMP]: GIF file, not a BMP\n"},
		{"a PNG under the bitmap's name", "EMB.TEX", "Image.open(o + 'EMB.BMP').save(o + 'EMB.BMP', 'PNG')",
		 "bitmap kind not read![" + out + "EMB.BMP]: PNG file, not a BMP\n"},
		{"an empty file", "EMB.TEX", "open(o + 'EMB.BMP', 'wb')", "bitmap read error![" + out + "EMB.BMP]: empty file\n"},
		// Its pixels are read before it counts as read.
		{"an edited RLE8 bitmap cut short", "EMB.TEX", "", "bitmap read error![" + out + "EMB.BMP]: RLE absolute run cut short\n",
		 make_bmp(rle)},
		// Something there that cannot be opened is not a bitmap left out.
		{"a folder in the bitmap's place", "SKY.BG", "import os; os.remove(o + 'SKY.BMP'); os.mkdir(o + 'SKY.BMP')",
		 "bitmap read error![" + out + "SKY.BMP]: cannot be opened\n"},
		{"a pipe in the bitmap's place", "EMB.TEX", "import os; os.remove(o + 'EMB.BMP'); os.mkfifo(o + 'EMB.BMP')",
		 "bitmap read error![" + out + "EMB.BMP]: cannot be opened\n"},
		{"a folder in the bitmap's place, named in lower case", "SKY.BG",
		 "import os; os.remove(o + 'SKY.BMP'); os.mkdir(o + 'sky.bmp')",
		 "bitmap read error![" + out + "sky.bmp]: cannot be opened\n"},
		{"a dangling link in the bitmap's place", "SKY.BG",
		 "import os; os.remove(o + 'SKY.BMP'); os.symlink(o + 'nowhere', o + 'SKY.BMP')",
		 "bitmap read error![" + out + "SKY.BMP]: cannot be opened\n"},
	};
	for (auto &c : cases) {
		ASSERT_EQ(run(exe, {disc + c.original}).status, 0);
		ASSERT_EQ(run(python, {"-c", "from PIL import Image\no = '" + out + "'\n" + c.script}).status, 0) << c.what;
		if (!c.bitmap.empty())
			write_file(out + "EMB.BMP", c.bitmap);
		run_result r = run(back, {disc + c.original});
		EXPECT_EQ(r.status, 2) << c.what << r;
		std::string head = disc + c.original + "\n" + c.line;
		EXPECT_EQ(r.out.substr(0, head.size()), head) << c.what;
		EXPECT_EQ(r.out.substr(r.out.size() - summary(0, 0, 1).size()), summary(0, 0, 1)) << c.what;
		EXPECT_EQ(written(), std::vector<std::string>{}) << c.what;
		run("/bin/rm", {"-rf", out + "SKY.BMP", out + "sky.bmp", out + "EMB.BMP"});
	}
}

// Runs a Python script with Pillow, o the program's folder.
static int pillow(const std::string &python, const std::string &o, const std::string &script)
{
	return run(python, {"-c", "from PIL import Image\no = '" + o + "'\n" + script}).status;
}

// In what a put-back case says, this stands for any text.
static const std::string any = "\xE2\x80\xA6";

// Whether text is pattern, each any in it standing for any text.
static bool matches(const std::string &pattern, const std::string &text)
{
	size_t cut = pattern.find(any);
	if (cut == std::string::npos)
		return pattern == text;
	if (text.compare(0, cut, pattern, 0, cut) != 0)
		return false;
	std::string rest = pattern.substr(cut + any.size());
	for (size_t at = cut; at <= text.size(); at++)
		if (matches(rest, text.substr(at)))
			return true;
	return false;
}

// One put-back as a user makes it: the originals, their bitmaps converted
// into an empty folder, an edit there, bmp2qzt, and what it says and writes.
struct put_back {
	std::string what;
	std::function<void()> disc;        // writes the originals into the empty disc folder
	std::vector<std::string> convert;  // qzt2bmp's arguments
	std::function<void()> edit;        // the edit, in the program's folder; none when null
	std::vector<std::string> args;     // bmp2qzt's arguments
	int status;
	std::string out;                   // what bmp2qzt prints, any for any text
	std::vector<std::pair<std::string, bytes>> files;  // what it writes, exactly these
	std::function<void()> check = nullptr;  // anything more to hold it to
	bool pillow = false;                    // the edit needs Pillow
};

void Rebuild::put_back_each(const std::vector<put_back> &cases, const std::string &python)
{
	for (const put_back &c : cases) {
		SCOPED_TRACE(c.what);
		if (c.pillow && python.empty()) {
			if (getenv("CI") && *getenv("CI"))
				ADD_FAILURE() << "no Pillow, which the suite needs (CI is set)";
			else
				printf("skipped, no Pillow: %s\n", c.what.c_str());
			continue;
		}
		run("/bin/rm", {"-rf", disc});
		make_dir(disc);
		for (const std::string &n : list_dir(out))
			if (n != "qzt2bmp" && n != "bmp2qzt")
				run("/bin/rm", {"-rf", out + n});
		c.disc();
		ASSERT_FALSE(HasFatalFailure());
		run_result a = run(exe, c.convert);
		ASSERT_EQ(a.status, 0) << a;
		if (c.edit)
			c.edit();
		ASSERT_FALSE(HasFatalFailure());
		std::vector<std::string> before = written();
		run_result r = run(back, c.args);
		EXPECT_EQ(r.status, c.status) << r;
		if (c.out.find(any) == std::string::npos)
			EXPECT_EQ(r.out, c.out);
		else
			EXPECT_TRUE(matches(c.out, r.out)) << "expected " << c.out << "\n     got " << r.out;
		std::vector<std::string> now, want;
		for (const std::string &n : written())
			if (std::find(before.begin(), before.end(), n) == before.end())
				now.push_back(n);
		for (auto &f : c.files)
			want.push_back(f.first);
		std::sort(want.begin(), want.end());
		EXPECT_EQ(now, want);
		for (auto &f : c.files)
			EXPECT_EQ(read_bytes(out + f.first), f.second) << f.first;
		if (c.check)
			c.check();
	}
}

// Flips bits of byte at of a file (from its end when at is negative).
static std::function<void()> flip(const std::string &path, long at, unsigned char bits)
{
	return [=] {
		bytes b = read_bytes(path);
		ASSERT_FALSE(b.empty()) << path;
		b[size_t(at < 0 ? long(b.size()) + at : at)] ^= bits;
		write_file(path, b);
	};
}

// bytes with byte at flipped.
static bytes flipped(bytes b, size_t at, unsigned char bits)
{
	b[at] ^= bits;
	return b;
}

TEST_F(Rebuild, EachImageGoesBackWhereQzt2bmpTookItFrom)
{
	std::string python = find_tool("python3", {"-c", "import PIL; print('pillow')"}, "pillow");
	auto edit = [&](const std::string &script) { return [=] { ASSERT_EQ(pillow(python, out, script), 0); }; };
	bytes sky2 = make_background(80, gradient), two1 = join(make_palette(4), make_indexes(4, 2, 5));
	bytes emb1 = join(make_palette(2), make_indexes(8, 4, 3)), yext = make_indexes(8, 4, 6);
	bytes two2 = join(make_palette(3), make_indexes(4, 2, 5)), near_bg = make_background(4, gradient);
	bytes a_minus = make_background(4, checkerboard);
	// Names that two originals write: SKY.BG and sky.bg both write SKY.BMP,
	// .BG and .bg write .BMP, TWO.TEX's second image and TWO1.TEX both write
	// TWO1.BMP. What is left there is the later one's, and which one an edit
	// meant cannot be told. EMB.TEX and EMB1.TEX, single images, share none.
	auto clashes = [&] {
		small_disc();
		write_file(disc + "00QZT1.BIN",
		           make_catalogue(1, {{"EMB.TEX", 8, 4, 0}, {"KEXT.TE", 8, 4, 0}, {"DUP.TEX", 4, 2, 0}, {"TWO.TEX", 4, 2, 2},
		                              {"TWO1.TEX", 4, 2, 0}, {"YEXT.TE", 8, 4, 0}, {"EMB1.TEX", 8, 4, 0}},
		                          {}));
		write_file(disc + "sky.bg", sky2);
		write_file(disc + "TWO1.TEX", two1);
		write_file(disc + ".BG", make_background(4, checkerboard));
		write_file(disc + ".bg", make_background(4, gradient));
		write_file(disc + "EMB1.TEX", emb1);
		// A short shared palette: its other entries are what the one before
		// left, as qzt2bmp keeps them.
		write_file(disc + "Y_KIHON.PL", bytes(100, 0x42));
		write_file(disc + "YEXT.TEX", yext);
	};
	// The clash of an image and a single image, alone in its run: no two
	// originals of the same name to give it away, and one palette, so that
	// TWO1.TEX's bitmap would pass for TWO.TEX's second image.
	auto pair = [&] {
		write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"TWO.TEX", 4, 2, 2}, {"TWO1.TEX", 4, 2, 0}}, {}));
		write_file(disc + "TWO.TEX", join(make_palette(3), make_images(4, 2, 2, 4)));
		write_file(disc + "TWO1.TEX", join(make_palette(3), make_indexes(4, 2, 5)));
	};
	// Near names that no layout shares: TWO.TEX's two images write neither
	// TWO.BMP (TWO.BG's) nor TWO2.BMP (TWO2.TEX's), whatever the order.
	auto near = [&] {
		write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"TWO.TEX", 4, 2, 2}, {"TWO2.TEX", 4, 2, 0}}, {}));
		write_file(disc + "TWO.TEX", join(make_palette(3), make_images(4, 2, 2, 4)));
		write_file(disc + "TWO2.TEX", two2);
		write_file(disc + "TWO.BG", near_bg);
	};
	// A background or a one-image texture writes only its own stem: A.BG
	// does not write A-.BMP.
	auto a_and_a_minus = [&] {
		write_file(disc + "00QZT1.BIN", make_catalogue(1, {}, {}));
		write_file(disc + "A.BG", make_background(4, gradient));
		write_file(disc + "A-.BG", a_minus);
	};
	auto twice = [&](const std::string &bitmap, const std::string &other) {
		return "bitmap written twice![" + out + bitmap + "]: " + disc + other +
		       " has a bitmap of this name too; convert and put back each alone\n";
	};
	std::vector<put_back> cases = {
		{"every original: each name two of them write is refused", clashes, {disc + "*"}, nullptr, {disc + "*"}, 2,
		 any + "bitmap written twice![" + out + ".BMP]: " + disc + ".bg has" + any + "bitmap written twice![" + out +
		     "SKY.BMP]: " + disc + "sky.bg has" + any + "bitmap written twice![" + out + "TWO1.BMP]: " + disc +
		     "TWO1.TEX has a bitmap of this name too" + any + summary(0, 11, 3),
		 {}},
		{"single images of near names, one edited", clashes, {disc + "*"}, flip(out + "EMB1.BMP", 1078, 1),
		 {disc + "EMB*"}, 0, disc + "EMB.TEX\n" + disc + "EMB1.TEX\n" + summary(1, 1, 0),
		 {{"EMB1.TEX", flipped(emb1, 512 + 3 * 8, 1)}}},  // the bottom row's first index
		// Alone, each is what it was, and an edit goes into the file named.
		{"a bitmap two originals write, edited, both put back", clashes, {disc + "*"}, flip(out + "SKY.BMP", 54, 0x80),
		 {disc + "*.BG"}, 2,
		 disc + ".BG\n" + twice(".BMP", ".bg") + disc + ".bg\n" + disc + "SKY.BG\n" + twice("SKY.BMP", "sky.bg") + disc +
		     "sky.bg\n" + twice("SKY.BMP", "SKY.BG") + summary(0, 1, 3),
		 {}},
		{"TWO1.TEX alone", clashes, {disc + "*"}, nullptr, {disc + "TWO1.TEX"}, 0,
		 disc + "TWO1.TEX\n" + summary(0, 1, 0), {}},
		{"YEXT.TEX alone", clashes, {disc + "*"}, nullptr, {disc + "YEXT.TEX"}, 0,
		 disc + "YEXT.TEX\n" + summary(0, 1, 0), {}},
		{"sky.bg alone, the bitmap both write edited", clashes, {disc + "*"}, flip(out + "SKY.BMP", 54, 0x80),
		 {disc + "sky.bg"}, 0, disc + "sky.bg\n" + summary(1, 0, 0),
		 {{"sky.bg", flipped(sky2, 2 * 223 * 80, 0x40)}}},  // the top bit of the bottom row's first blue
		{"an image and a single image of one name", pair, {disc + "*"}, nullptr, {disc + "TWO*"}, 2,
		 disc + "TWO.TEX\n" + twice("TWO1.BMP", "TWO1.TEX") + disc + "TWO1.TEX\n" + summary(0, 1, 1), {}},
		// The single image, put back first, still claims the name for the
		// other to see.
		{"the same named the other way round", pair, {disc + "*"}, nullptr, {disc + "TWO1.TEX", disc + "TWO.TEX"}, 2,
		 disc + "TWO1.TEX\n" + disc + "TWO.TEX\n" + twice("TWO1.BMP", "TWO1.TEX") + summary(0, 1, 1), {}},
		{"near names, each edited", near, {disc + "*"},
		 [&] {
			 flip(out + "TWO2.BMP", -1, 8)();     // the top row's last index, to another green
			 flip(out + "TWO.BMP", -1, 0x80)();  // the top row's last red
		 },
		 {disc + "TWO2.TEX", disc + "TWO.BG", disc + "TWO.TEX"}, 0,
		 disc + "TWO2.TEX\n" + disc + "TWO.BG\n" + disc + "TWO.TEX\n" + summary(2, 1, 0),
		 {{"TWO2.TEX", flipped(two2, 512 + 3, 8)}, {"TWO.BG", flipped(near_bg, 2 * 3 + 1, 0x10)}}},
		// An index past the entries of the short palette, where the original
		// has another, is a colour the palette does not hold.
		{"an index past a short shared palette", clashes, {disc + "*"},
		 edit("p = o + 'YEXT.BMP'; im = Image.open(p); im.putpixel((1, 0), 200); im.save(p)"), {disc + "YEXT.TEX"}, 2,
		 disc + "YEXT.TEX\ncolour not in palette![" + out + "YEXT.BMP]: 1 pixel, the first at 1,0: #" + any, {}, nullptr,
		 true},
		{"A-.BG beside A.BG", a_and_a_minus, {disc + "A*.BG"}, flip(out + "A-.BMP", 54, 0x80), {disc + "A*.BG"}, 0,
		 disc + "A-.BG\n" + disc + "A.BG\n" + summary(1, 1, 0),
		 {{"A-.BG", flipped(a_minus, 2 * 223 * 4, 0x40)}}},
	};
	put_back_each(cases, python);
}

TEST_F(Rebuild, NewColoursTakeEntriesNoPixelUses)
{
	std::string python = find_tool("python3", {"-c", "import PIL; print('pillow')"}, "pillow");
	auto edit = [&](const std::string &script) { return [=] { ASSERT_EQ(pillow(python, out, script), 0); }; };
	// XYZ_A00's own palette, which XYZ_AB1 borrows. The indexes the two use
	// are 37-77 and 3-43, each a multiple of 4 past its first: entry 0 is
	// the lowest no pixel uses, and holds bit 15, then 1 and 2.
	bytes pal = make_palette(2);
	pal[0] |= 0x80;
	bytes a00 = join(pal, make_indexes(8, 4, 1)), ab1 = make_indexes(8, 4, 7), ab2(32, 1);
	ASSERT_EQ(lowest(pal, 31), -1);
	ASSERT_EQ(lowest(pal, 31 << 5), -1);
	auto own = [&] {
		write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"XYZ_A00.TEX", 8, 4, 0}, {"XYZ_AB1.TEX", 8, 4, 0}}, {}));
		write_file(disc + "XYZ_A00.TEX", a00);
		write_file(disc + "XYZ_AB1.TEX", ab1);
	};
	// Red and green added in RGB mode, the way a paint program adds them.
	std::string red_green = "p = o + 'XYZ_A00.BMP'; im = Image.open(p).convert('RGB')\n"
	                        "for x, y, c in [(0, 0, (255, 0, 0)), (1, 0, (0, 255, 0)), (2, 0, (255, 0, 0))]: "
	                        "im.putpixel((x, y), c)\n"
	                        "im.save(p)";
	bytes a00_new = a00;
	a00_new[0] = 0x80, a00_new[1] = 0x1F;  // red, bit 15 kept
	a00_new[2] = 0x03, a00_new[3] = 0xE0;  // green
	a00_new[512] = 0, a00_new[513] = 1, a00_new[514] = 0;
	// The new file copied into the tree: the borrower's bitmap, made with
	// the old palette, still shows what its texture holds, and the edited
	// bitmap is what the texture now is. qzt2bmp gives back the edited
	// pixels, and the borrower's unchanged.
	auto in_the_tree = [&] {
		edit(red_green)();
		write_file(disc + "XYZ_A00.TEX", a00_new);
	};
	bytes a00_gpl = a00;
	a00_gpl[0] = 0xFA, a00_gpl[1] = 0x8A;  // (80, 160, 240), bit 15 kept
	a00_gpl[2] = (unsigned char)((pal[2] & 0x80) | 0x0C), a00_gpl[3] = 0x41;  // (8, 16, 24)
	a00_gpl[512] = 1;
	auto converts_back = [&] {
		decoded_image edited = decode(out + "XYZ_A00.BMP"), ab1_old = decode(out + "XYZ_AB1.BMP");
		ASSERT_EQ(run(exe, {disc + "XYZ_*.TEX"}).status, 0);
		decoded_image again = decode(out + "XYZ_A00.BMP"), ab1_again = decode(out + "XYZ_AB1.BMP");
		auto at5 = [](bytes rgb) {
			for (unsigned char &c : rgb)
				c = (unsigned char)((c + 4) >> 3 > 31 ? 31 : (c + 4) >> 3);
			return rgb;
		};
		EXPECT_EQ(at5(again.rgb), at5(edited.rgb));
		EXPECT_EQ(ab1_again.rgb, ab1_old.rgb);
	};

	// FULL uses every index but 255, each twice.
	bytes full(512 + 512);
	bytes grey = make_palette(0);
	std::copy(grey.begin(), grey.end(), full.begin());
	for (size_t i = 0; i < 512; i++)
		full[512 + i] = (unsigned char)(i % 256 == 255 ? 254 : i % 256);
	auto full_disc = [&] {
		write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"FULL.TEX", 32, 16, 0}}, {}));
		write_file(disc + "FULL.TEX", full);
	};
	bytes full_red = full;
	full_red[510] = 0x00, full_red[511] = 0x1F;
	full_red[512] = full_red[513] = 255;
	bytes full_zero = full;
	full_zero[0] = (unsigned char)(full[0] & 0x80), full_zero[1] = 0x1F;
	full_zero[510] = 0x03, full_zero[511] = 0xE0;
	full_zero[512] = full_zero[512 + 256] = 0, full_zero[513] = 255;

	// IMGS uses 0 in its first image, 1 in its second, 3 in its third;
	// MANY's 37th image alone uses 0.
	bytes imgs = join(pal, bytes{0, 0, 0, 0, 1, 1, 1, 1, 3, 3, 3, 3});
	bytes many = join(pal, bytes(72, 1));
	many.push_back(0), many.push_back(0);
	auto imgs_many = [&] {
		write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"IMGS.TEX", 4, 1, 3}, {"MANY.TEX", 2, 1, 37}}, {}));
		write_file(disc + "IMGS.TEX", imgs);
		write_file(disc + "MANY.TEX", many);
	};
	std::string imgs_many_edit = "im = Image.open(o + 'IMGS1.BMP'); im.putpixel((0, 0), 2); im.save(o + 'IMGS1.BMP')\n"
	                             "for n in ['IMGS2', 'MANY0']:\n"
	                             "    p = o + n + '.BMP'; im = Image.open(p).convert('RGB'); "
	                             "im.putpixel((0, 0), (255, 0, 0)); im.save(p)";
	bytes imgs_want = imgs;
	imgs_want[8] = (unsigned char)(pal[8] & 0x80), imgs_want[9] = 0x1F;
	imgs_want[512 + 4] = 2, imgs_want[512 + 8] = 4;
	bytes many_want = many;
	many_want[4] = (unsigned char)(pal[4] & 0x80), many_want[5] = 0x1F;
	many_want[512] = 2;

	auto borrowers = [&] {
		write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"XYZ_A00.TEX", 8, 4, 0}, {"XYZ_AB1.TEX", 8, 4, 0},
		                                                   {"XYZ_AB2.TEX", 8, 4, 0}},
		                                               {}));
		write_file(disc + "XYZ_A00.TEX", a00);
		write_file(disc + "XYZ_AB1.TEX", ab1);
		write_file(disc + "XYZ_AB2.TEX", ab2);
	};
	bytes ab2_want = ab2, a00_two = a00, ab1_want = ab1;
	ab2_want[0] = 0;
	a00_two[4] = (unsigned char)(pal[4] & 0x80), a00_two[5] = 0x1F;
	a00_two[8] = (unsigned char)((pal[8] & 0x80) | 0x03), a00_two[9] = 0xE0;
	a00_two[512] = 2, a00_two[513] = 4;
	ab1_want[31] = 2;
	std::string a00_red = "p = o + 'XYZ_A00.BMP'; im = Image.open(p).convert('RGB'); im.putpixel((0, 0), (255, 0, 0)); "
	                      "im.save(p)";

	std::vector<put_back> cases = {
		{"red and green added to an own palette", own, {disc + "XYZ_*.TEX"}, edit(red_green), {disc + "XYZ_*.TEX"}, 0,
		 disc + "XYZ_A00.TEX\npalette entries added![" + disc + "XYZ_A00.TEX]: 2 colours at indexes 0, 1\n" + disc +
		     "XYZ_AB1.TEX\n" + summary(1, 1, 0),
		 {{"XYZ_A00.TEX", a00_new}}, nullptr, true},
		{"the new file in the tree", own, {disc + "XYZ_*.TEX"}, in_the_tree, {disc + "XYZ_*.TEX"}, 0,
		 disc + "XYZ_A00.TEX\n" + disc + "XYZ_AB1.TEX\n" + summary(0, 2, 0), {}, converts_back, true},
		// An entry that a palette file changes is not free: entry 0 is the
		// file's, the new colour takes 1.
		{"an entry a palette file changes", own, {"--palettes", disc + "XYZ_A00.TEX"},
		 edit("p = o + 'XYZ_A00.BMP'; im = Image.open(p).convert('RGB'); im.putpixel((0, 0), (8, 16, 24)); im.save(p)\n"
		      "p = o + 'XYZ_A00.GPL'; lines = open(p).read().split('\\n'); lines[1] = ' 80 160 240\\tIndex 0'\n"
		      "open(p, 'w').write('\\n'.join(lines))"),
		 {disc + "XYZ_A00.TEX"}, 0,
		 disc + "XYZ_A00.TEX\npalette changed![" + out + "XYZ_A00.GPL]: 1 entry\npalette entries added![" + disc +
		     "XYZ_A00.TEX]: 1 colour at index 1\n" + summary(1, 0, 0),
		 {{"XYZ_A00.TEX", a00_gpl}}, nullptr, true},
		// A palette that lives elsewhere takes no entry; the line names its file.
		{"a borrower's new colour", own, {disc + "XYZ_*.TEX"},
		 edit("p = o + 'XYZ_AB1.BMP'; im = Image.open(p).convert('RGB'); im.putpixel((7, 3), (0, 0, 255)); im.save(p)"),
		 {disc + "XYZ_AB1.TEX"}, 2,
		 disc + "XYZ_AB1.TEX\ncolour not in palette![" + out + "XYZ_AB1.BMP]: 1 pixel, the first at 7,3: #0000FF; "
		        "the palette comes from " + disc + "XYZ_A00.TEX\n" + summary(0, 0, 1),
		 {}, nullptr, true},
		// Free entries running out: two new colours, and the pixels they
		// replace free nothing.
		{"two new colours, one entry free", full_disc, {disc + "FULL.TEX"},
		 edit("p = o + 'FULL.BMP'; im = Image.open(p).convert('RGB'); im.putpixel((0, 0), (255, 0, 0)); "
		      "im.putpixel((1, 0), (0, 255, 0)); im.save(p)"),
		 {disc + "FULL.TEX"}, 2,
		 disc + "FULL.TEX\ncolour not in palette![" + out + "FULL.BMP]: 2 pixels, the first at 0,0: #FF0000; "
		        "2 colours new, 1 entry free\n" + summary(0, 0, 1),
		 {}, nullptr, true},
		{"one new colour, one entry free", full_disc, {disc + "FULL.TEX"},
		 edit("p = o + 'FULL.BMP'; im = Image.open(p).convert('RGB'); im.putpixel((0, 0), (255, 0, 0)); "
		      "im.putpixel((1, 0), (255, 0, 0)); im.save(p)"),
		 {disc + "FULL.TEX"}, 0,
		 disc + "FULL.TEX\npalette entries added![" + disc + "FULL.TEX]: 1 colour at index 255\n" + summary(1, 0, 0),
		 {{"FULL.TEX", full_red}}, nullptr, true},
		// Every pixel of index 0 repainted, in red, and one pixel green: 0 is
		// then free as well, and takes the first new colour.
		{"every pixel of an index repainted", full_disc, {disc + "FULL.TEX"},
		 edit("p = o + 'FULL.BMP'; im = Image.open(p).convert('RGB')\n"
		      "for xy, c in [((0, 0), (255, 0, 0)), ((0, 8), (255, 0, 0)), ((1, 0), (0, 255, 0))]: im.putpixel(xy, c)\n"
		      "im.save(p)"),
		 {disc + "FULL.TEX"}, 0,
		 disc + "FULL.TEX\npalette entries added![" + disc + "FULL.TEX]: 2 colours at indexes 0, 255\n" +
		     summary(1, 0, 0),
		 {{"FULL.TEX", full_zero}}, nullptr, true},
		// The file's other images count, as put back, and those past the
		// 36th: IMGS now uses 2 in its second image, so red takes 4; MANY's
		// 37th image uses 0, so red takes 2.
		{"the file's other images, as put back", imgs_many, {disc + "IMGS.TEX", disc + "MANY.TEX"},
		 edit(imgs_many_edit), {disc + "IMGS.TEX"}, 0,
		 disc + "IMGS.TEX\npalette entries added![" + disc + "IMGS.TEX]: 1 colour at index 4\n" + summary(1, 0, 0),
		 {{"IMGS.TEX", imgs_want}}, nullptr, true},
		{"the images past the 36th", imgs_many, {disc + "IMGS.TEX", disc + "MANY.TEX"}, edit(imgs_many_edit),
		 {disc + "MANY.TEX"}, 0,
		 disc + "MANY.TEX\ntoo many images!<MANY.TEX>\npalette entries added![" + disc +
		     "MANY.TEX]: 1 colour at index 2\n" + summary(1, 0, 0),
		 {{"MANY.TEX", many_want}}, nullptr, true},
		// Borrowers as this run leaves them. XYZ_AB2 uses 1, and its edit,
		// put back first, uses 0 as well; XYZ_AB1 uses 3: red and green take
		// 2 and 4. XYZ_AB1's edit in red, put back after, gets the new red.
		{"borrowers as the run leaves them", borrowers, {disc + "XYZ_*.TEX"},
		 edit("im = Image.open(o + 'XYZ_AB2.BMP'); im.putpixel((0, 0), 0); im.save(o + 'XYZ_AB2.BMP')\n"
		      "p = o + 'XYZ_A00.BMP'; im = Image.open(p).convert('RGB')\n"
		      "for x, c in [(0, (255, 0, 0)), (1, (0, 255, 0))]: im.putpixel((x, 0), c)\n"
		      "im.save(p)\n"
		      "p = o + 'XYZ_AB1.BMP'; im = Image.open(p).convert('RGB'); im.putpixel((7, 3), (255, 0, 0)); im.save(p)"),
		 {disc + "XYZ_AB2.TEX", disc + "XYZ_A00.TEX", disc + "XYZ_AB1.TEX"}, 0,
		 disc + "XYZ_AB2.TEX\n" + disc + "XYZ_A00.TEX\npalette entries added![" + disc +
		     "XYZ_A00.TEX]: 2 colours at indexes 2, 4\n" + disc + "XYZ_AB1.TEX\n" + summary(3, 0, 0),
		 {{"XYZ_AB2.TEX", ab2_want}, {"XYZ_A00.TEX", a00_two}, {"XYZ_AB1.TEX", ab1_want}}, nullptr, true},
		// A borrower that cannot be read leaves no entry free.
		{"a borrower that cannot be read",
		 [&] {
			 borrowers();
			 ASSERT_EQ(mkfifo((disc + "XYZ_AB9.TEX").c_str(), 0600), 0);
		 },
		 {disc + "XYZ_A00.TEX"}, edit(a00_red), {disc + "XYZ_A00.TEX"}, 2,
		 disc + "XYZ_A00.TEX\ncolour not in palette![" + out + "XYZ_A00.BMP]: 1 pixel, the first at 0,0: #FF0000; "
		        "1 colour new, 0 entries free\n" + summary(0, 0, 1),
		 {}, nullptr, true},
	};
	put_back_each(cases, python);
}

TEST_F(Rebuild, EveryCandidateIsLookedAt)
{
	small_disc();
	ASSERT_EQ(run(exe, {disc + "EMB.TEX"}).status, 0);
	// An edit saved as a new file in lower case, beside the untouched exact name.
	bytes b = read_bytes(out + "EMB.BMP");
	b[1078] = 9;
	write_file(out + "emb.bmp", b);
	run_result r = run(back, {disc + "EMB.TEX"});
	EXPECT_EQ(r.out, disc + "EMB.TEX\n" + summary(1, 0, 0)) << r;
	bytes want = emb;
	want[512 + 3 * 8] = 9;
	EXPECT_EQ(read_bytes(out + "EMB.TEX"), want);
	unlink((out + "EMB.TEX").c_str());
	// Two edited: which one is meant cannot be told.
	b[1079] = 9;
	write_file(out + "EMB.BMP", b);
	r = run(back, {disc + "EMB.TEX"});
	EXPECT_EQ(r.status, 2) << r;
	EXPECT_EQ(r.out, disc + "EMB.TEX\nbitmap edited twice![" + out + "emb.bmp]: " + out + "EMB.BMP is edited too; keep one of them\n" +
	                     summary(0, 0, 1));
	EXPECT_EQ(written(), std::vector<std::string>{});
	// Two edited in other cases, and no exact name.
	rename((out + "EMB.BMP").c_str(), (out + "Emb.bmp").c_str());
	r = run(back, {disc + "EMB.TEX"});
	EXPECT_EQ(r.status, 2) << r;
	EXPECT_NE(r.out.find("bitmap edited twice!["), std::string::npos) << r;
	// An untouched copy in another case, beside the edit, is set aside too.
	unlink((out + "Emb.bmp").c_str());
	unlink((out + "emb.bmp").c_str());
	ASSERT_EQ(run(exe, {disc + "EMB.TEX"}).status, 0);
	write_file(out + "emb.bmp", read_bytes(out + "EMB.BMP"));
	write_file(out + "EMB.BMP", b);
	r = run(back, {disc + "EMB.TEX"});
	EXPECT_EQ(r.out, disc + "EMB.TEX\n" + summary(1, 0, 0)) << r;
	want[512 + 3 * 8 + 1] = 9;
	EXPECT_EQ(read_bytes(out + "EMB.TEX"), want);
}

// A pixel keeps its index while that index holds, bit 15 and all, the
// colour it must get: a move to another entry of that colour shows nothing
// new in the game, and is no edit.
TEST_F(Rebuild, APixelKeepsAnIndexThatHoldsItsColour)
{
	std::string python = find_tool("python3", {"-c", "import PIL; print('pillow')"}, "pillow");
	auto edit = [&](const std::string &script) { return [=] { ASSERT_EQ(pillow(python, out, script), 0); }; };
	// Grey palettes hold each colour eight times: a grey bitmap's table
	// (Pillow's convert('L'), GIMP's plain load and save) gives each pixel
	// the first index of its grey.
	std::vector<std::string> greys = {disc + "TEX/MULTI.TEX", disc + "TEX/EXTRA1.TEX", disc + "TEX/Z5ABC0.TEX"};
	auto samples = [&] { write_sample_tree(disc.substr(0, disc.size() - 1)); };
	// DUP.TEX's pixels are 20, 5, 10, 30 on top: red twice, at 10 and 20;
	// greys of eight entries, entry 30 alone among 24-31 with bit 15.
	auto dup_disc = [&] { small_disc(); };
	dup_disc();  // for dup, the texture as written
	std::vector<put_back> cases = {
		{"grey re-saves", samples, greys,
		 edit("for n in ['MULTI1', 'EXTRA1', 'Z5ABC0']:\n    p = o + n + '.BMP'; Image.open(p).convert('L').save(p)"),
		 greys, 0, greys[0] + "\n" + greys[1] + "\n" + greys[2] + "\n" + summary(0, 3, 0), {}, nullptr, true},
		{"indexes moved to entries of their colour", dup_disc, {disc + "DUP.TEX"},
		 edit("p = o + 'DUP.BMP'; im = Image.open(p); im.putpixel((0, 0), 10); im.putpixel((1, 0), 6); im.save(p)"),
		 {disc + "DUP.TEX"}, 0, disc + "DUP.TEX\n" + summary(0, 1, 0), {}, nullptr, true},
		{"an index moved to its colour without bit 15", dup_disc, {disc + "DUP.TEX"},
		 edit("p = o + 'DUP.BMP'; im = Image.open(p); im.putpixel((0, 0), 10); im.putpixel((3, 0), 31); im.save(p)"),
		 {disc + "DUP.TEX"}, 0, disc + "DUP.TEX\n" + summary(1, 0, 0), {{"DUP.TEX", flipped(dup, 512 + 3, 30 ^ 31)}},
		 nullptr, true},
	};
	put_back_each(cases, python);
}

TEST_F(Rebuild, EditorsResavesChangeNothing)
{
	std::string python = find_tool("python3", {"-c", "import PIL; print('pillow')"}, "pillow");
	std::string magick = find_tool("convert", {"-version"}, "ImageMagick");
	std::string netpbm = find_tool("ppmtobmp", {"-version"}, "ppmtobmp");
	// Two images under a palette that holds no black, only the second's
	// bitmap kept: a table padded with black, or of the used colours in
	// another order, is how the picture was saved, not a new palette.
	bytes pal = make_palette(2);
	pal[0] = 0x04, pal[1] = 0x21;
	ASSERT_EQ(lowest(pal, 0), -1);
	bytes nob = join(pal, make_images(8, 4, 2, 5));
	write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"NOB.TEX", 8, 4, 2}}, {}));
	write_file(disc + "NOB.TEX", nob);
	// @ stands for the bitmap.
	struct {
		std::string tool, program, script;
	} saves[] = {
		{"pillow", python, "from PIL import Image\nImage.open('@').convert('RGB').quantize(32).save('@')"},
		{"pillow", python, "from PIL import Image\nim = Image.open('@').convert('RGB').quantize(32)\n"
		                   "im.putpalette(im.getpalette()[:96] + [0] * 672); im.save('@')"},
		{"netpbm", netpbm.empty() ? "" : "/bin/sh", "bmptopnm @ > @.ppm && ppmtobmp @.ppm > @ && rm @.ppm"},
		{"magick", magick, "@\n-type\nPalette\n@"},
		{"magick", magick, "@\n-colors\n32\n-type\nPalette\nBMP3:@"},
	};
	for (auto &v : saves) {
		if (v.program.empty()) {
			printf("skipped, no %s\n", v.tool.c_str());
			continue;
		}
		ASSERT_EQ(run(exe, {disc + "NOB.TEX"}).status, 0);
		unlink((out + "NOB0.BMP").c_str());
		std::string bmp = out + "NOB1.BMP", script = v.script;
		for (size_t at; (at = script.find('@')) != std::string::npos;)
			script.replace(at, 1, bmp);
		std::vector<std::string> args;
		if (v.tool == "magick") {
			for (size_t i = 0, j; i <= script.size(); i = j + 1) {
				j = script.find('\n', i);
				j = j == std::string::npos ? script.size() : j;
				args.push_back(script.substr(i, j - i));
			}
		} else {
			args = {"-c", script};
		}
		ASSERT_EQ(run(v.program, args).status, 0) << v.script;
		ASSERT_NE(read_bytes(bmp).size(), 0u);
		run_result r = run(back, {disc + "NOB.TEX"});
		EXPECT_EQ(r.out, disc + "NOB.TEX\n" + summary(0, 1, 0)) << v.script << r;
		EXPECT_EQ(written(), std::vector<std::string>{}) << v.script;
	}
}

TEST_F(Rebuild, AShortPaletteHoldsOnlyItsEntries)
{
	std::string python = find_tool("python3", {"-c", "import PIL; print('pillow')"}, "pillow");
	NEED_TOOL(!python.empty(), "no Pillow");
	// 50 entries. Those after them show what the palette buffer held
	// before, which is not the file's.
	bytes held;
	for (unsigned n = 0; n < 50; n++)  // no colour twice, and no black
		held.push_back(0x7C), held.push_back((unsigned char)(n << 2));
	write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"YEXT.TE", 8, 4, 0}}, {}));
	write_file(disc + "Y_KIHON.PL", held);
	bytes yext(32, 7);
	write_file(disc + "YEXT.TEX", yext);
	ASSERT_EQ(run(exe, {disc + "YEXT.TEX"}).status, 0);
	bytes bmp = read_bytes(out + "YEXT.BMP");
	const unsigned char *e50 = &bmp[54 + 4 * 50];  // blue, green, red
	unsigned past = unsigned(e50[2]) << 16 | unsigned(e50[1]) << 8 | e50[0];
	held.resize(512);  // for the helpers; only the first 50 entries count
	int k = lowest(held, (e50[0] >> 3) << 10 | (e50[1] >> 3) << 5 | e50[2] >> 3);
	ASSERT_TRUE(k < 0 || k >= 50) << "the colour past its end is one it holds";
	unsigned last = palette_rgb(held, 49);
	struct {
		std::string what, script;
		int index;  // what the pixel becomes, or -1 for refused
	} cases[] = {
		{"its last entry", "im.putpixel((1, 0), 49)", 49},
		{"the entry after it", "im.putpixel((1, 0), 50)", -1},
		{"its last entry's colour, in RGB", "im = im.convert('RGB'); im.putpixel((1, 0), " + tuple(last) + ")", 49},
		{"a colour only past its end, in RGB", "im = im.convert('RGB'); im.putpixel((1, 0), " + tuple(past) + ")", -1},
	};
	for (auto &c : cases) {
		write_file(out + "YEXT.BMP", bmp);
		ASSERT_EQ(run(python, {"-c", "from PIL import Image\np = '" + out + "YEXT.BMP'\nim = Image.open(p)\n" +
		                                 c.script + "\nim.save(p)"})
		              .status,
		          0)
			<< c.what;
		run_result r = run(back, {disc + "YEXT.TEX"});
		if (c.index < 0) {
			EXPECT_EQ(r.status, 2) << c.what << r;
			std::string head = disc + "YEXT.TEX\ncolour not in palette![" + out + "YEXT.BMP]";
			EXPECT_EQ(r.out.substr(0, head.size()), head) << c.what;
			EXPECT_EQ(written(), std::vector<std::string>{}) << c.what;
		} else {
			EXPECT_EQ(r.out, disc + "YEXT.TEX\n" + summary(1, 0, 0)) << c.what << r;
			bytes want = yext;
			want[1] = (unsigned char)c.index;
			EXPECT_EQ(read_bytes(out + "YEXT.TEX"), want) << c.what;
		}
		unlink((out + "YEXT.TEX").c_str());
	}
}

TEST_F(Rebuild, TablesOfThePalettesColoursChangeNoPalette)
{
	std::string python = find_tool("python3", {"-c", "import PIL; print('pillow')"}, "pillow");
	NEED_TOOL(!python.empty(), "no Pillow");
	small_disc();
	ASSERT_EQ(run(exe, {disc + "TWO.TEX"}).status, 0);
	// The table reversed and the pixels renumbered to match, as an editor
	// may save it: the same picture, and the same file.
	std::string reverse = "from PIL import Image\np = '" + out +
	                      "TWO0.BMP'\nImage.open(p).remap_palette(list(range(255, -1, -1))).save(p)";
	ASSERT_EQ(run(python, {"-c", reverse}).status, 0);
	run_result r = run(back, {disc + "TWO.TEX"});
	EXPECT_EQ(r.out, disc + "TWO.TEX\n" + summary(0, 1, 0)) << r;
}

TEST_F(Rebuild, SizeAloneNeverFailsAFile)
{
	// A large original none of whose bitmaps is there is not read.
	int fd = open((disc + "HUGE.BG").c_str(), O_WRONLY | O_CREAT, 0644);
	ASSERT_TRUE(fd >= 0 && ftruncate(fd, off_t(3) << 30) == 0 && close(fd) == 0);
	write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"BIG.TEX", 16385, 16385, 0}}, {}));
	run_opts small;
	small.mem_limit = sanitized ? 0 : 512L << 20;  // a sanitizer's shadow memory needs far more
	run_result r = run(back, {disc + "HUGE.BG"}, small);
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, disc + "HUGE.BG\n" + summary(0, 1, 0));
	// An image of more pixels than the reader decodes, its bitmap as
	// qzt2bmp wrote it: known as such, not refused.
	bytes big(512 + size_t(16385) * 16385, 0x5A);
	write_file(disc + "BIG.TEX", big);
	bytes().swap(big);
	ASSERT_EQ(run(exe, {disc + "BIG.TEX"}).status, 0);
	r = run(back, {disc + "BIG.TEX"});
	EXPECT_EQ(r.out, disc + "BIG.TEX\n" + summary(0, 1, 0)) << r;
	unlink((disc + "BIG.TEX").c_str());
	unlink((out + "BIG.BMP").c_str());

	// A background of 96 MB painted one colour by an RLE8 bitmap of a few
	// bytes: decoded into the file itself, a row at a time, it needs little
	// more than the file. Whole images of its indexes and colours would not
	// fit.
	size_t w = 96u << 20 >> 9;  // 448 bytes a column
	fd = open((disc + "WIDE.BG").c_str(), O_WRONLY | O_CREAT, 0644);
	ASSERT_TRUE(fd >= 0 && ftruncate(fd, off_t(w) * 448) == 0 && close(fd) == 0);
	bmp_spec rle;
	rle.width = int(w), rle.height = 224, rle.compression = 1, rle.table = {0x0000F8};
	rle.data = {0, 1};  // end of bitmap: every pixel index 0
	write_file(out + "WIDE.BMP", make_bmp(rle));
	small.mem_limit = sanitized ? 0 : 160L << 20;
	r = run(back, {disc + "WIDE.BG"}, small);
	EXPECT_EQ(r.out, disc + "WIDE.BG\n" + summary(1, 0, 0)) << r;
	bytes got = read_bytes(out + "WIDE.BG");
	ASSERT_EQ(got.size(), w * 448);
	EXPECT_EQ(got[0], 0x7C);
	EXPECT_EQ(got[w * 448 - 2], 0x7C);
	EXPECT_EQ(got[w * 448 - 1], 0x00);
}

TEST_F(Rebuild, MissingBitmapsKeepTheirBytes)
{
	small_disc();
	ASSERT_EQ(run(exe, {disc + "*"}).status, 0);
	// Only the second image kept, and edited; the first keeps its bytes.
	unlink((out + "TWO0.BMP").c_str());
	bytes b = read_bytes(out + "TWO1.BMP");
	b[1078] ^= 8;  // its bottom row's first index, to one of another green
	write_file(out + "TWO1.BMP", b);
	for (const char *n : {"EMB.BMP", "KEXT.BMP", "DUP.BMP", "SKY.BMP"})
		unlink((out + n).c_str());
	run_result r = run(back, {disc + "*"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out.substr(r.out.size() - summary(1, 6, 0).size()), summary(1, 6, 0));  // and the catalogue and palette
	bytes want = two;
	want[512 + 8 + 4] ^= 8;
	EXPECT_EQ(read_bytes(out + "TWO.TEX"), want);
	EXPECT_EQ(written(), std::vector<std::string>{"TWO.TEX"});
}

TEST_F(Rebuild, AnOriginalInTheProgramsFolderIsReplacedWhole)
{
	small_disc();
	write_file(out + "EMB.TEX", emb);
	write_file(out + "00QZT1.BIN", read_bytes(disc + "00QZT1.BIN"));
	ASSERT_EQ(run(exe, {out + "EMB.TEX"}).status, 0);
	bytes b = read_bytes(out + "EMB.BMP");
	b[1078] = 9;
	write_file(out + "EMB.BMP", b);
	run_result r = run(back, {out + "EMB.TEX"});
	EXPECT_EQ(r.out, out + "EMB.TEX\n" + summary(1, 0, 0));
	bytes want = emb;
	want[512 + 3 * 8] = 9;
	EXPECT_EQ(read_bytes(out + "EMB.TEX"), want);
	EXPECT_EQ(written(), (std::vector<std::string>{"00QZT1.BIN", "EMB.TEX"}));  // no temporary file
}

TEST_F(Rebuild, RunFailuresAndLeftovers)
{
	small_disc();
	ASSERT_EQ(run(exe, {disc + "SKY.BG"}).status, 0);
	bytes b = read_bytes(out + "SKY.BMP");
	b[54] ^= 0x80;
	write_file(out + "SKY.BMP", b);
	// A file that cannot be created ends the run, as in qzt2bmp.
	make_dir(out + "SKY.BG");
	run_result r = run(back, {disc + "SKY.BG", disc + "EMB.TEX"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, disc + "SKY.BG\nfile create error![" + out + "SKY.BG]\n");
	rmdir((out + "SKY.BG").c_str());
	// A file from an earlier run, now that the bitmap is back as it was, is
	// left alone, with a word.
	EXPECT_EQ(run(back, {disc + "SKY.BG"}).status, 0);
	ASSERT_EQ(run(exe, {disc + "SKY.BG"}).status, 0);
	r = run(back, {disc + "SKY.BG"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, disc + "SKY.BG\nolder file kept![" + out + "SKY.BG]\n" + summary(0, 1, 0));
	// Help and version, as qzt2bmp's.
	EXPECT_EQ(run(back, {"--version"}).out, "bmp2qzt " QZT_VERSION "\n");
	EXPECT_EQ(run(back, {"--help"}).out.compare(0, 15, "Usage: bmp2qzt "), 0);
}
