// The programs in PNG, end to end: qzt2bmp --png's files as other readers
// see them, and bmp2qzt taking back the PNGs that editors save, under the
// same rule as bitmaps.
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "helpers.h"

struct PngRun : installed {
	std::string back, disc, python, magick;
	bytes tex, sky, idx;
	void SetUp() override
	{
		installed::SetUp();
		back = install_rebuild(t);
		disc = t / "disc/";
		make_dir(disc);
		python = find_tool("python3", {"-c", "import PIL; print('pillow')"}, "pillow");
		magick = find_tool("convert", {"-version"}, "ImageMagick");
		// 40 x 20 in twelve of its own palette's entries, spread over the
		// palette (its last entry too), so that editors keep every colour;
		// and a background.
		write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"SIX.TEX", 40, 20, 0}}, {}));
		idx.resize(40 * 20);
		for (size_t i = 0; i < idx.size(); i++)
			idx[i] = (unsigned char)(255 - 23 * ((i % 40 / 4 + i / 40 / 3) % 12));
		tex = join(make_palette(2), idx);
		sky = make_background(64, gradient);
		write_file(disc + "SIX.TEX", tex);
		write_file(disc + "SKY.BG", sky);
	}
	std::string summary(int written, int unchanged, int failed)
	{
		return std::to_string(written) + " written, " + std::to_string(unchanged) + " unchanged, " +
		       std::to_string(failed) + " failed\n";
	}
	// Runs a Pillow script with the arguments args.
	void py(const std::string &script, const std::vector<std::string> &args)
	{
		std::vector<std::string> a = {"-c", script};
		a.insert(a.end(), args.begin(), args.end());
		run_result r = run(python, a);
		ASSERT_EQ(r.status, 0) << script << r.err;
	}
	// What Pillow sees in a picture: r, g, b of every pixel.
	bytes pillow_rgb(const std::string &path)
	{
		py("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load()\n"
		   "if im.mode.startswith('I'): im = im.point(lambda v: v / 256).convert('L')\n"
		   "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())",
		   {path, t / "rgb"});
		return read_bytes(t / "rgb");
	}
};

static bytes rgb_of_image(const decoded_image &m) { return m.rgb; }

// Pillow's indexes and palette of an indexed PNG.
static const char *pillow_indexed = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
assert im.mode == "P", im.mode
open(sys.argv[2], "wb").write(bytes(im.getpalette()) + im.tobytes())
)";

// A page that draws the PNG on a canvas and puts its pixels, as hex, into
// the document Chromium dumps.
static std::string canvas_page(const bytes &png)
{
	static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string s;
	for (size_t i = 0; i < png.size(); i += 3) {
		unsigned v = unsigned(png[i]) << 16 | (i + 1 < png.size() ? png[i + 1] << 8 : 0) |
		             (i + 2 < png.size() ? png[i + 2] : 0);
		s += b64[v >> 18 & 63];
		s += b64[v >> 12 & 63];
		s += i + 1 < png.size() ? b64[v >> 6 & 63] : '=';
		s += i + 2 < png.size() ? b64[v & 63] : '=';
	}
	return "<html><body><script>var i = new Image(); i.onload = function() {"
	       "var c = document.createElement('canvas'); c.width = i.width; c.height = i.height;"
	       "var x = c.getContext('2d'); x.drawImage(i, 0, 0);"
	       "var d = x.getImageData(0, 0, i.width, i.height).data, s = '';"
	       "for (var k = 0; k < d.length; k += 4) s += (0x1000000 + d[k] * 65536 + d[k + 1] * 256 + d[k + 2]).toString(16).slice(1);"
	       "document.body.setAttribute('data-px', s); }; i.src = 'data:image/png;base64," +
	       s + "';</script></body></html>";
}

TEST_F(PngRun, OursInOtherReaders)
{
	std::string pngcheck = find_tool("pngcheck", {"-h"}, "pngcheck");
	NEED_TOOL(!(python.empty() || magick.empty() || pngcheck.empty()), "Pillow, ImageMagick or pngcheck is not installed");
	ASSERT_EQ(run(exe, {disc + "SIX.TEX", disc + "SKY.BG"}).status, 0);
	run_result r = run(exe, {"--png", disc + "SIX.TEX", disc + "SKY.BG"});
	ASSERT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, disc + "SIX.TEX\n" + disc + "SKY.BG\n");

	// The texture: the BMP's table in its order, and its indexes.
	py(pillow_indexed, {out + "SIX.PNG", t / "p"});
	bytes bmp = read_bytes(out + "SIX.BMP"), want;
	for (int n = 0; n < 256; n++)
		for (int c = 2; c >= 0; c--)
			want.push_back(bmp[54 + 4 * n + c]);
	for (int y = 19; y >= 0; y--)
		want.insert(want.end(), bmp.begin() + 1078 + 40 * y, bmp.begin() + 1078 + 40 * y + 40);
	bytes seen = read_bytes(t / "p");
	EXPECT_TRUE(seen == want) << "Pillow's palette or indexes differ";
	EXPECT_TRUE(std::equal(idx.begin(), idx.end(), want.begin() + 768));

	for (const char *n : {"SIX", "SKY"}) {
		std::string png = out + n + ".PNG";
		bytes rgb = rgb_of_image(decode(out + n + ".BMP"));
		EXPECT_TRUE(pillow_rgb(png) == rgb) << n << ": Pillow";
		r = run(magick, {png, "-depth", "8", "rgb:" + (t / "m.rgb")});
		ASSERT_EQ(r.status, 0) << r.err;
		EXPECT_TRUE(read_bytes(t / "m.rgb") == rgb) << n << ": ImageMagick";
		r = run(pngcheck, {"-v", png});
		EXPECT_EQ(r.status, 0) << r.out;
		EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;
		EXPECT_EQ(r.out.find("gAMA"), std::string::npos) << r.out;
	}

	std::string chromium = find_tool("chromium", {"--version"}, "Chromium");
	if (chromium.empty()) {
		printf("skipped: Chromium is not installed\n");
		return;
	}
	for (const char *n : {"SIX", "SKY"}) {
		write_file(t / "page.html", [&] {
			std::string p = canvas_page(read_bytes(out + n + ".PNG"));
			return bytes(p.begin(), p.end());
		}());
		std::vector<std::string> args = {"--headless", "--disable-gpu", "--disable-background-networking",
		                                 "--disable-component-update", "--disable-sync", "--no-first-run",
		                                 "--user-data-dir=" + (t / "chromium"), "--virtual-time-budget=10000",
		                                 "--dump-dom", "file://" + (t / "page.html")};
		if (geteuid() == 0)
			args.insert(args.begin() + 2, "--no-sandbox");
		r = run(chromium, args);
		ASSERT_EQ(r.status, 0) << r.err;
		size_t at = r.out.find("data-px=\"");
		ASSERT_NE(at, std::string::npos) << r.out.substr(0, 400);
		std::string hex = r.out.substr(at + 9, r.out.find('"', at + 9) - at - 9), expect;
		for (unsigned char c : rgb_of_image(decode(out + n + ".BMP"))) {
			char b[3];
			snprintf(b, sizeof b, "%02x", c);
			expect += b;
		}
		EXPECT_EQ(hex, expect) << n << ": Chromium";
	}
}

// An edit in every kind of PNG an editor saves, put back: the rebuilt file
// converts to the edited picture at the game's precision, and the
// texture's palette stays as it was.
TEST_F(PngRun, EditorsPngsPutBack)
{
	NEED_TOOL(!(python.empty() || magick.empty()), "Pillow or ImageMagick is not installed");
	// The edit: the first pixel takes the last one's colour; then MODE
	// says how Pillow saves it, or "rgb" a plain RGB PNG for ImageMagick.
	const char *edit = R"(
import sys
from PIL import Image
src, mode, dst = sys.argv[1:]
im = Image.open(src)
if mode == "P":
    px = im.load(); px[0, 0] = px[im.width - 1, im.height - 1]; im.save(dst); sys.exit()
im = im.convert("RGB")
px = im.load(); px[0, 0] = px[im.width - 1, im.height - 1]
if mode.startswith("Pq"):
    im = im.quantize(64)
elif mode != "rgb":
    im = im.convert(mode)
im.save(dst, "PNG", optimize=mode.endswith("+opt"))
)";
	struct {
		const char *name, *file, *mode;
		std::vector<std::string> magick;  // ImageMagick's options, the last its output prefix
		int depth, colour, interlace;     // the kind that results; depth 0: any
	} cases[] = {
		{"Pillow P", "SIX", "P", {}, 8, 3, 0},
		{"Pillow quantize()", "SIX", "Pq", {}, 0, 3, 0},
		{"Pillow quantize(), optimize", "SIX", "Pq+opt", {}, 0, 3, 0},
		{"Pillow RGB, texture", "SIX", "RGB", {}, 8, 2, 0},
		{"Pillow RGB", "SKY", "RGB", {}, 8, 2, 0},
		{"Pillow RGBA", "SKY", "RGBA", {}, 8, 6, 0},
		{"Pillow L", "SKY", "L", {}, 8, 0, 0},
		{"ImageMagick png8:", "SIX", "rgb", {"png8:"}, 8, 3, 0},
		{"ImageMagick png24:", "SIX", "rgb", {"png24:"}, 8, 2, 0},
		{"ImageMagick png32:", "SKY", "rgb", {"png32:"}, 8, 6, 0},
		{"ImageMagick png48:", "SKY", "rgb", {"png48:"}, 16, 2, 0},
		{"ImageMagick -interlace PNG", "SKY", "rgb", {"-interlace", "PNG", "png24:"}, 8, 2, 1},
		{"ImageMagick bit depth 4", "SIX", "rgb", {"-define", "png:bit-depth=4", "png8:"}, 4, 3, 0},
	};
	for (auto &c : cases) {
		std::string name = std::string(c.file) + (c.file[1] == 'I' ? ".TEX" : ".BG");
		bytes orig = c.file[1] == 'I' ? tex : sky;
		std::string png = out + c.file + ".PNG";
		ASSERT_EQ(run(exe, {"--png", disc + name}).status, 0);
		if (c.magick.empty()) {
			py(edit, {png, c.mode, png});
		} else {
			py(edit, {png, c.mode, t / "e.png"});
			std::vector<std::string> a = {t / "e.png"};
			a.insert(a.end(), c.magick.begin(), c.magick.end() - 1);
			a.push_back(c.magick.back() + png);
			ASSERT_EQ(run(magick, a).status, 0) << c.name;
		}
		bytes f = read_bytes(png);
		ASSERT_GT(f.size(), 29u);
		if (c.depth) {
			EXPECT_EQ(f[24], c.depth) << c.name;
		}
		EXPECT_EQ(f[25], c.colour) << c.name;
		EXPECT_EQ(f[28], c.interlace) << c.name;
		bytes edited = pillow_rgb(png);

		run_result r = run(back, {disc + name});
		EXPECT_EQ(r.out, disc + name + "\nfile written![" + out + name + "]\n" + summary(1, 0, 0)) << c.name << r;
		bytes rebuilt = read_bytes(out + name);
		ASSERT_EQ(rebuilt.size(), orig.size()) << c.name;
		if (c.file[1] == 'I') {
			EXPECT_TRUE(std::equal(orig.begin(), orig.begin() + 512, rebuilt.begin())) << c.name << ": palette";
		}
		// The rebuilt file converted: the edited picture, 5 bits a channel.
		write_file(disc + name, rebuilt);
		unlink((out + name).c_str());
		ASSERT_EQ(run(exe, {disc + name}).status, 0);
		bytes got = rgb_of_image(decode(out + c.file + ".BMP"));
		ASSERT_EQ(got.size(), edited.size()) << c.name;
		size_t wrong = 0;
		for (size_t i = 0; i < got.size(); i++) {
			unsigned v = (edited[i] + 4u) >> 3;
			wrong += got[i] != (v > 31 ? 31 : v) << 3;
		}
		EXPECT_EQ(wrong, 0u) << c.name;
		write_file(disc + name, orig);
		unlink((out + c.file + ".BMP").c_str());
	}
}

static void set_be32(unsigned char *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (unsigned char)(v >> (24 - 8 * i));
}

// A chunk of type and data, CRC and all.
static bytes chunk(const char *type, const bytes &data)
{
	bytes head(8);
	set_be32(head.data(), uint32_t(data.size()));
	memcpy(head.data() + 4, type, 4);
	bytes c = join(head, data);
	uLong crc = crc32(0, c.data() + 4, uInt(4 + data.size()));
	c.resize(c.size() + 4);
	set_be32(c.data() + c.size() - 4, uint32_t(crc));
	return c;
}

// An image's .BMP and .PNG are both its candidates, under the one rule:
// untouched ones are set aside, one edited is used, two are refused.
TEST_F(PngRun, CandidatesAcrossFormats)
{
	ASSERT_EQ(run(exe, {disc + "SIX.TEX"}).status, 0);
	ASSERT_EQ(run(exe, {"--png", disc + "SIX.TEX"}).status, 0);
	std::string bmp = out + "SIX.BMP", png = out + "SIX.PNG", src = disc + "SIX.TEX";
	bytes b = read_bytes(bmp), p = read_bytes(png);
	EXPECT_EQ(run(back, {src}).out, src + "\n" + summary(0, 1, 0));
	// One command line serves both programs.
	EXPECT_EQ(run(back, {"--png", src}).out, src + "\n" + summary(0, 1, 0));

	// Another zlib's bytes of the same pixels and palette are untouched:
	// the edited BMP beside it is used.
	if (!python.empty()) {
		py("import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[1], compress_level=1)", {png});
		ASSERT_NE(read_bytes(png), p);
		EXPECT_EQ(run(back, {src}).out, src + "\n" + summary(0, 1, 0));
	}
	// So for a background: its edited BMP is used.
	if (!python.empty()) {
		std::string sky_bg = disc + "SKY.BG";
		ASSERT_EQ(run(exe, {sky_bg}).status, 0);
		ASSERT_EQ(run(exe, {"--png", sky_bg}).status, 0);
		py("import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[1], compress_level=1)",
		   {out + "SKY.PNG"});
		bytes k = read_bytes(out + "SKY.BMP");
		k[54] ^= 0x80;  // the bottom row's first blue
		write_file(out + "SKY.BMP", k);
		EXPECT_EQ(run(back, {sky_bg}).out, sky_bg + "\nfile written![" + out + "SKY.BG]\n" + summary(1, 0, 0));
		unlink((out + "SKY.BG").c_str());
	}
	// A BMP of other header bytes but the same pixels and table (a
	// resolution field, as many editors write one) is untouched too: the
	// edited PNG beside it is used.
	if (!python.empty()) {
		bytes h = b;
		h[38] = 0x13, h[39] = 0x0B;  // 2835 pixels a metre, 72 an inch
		write_file(bmp, h);
		py("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load()[1, 0] = 0; im.save(sys.argv[1])", {png});
		run_result r0 = run(back, {src});
		EXPECT_EQ(r0.out, src + "\nfile written![" + out + "SIX.TEX]\n" + summary(1, 0, 0)) << r0;
		bytes want0 = tex;
		want0[512 + 1] = 0;
		EXPECT_EQ(read_bytes(out + "SIX.TEX"), want0);
		unlink((out + "SIX.TEX").c_str());
		write_file(bmp, b);
		write_file(png, p);
	}
	bytes e = b;
	e[1078 + 40 * 19] = idx[4];  // the first pixel, as the fifth
	write_file(bmp, e);
	run_result r = run(back, {src});
	EXPECT_EQ(r.out, src + "\nfile written![" + out + "SIX.TEX]\n" + summary(1, 0, 0)) << r;
	bytes want = tex;
	want[512] = idx[4];
	EXPECT_EQ(read_bytes(out + "SIX.TEX"), want);
	unlink((out + "SIX.TEX").c_str());

	// Edited both ways: both named, nothing written.
	write_file(png, p);
	ASSERT_EQ(run(exe, {"--png", "--", src}).status, 0);
	bytes q = read_bytes(png);
	if (!python.empty()) {
		py("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load()[1, 0] = 0; im.save(sys.argv[1])", {png});
		r = run(back, {src});
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.out, src + "\nbitmap edited twice![" + png + "]: " + bmp + " is edited too; keep one of them\n" +
		                     summary(0, 0, 1));
		// A PNG alone, in lower case.
		unlink(bmp.c_str());
		rename(png.c_str(), (out + "six.png").c_str());
		r = run(back, {src});
		EXPECT_EQ(r.out, src + "\nfile written![" + out + "SIX.TEX]\n" + summary(1, 0, 0)) << r;
		want = tex;
		want[512 + 1] = 0;
		EXPECT_EQ(read_bytes(out + "SIX.TEX"), want);
		unlink((out + "SIX.TEX").c_str());
		unlink((out + "six.png").c_str());
	}

	// Broken PNGs: each refused with its reason, the file failed, nothing written.
	unlink(bmp.c_str());
	bytes animated = join(bytes(q.begin(), q.begin() + 33), chunk("acTL", bytes(8)));
	animated = join(animated, bytes(q.begin() + 33, q.end()));
	bytes bad_crc = q;
	bad_crc[bad_crc.size() - 13] ^= 1;  // the last byte of the IDAT chunk's CRC
	bytes wide = q;
	set_be32(wide.data() + 16, 41);
	bytes ihdr(wide.begin() + 16, wide.begin() + 29);
	bytes fixed = chunk("IHDR", ihdr);
	std::copy(fixed.begin(), fixed.end(), wide.begin() + 8);
	struct {
		bytes file;
		std::string line;
	} broken[] = {
		{animated, "bitmap kind not read![" + png + "]: animated PNG not read"},
		{bad_crc, "bitmap read error![" + png + "]: bad CRC in IDAT"},
		{bytes(q.begin(), q.end() - 40), "bitmap read error![" + png + "]: truncated"},
		{wide, "bitmap size error![" + png + "]: 41 x 20, expected 40 x 20"},
		{bytes{'B', 'M', 0x36, 0, 0, 0}, "bitmap kind not read![" + png + "]: BMP file, not a PNG"},
		{bytes{}, "bitmap read error![" + png + "]: empty file"},
	};
	for (auto &k : broken) {
		write_file(png, k.file);
		r = run(back, {src});
		EXPECT_EQ(r.status, 2) << k.line;
		EXPECT_EQ(r.out, src + "\n" + k.line + "\n" + summary(0, 0, 1));
		EXPECT_FALSE(exists(out + "SIX.TEX"));
	}
}

// What a PNG cannot hold, and a name written twice, as for bitmaps.
TEST_F(PngRun, LinesOfTheWriter)
{
	write_file(disc + "THIN.BG", bytes(300, 0x11));  // narrower than one column
	run_result r = run(exe, {"--png", disc + "THIN.BG"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, disc + "THIN.BG\nbitmap too small![" + out + "THIN.PNG]: 0 x 224 pixels; a PNG holds at least one\n");
	EXPECT_FALSE(exists(out + "THIN.PNG"));
	// Without --png the run writes the empty bitmap it always has.
	EXPECT_EQ(run(exe, {disc + "THIN.BG"}).out, disc + "THIN.BG\n");
	EXPECT_TRUE(exists(out + "THIN.BMP"));

	write_file(disc + "sky.bg", sky);
	r = run(exe, {"--png", disc + "SKY.BG", disc + "sky.bg"});
	EXPECT_EQ(r.out, disc + "SKY.BG\n" + disc + "sky.bg\nbitmap written twice![" + out + "SKY.PNG]\n");
	std::vector<std::string> names = list_dir(out);
	EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string &n) { return n.find("SKY") == 0; }), 1);
}

// The interlaced PNG of w x h pixels r, g, b (each Adam7 pass's rows
// unfiltered), deflated quickly: what an editor saves with interlacing on;
// or, given keep, a file of whole chunks cut short, IHDR and one IDAT of
// the stream's first keep bytes.
static bytes adam7_png(size_t w, size_t h, const bytes &rgb, size_t keep = 0)
{
	static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
	static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
	bytes raw;
	for (int k = 0; k < 7; k++)
		for (size_t y = size_t(y0[k]); y < h && size_t(x0[k]) < w; y += size_t(dy[k])) {
			raw.push_back(0);
			for (size_t x = size_t(x0[k]); x < w; x += size_t(dx[k]))
				raw.insert(raw.end(), rgb.begin() + long(3 * (y * w + x)), rgb.begin() + long(3 * (y * w + x) + 3));
		}
	uLongf n = compressBound(uLong(raw.size()));
	bytes z(n);
	EXPECT_EQ(compress2(z.data(), &n, raw.data(), uLong(raw.size()), 1), Z_OK);
	z.resize(n);
	bytes ihdr(13, 0);
	set_be32(&ihdr[0], uint32_t(w));
	set_be32(&ihdr[4], uint32_t(h));
	ihdr[8] = 8, ihdr[9] = 2, ihdr[12] = 1;
	bytes f = join({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, chunk("IHDR", ihdr));
	if (keep)
		return join(f, chunk("IDAT", bytes(z.begin(), z.begin() + long(keep))));
	return join(join(f, chunk("IDAT", z)), chunk("IEND", {}));
}

// A PNG far larger than the game's is read back within a rebuild's bound,
// the original, the bitmap and 16 MB: a plain one as qzt2bmp writes it,
// an interlaced one, and one cut short, which costs no more.
TEST_F(PngRun, ReadBackWithinTheMemoryBound)
{
	if (sanitized)
		GTEST_SKIP() << "the sanitizers' shadow memory makes the peak meaningless";
	const size_t w = 40000, h = 224;  // 17.9 MB, 26.9 MB of r, g, b
	bytes png, cut;
	{
		// Made and let go before the runs: a child's peak counts what this
		// process held when it started it.
		bytes bg = make_background(int(w), gradient), rgb;
		write_file(disc + "WIDE.BG", bg);
		for (size_t i = 0; i < w * h; i++) {
			unsigned v = unsigned(bg[2 * i]) << 8 | bg[2 * i + 1];
			rgb.insert(rgb.end(), {(unsigned char)((v & 31) << 3), (unsigned char)((v >> 5 & 31) << 3),
			                       (unsigned char)((v >> 10 & 31) << 3)});
		}
		png = adam7_png(w, h, rgb);
		cut = adam7_png(w, h, rgb, 23);
	}
	ASSERT_EQ(run(exe, {"--png", disc + "WIDE.BG"}).status, 0);
	bytes plain = read_bytes(out + "WIDE.PNG");
	malloc_trim(0);
	struct {
		const char *name;
		bytes file;
		std::string summary;
	} cases[] = {
		{"plain", plain, summary(0, 1, 0)},
		{"interlaced", png, summary(0, 1, 0)},
		{"cut to 68 bytes", cut, summary(0, 0, 1)},
	};
	EXPECT_EQ(cut.size(), 68u);
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		write_file(out + "WIDE.PNG", c.file);
		run_result r = run(back, {disc + "WIDE.BG"});
		std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
		EXPECT_EQ(last, c.summary) << r;
		long bound_kb = long(w * h * 2 + c.file.size()) / 1024 + 16 * 1024;
		EXPECT_LT(r.peak_kb, bound_kb);
		printf("%s: peak %ld kB, bound %ld kB\n", c.name, r.peak_kb, bound_kb);
	}
}
