// The PNG writers and reader: our files through our reader and through
// Pillow, ImageMagick and pngcheck; other programs' PNGs through our reader,
// pixel for pixel against what Pillow decodes; and the files refused.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <new>

#include "codec/format.h"
#include "codec/png.h"
#include "game/colour.h"
#include "helpers.h"
#include "inproc.h"
#include "pnggen.h"

// The reader's result as a code and its reason, for tables of cases.
enum png_error { png_ok, png_unreadable, png_unsupported };

static png_error code_of(const result &r, std::string &why)
{
	why = r.why;
	return r ? png_ok : r.code == fault::unsupported ? png_unsupported : png_unreadable;
}

namespace {

static uint32_t be32(const bytes &b, size_t at)
{
	return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

static void set_be32(unsigned char *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (unsigned char)(v >> (24 - 8 * i));
}

static bytes chunk(const char *type, const bytes &data)
{
	bytes c(12 + data.size());
	set_be32(&c[0], uint32_t(data.size()));
	memcpy(&c[4], type, 4);
	if (!data.empty())
		memcpy(&c[8], data.data(), data.size());
	set_be32(&c[8 + data.size()], uint32_t(crc32(0, &c[4], uInt(4 + data.size()))));
	return c;
}

static bytes zlib_of(const bytes &raw)
{
	uLongf n = compressBound(uLong(raw.size()));
	bytes z(n);
	EXPECT_EQ(compress(z.data(), &n, raw.data(), uLong(raw.size())), Z_OK);
	z.resize(n);
	return z;
}

// The same with a preset dictionary, which zlib allows and PNG does not.
static bytes zlib_with_dictionary(const bytes &raw)
{
	z_stream z = {};
	EXPECT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
	static const unsigned char dict[] = {0, 1, 0, 1};
	EXPECT_EQ(deflateSetDictionary(&z, dict, sizeof dict), Z_OK);
	bytes out(deflateBound(&z, uLong(raw.size())));
	z.next_in = const_cast<unsigned char *>(raw.data()), z.avail_in = uInt(raw.size());
	z.next_out = out.data(), z.avail_out = uInt(out.size());
	EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
	out.resize(z.total_out);
	deflateEnd(&z);
	return out;
}

static bytes cat(std::initializer_list<bytes> parts)
{
	bytes b;
	for (const bytes &p : parts)
		b.insert(b.end(), p.begin(), p.end());
	return b;
}

static const bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A PNG of our own making, for the cases no writer makes: the IHDR fields,
// the rows as stored (filter bytes included), and chunks before the data.
static bytes png_of_rows(uint32_t w, uint32_t h, int depth, int colour, const bytes &raw, const bytes &before = {},
                      int interlace = 0)
{
	bytes ihdr(13, 0);
	set_be32(&ihdr[0], w);
	set_be32(&ihdr[4], h);
	ihdr[8] = (unsigned char)depth, ihdr[9] = (unsigned char)colour, ihdr[12] = (unsigned char)interlace;
	return cat({signature, chunk("IHDR", ihdr), before, chunk("IDAT", zlib_of(raw)), chunk("IEND", {})});
}

struct chunk_at {
	std::string type;
	size_t at, len;
};

static std::vector<chunk_at> chunks_of(const bytes &f)
{
	std::vector<chunk_at> list;
	for (size_t at = 8; at + 12 <= f.size(); at += 12 + be32(f, at))
		list.push_back({std::string(f.begin() + long(at) + 4, f.begin() + long(at) + 8), at, be32(f, at)});
	return list;
}

struct decoded {
	png_error e = png_ok;
	std::string why;
	png_info info;
	bytes px;  // the rows handed out, one after another
	int rows = 0;
};

static decoded read_png(const bytes &f)
{
	decoded d;
	d.e = code_of(png_header(f.data(), f.size(), d.info), d.why);
	if (d.e != png_ok)
		return d;
	size_t n = d.info.colour == 3 ? d.info.width : 3 * size_t(d.info.width);
	d.e = code_of(png_decode(f.data(), f.size(), d.info,
	                         [&](const unsigned char *row) {
					 d.px.insert(d.px.end(), row, row + n);
					 d.rows++;
				 }),
	              d.why);
	return d;
}

// The palette as qzt2bmp writes it: its entries as 8-bit r, g, b.
static bytes palette_rgb_of(const unsigned char *pal)
{
	bytes rgb;
	for (int i = 0; i < 256; i++) {
		unsigned v = rgb_of(colour15(pal + 2 * i));
		rgb.insert(rgb.end(), {(unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v});
	}
	return rgb;
}

// The r, g, b that colour15 pixels show as.
static bytes rgb_of_pixels(const bytes &px15, size_t pixels)
{
	bytes rgb;
	for (size_t i = 0; i < pixels; i++) {
		unsigned v = 2 * i + 1 < px15.size() ? rgb_of(colour15(&px15[2 * i])) : 0;
		rgb.insert(rgb.end(), {(unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v});
	}
	return rgb;
}

// Colour15 pixels of every sort in bands: flat runs, gradients across and
// down, and noise.
static bytes test_pixels(size_t w, size_t h)
{
	bytes px;
	uint32_t seed = 12345;
	for (size_t y = 0; y < h; y++)
		for (size_t x = 0; x < w; x++) {
			seed = seed * 1103515245 + 12345;
			unsigned v = y % 4 == 0   ? 0x1234
			             : y % 4 == 1 ? unsigned(x & 31) | unsigned(y & 31) << 5
			             : y % 4 == 2 ? unsigned(x / 3 & 31) << 10 | 7
			                          : seed >> 17 & 0x7FFF;
			px.insert(px.end(), {(unsigned char)(v >> 8), (unsigned char)v});
		}
	return px;
}

// Backgrounds of three sorts of art, which the writer treats apart: noise
// (random 15-bit values) and a dithered gradient, which deflate best
// unfiltered; and smooth shading, which filters help.
enum art { noise, dither, smooth };

static bytes art_pixels(art a, size_t w, size_t h)
{
	bytes px;
	uint32_t seed = 1;
	for (size_t y = 0; y < h; y++)
		for (size_t x = 0; x < w; x++) {
			seed = seed * 1103515245 + 12345;
			unsigned r = unsigned((x + 2 * y) * 31 / (w + 2 * h)), v;
			if (a == noise)
				v = seed >> 17 & 0x7FFF;
			else if (a == dither)
				v = (r + (seed >> 20 & 1)) % 32 | unsigned(x * y * 31 / (w * h)) << 5;
			else
				v = unsigned((x * x / 7 + y * y / 5) / 16 & 31) | unsigned((x + y) / 9 & 31) << 5 |
				    unsigned(x * 3 / (y + 1) & 31) << 10;
			px.insert(px.end(), {(unsigned char)(v >> 8), (unsigned char)v});
		}
	return px;
}

static void put_png_default(sink &s, const image &img) { put_png(s, img); }

struct Png : testing::Test {
	temp_dir dir;
	in_process p{dir.path + "/"};
	bytes pal = make_palette(3);
	const unsigned char *palette_buffer = pal.data();

	image image_of(bool indexed, size_t w, size_t h, const bytes &data)
	{
		return image{indexed, w, h, data.data(), data.size(), pal.data()};
	}
	// What the writer puts for a w x h image of data, written as a file name.
	bytes write(bool indexed, size_t w, size_t h, const bytes &data, const std::string &name = "T.PNG")
	{
		return put_file(p, put_png_default, image_of(indexed, w, h, data), name);
	}
};

TEST_F(Png, IndexedWrittenAndReadBack)
{
	struct {
		int32_t w, h;
		size_t len;  // of the data given; what is missing reads as index 0
	} cases[] = {{1, 1, 1}, {7, 5, 35}, {13, 3, 20}, {300, 2, 600}, {5, 4, 0}};
	for (auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
		bytes idx = make_indexes(size_t(c.w), size_t(c.h), 4);
		idx.resize(c.len);
		bytes f = write(true, c.w, c.h, idx);
		std::vector<std::string> types;
		for (auto &k : chunks_of(f))
			types.push_back(k.type);
		EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
		decoded d = read_png(f);
		ASSERT_EQ(d.e, png_ok) << d.why;
		EXPECT_EQ(d.info.width, uint32_t(c.w));
		EXPECT_EQ(d.info.height, uint32_t(c.h));
		EXPECT_EQ(d.info.depth, 8);
		EXPECT_EQ(d.info.colour, 3);
		EXPECT_FALSE(d.info.interlaced);
		ASSERT_EQ(d.info.palette_size, 256);
		EXPECT_EQ(bytes(&d.info.palette[0][0], &d.info.palette[0][0] + 768), palette_rgb_of(palette_buffer));
		idx.resize(size_t(c.w) * size_t(c.h), 0);
		EXPECT_EQ(d.px, idx);
		EXPECT_EQ(d.rows, c.h);
	}
}

TEST_F(Png, DirectWrittenAndReadBack)
{
	struct {
		int32_t w, h;
		size_t len;
	} cases[] = {{1, 1, 2}, {320, 224, 320 * 224 * 2}, {33, 9, 33 * 9 * 2 - 101}, {4, 3, 0}};
	for (auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
		bytes px = test_pixels(size_t(c.w), size_t(c.h));
		px.resize(c.len);
		bytes f = write(false, c.w, c.h, px);
		decoded d = read_png(f);
		ASSERT_EQ(d.e, png_ok) << d.why;
		EXPECT_EQ(d.info.colour, 2);
		EXPECT_EQ(d.info.depth, 8);
		EXPECT_EQ(d.info.palette_size, 0);
		EXPECT_EQ(d.px, rgb_of_pixels(px, size_t(c.w) * size_t(c.h)));
	}
}

// The zlib stream of a PNG's IDAT chunks, each of which is checked to be
// at most 64 KiB; and its rows inflated, h of 1 + n bytes.
static bytes idat_of(const bytes &f, size_t &chunks)
{
	bytes z;
	chunks = 0;
	for (auto &k : chunks_of(f))
		if (k.type == "IDAT") {
			chunks++;
			EXPECT_LE(k.len, 65536u);
			z.insert(z.end(), f.begin() + long(k.at) + 8, f.begin() + long(k.at + 8 + k.len));
		}
	return z;
}

static bytes rows_of(const bytes &f, size_t h, size_t n)
{
	size_t chunks;
	bytes z = idat_of(f, chunks), raw(h * (1 + n));
	uLongf got = uLongf(raw.size());
	EXPECT_EQ(uncompress(raw.data(), &got, z.data(), uLong(z.size())), Z_OK);
	EXPECT_EQ(got, raw.size());
	return raw;
}

// What zlib makes of the rows of px unfiltered, at the writer's level for them.
static size_t unfiltered_size(const bytes &px, size_t w, size_t h)
{
	bytes raw;
	for (size_t y = 0; y < h; y++) {
		raw.push_back(0);
		bytes row = rgb_of_pixels(bytes(px.begin() + long(2 * w * y), px.end()), w);
		raw.insert(raw.end(), row.begin(), row.end());
	}
	uLongf n = compressBound(uLong(raw.size()));
	bytes z(n);
	EXPECT_EQ(compress2(z.data(), &n, raw.data(), uLong(raw.size()), png_unfiltered.level), Z_OK);
	return n;
}

// A background is left unfiltered or filtered whole, as its art asks: noise
// and dither unfiltered, smooth art by the others (Paeth among them), never
// Average.
// Whichever, its PNG is no larger than its rows unfiltered, and smooth art's
// less than half that: a choice of filters no better than none fails.
TEST_F(Png, DirectRowsFilteredWhereFiltersPay)
{
	const size_t w = 300, h = 224, n = 3 * w;
	for (art a : {noise, dither, smooth}) {
		SCOPED_TRACE(a == noise ? "noise" : a == dither ? "dither" : "smooth");
		bytes px = art_pixels(a, w, h), f = write(false, w, h, px);
		bytes raw = rows_of(f, h, n);
		size_t used[5] = {};
		for (size_t y = 0; y < h; y++) {
			ASSERT_LT(raw[y * (n + 1)], 5);
			used[raw[y * (n + 1)]]++;
		}
		if (a == smooth) {
			EXPECT_EQ(used[0] + used[3], 0u);
			EXPECT_GT(used[4], 0u);
		} else {
			EXPECT_EQ(used[0], h);
		}
		size_t chunks, plain = unfiltered_size(px, w, h);
		EXPECT_LE(idat_of(f, chunks).size(), a == smooth ? plain / 2 : plain);
		EXPECT_EQ(read_png(f).px, rgb_of_pixels(px, w * h));
	}
}

// Rows filtered at fixed settings (the benchmark's) take all four filters
// tried over varied rows, and IDAT chunks stay bounded.
TEST_F(Png, DirectFiltersAndBoundedChunks)
{
	bytes px = test_pixels(2000, 224);
	bytes f = put_file(p, [](sink &s, const image &img) { put_png_with(s, img, png_filtered); },
	                   image_of(false, 2000, 224, px), "T.PNG");
	size_t idats;
	idat_of(f, idats);
	EXPECT_GT(idats, 1u);
	bytes raw = rows_of(f, 224, 6000);
	bool used[5] = {};
	for (size_t y = 0; y < 224; y++) {
		ASSERT_LT(raw[y * 6001], 5);
		used[raw[y * 6001]] = true;
	}
	for (int k : {0, 1, 2, 4})
		EXPECT_TRUE(used[k]) << "filter " << k;
	EXPECT_FALSE(used[3]);
	EXPECT_EQ(read_png(f).px, rgb_of_pixels(px, 2000 * 224));
}

// A comparing sink holds the writers' bytes against a file: the same file
// matches, one byte changed or cut does not.
TEST_F(Png, ComparedWithAFile)
{
	bytes idx = make_indexes(40, 30, 2), px = test_pixels(50, 20);
	for (bool indexed : {true, false}) {
		SCOPED_TRACE(indexed ? "indexed" : "direct");
		int32_t w = indexed ? 40 : 50, h = indexed ? 30 : 20;
		const bytes &data = indexed ? idx : px;
		bytes f = write(indexed, w, h, data);
		bytes changed = f, cut(f.begin(), f.end() - 1);
		changed[f.size() / 2] ^= 1;
		for (auto *want : {&f, &changed, &cut})
			EXPECT_EQ(compares_same(put_png_default, image_of(indexed, w, h, data), *want), want == &f);
	}
}

// Each format's limits, from the table: a side past 2^31 - 1 and no pixel
// at all for a PNG, a size field's 4 GiB for a BMP.
TEST(ImageFormats, Limits)
{
	const image_format &bmp = *format_named("bmp"), &png = *format_named("png");
	struct {
		const image_format &f;
		size_t w, h;
		bool indexed, refused;
		line id;
	} cases[] = {
		{png, 0x7FFFFFFF, 0x7FFFFFFF, false, false, line::bitmap_too_large},
		{png, size_t(1) << 31, 224, false, true, line::bitmap_too_large},
		{png, 0, 224, false, true, line::bitmap_too_small},
		{png, 5, 0, true, true, line::bitmap_too_small},
		{bmp, 0, 224, false, false, line::bitmap_too_large},
		{bmp, 6391321, 224, false, true, line::bitmap_too_large},
		{bmp, 6391320, 224, false, false, line::bitmap_too_large},
		{bmp, 32767, 32767, true, false, line::bitmap_too_large},
	};
	for (auto &c : cases) {
		refusal r = c.f.refuses(c.w, c.h, c.indexed);
		EXPECT_EQ(r.refused, c.refused) << c.f.name << " " << c.w << " x " << c.h;
		if (c.refused) {
			EXPECT_EQ(r.id, c.id) << c.f.name << " " << c.w << " x " << c.h;
		}
	}
	EXPECT_EQ(format_named("jpeg"), nullptr);
}

static std::string pillow()
{
	return find_tool("python3", {"-c", "import PIL; print('pillow')"}, "pillow");
}

// Pillow's view of a PNG, into DST: "P" and the palette's length, then the
// palette and the indexes; or "RGB", then r, g, b of every pixel (16-bit
// grey by its high byte, alpha dropped).
static const char *pillow_dump = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
with open(sys.argv[2], "wb") as out:
    if im.mode == "P":
        pal = im.palette.tobytes() if im.palette.mode == "RGB" else im.convert("RGB").getpalette()
        out.write(b"P %d\n" % (len(pal) // 3))
        out.write(pal)
        out.write(im.tobytes())
    else:
        out.write(b"RGB\n")
        if im.mode.startswith("I"):
            out.write(bytes(v >> 8 for v in im.getdata() for _ in range(3)))
        else:
            out.write(im.convert("RGB").tobytes())
)";

struct pillow_view {
	bool indexed = false;
	bytes palette, px;
};

static pillow_view pillow_read(const std::string &python, const temp_dir &t, const std::string &path)
{
	pillow_view v;
	run_result r = run(python, {"-c", pillow_dump, path, t / "dump"});
	EXPECT_EQ(r.status, 0) << r.err;
	bytes d = read_bytes(t / "dump");
	auto nl = std::find(d.begin(), d.end(), '\n');
	std::string head(d.begin(), nl);
	bytes rest(nl + (nl == d.end() ? 0 : 1), d.end());
	v.indexed = head[0] == 'P';
	size_t n = v.indexed ? 3 * size_t(atoi(head.c_str() + 2)) : 0;
	v.palette.assign(rest.begin(), rest.begin() + long(n));
	v.px.assign(rest.begin() + long(n), rest.end());
	return v;
}

TEST_F(Png, OurFilesInOtherReaders)
{
	std::string python = pillow(), convert = find_tool("convert", {"-version"}, "ImageMagick"),
		    pngcheck = find_tool("pngcheck", {"-h"}, "pngcheck");
	NEED_TOOL(!(python.empty() || convert.empty() || pngcheck.empty()), "Pillow, ImageMagick or pngcheck is not installed");
	bytes idx = make_indexes(37, 11, 5), px = test_pixels(41, 13);
	idx[0] = 255, idx[1] = 0, idx[2] = 128;  // the ends of the palette too
	write(true, 37, 11, idx, "I.PNG");
	write(false, 41, 13, px, "D.PNG");
	// Rows filtered: smooth art as the writer chooses, and noise with every
	// row filtered, where every tie of Paeth's predictors comes up.
	bytes smooth_px = art_pixels(smooth, 300, 224), noise_px = art_pixels(noise, 300, 224);
	write(false, 300, 224, smooth_px, "S.PNG");
	put_file(p, [](sink &s, const image &img) { put_png_with(s, img, png_filtered); },
	         image_of(false, 300, 224, noise_px), "N.PNG");
	for (auto &f : {std::make_pair("S.PNG", &smooth_px), std::make_pair("N.PNG", &noise_px)}) {
		SCOPED_TRACE(f.first);
		pillow_view v = pillow_read(python, dir, dir / f.first);
		EXPECT_FALSE(v.indexed);
		EXPECT_TRUE(v.px == rgb_of_pixels(*f.second, 300 * 224));  // no dump of 200,000 bytes
	}

	pillow_view v = pillow_read(python, dir, dir / "I.PNG");
	EXPECT_TRUE(v.indexed);
	EXPECT_EQ(v.palette, palette_rgb_of(palette_buffer));
	EXPECT_EQ(v.px, idx);
	v = pillow_read(python, dir, dir / "D.PNG");
	EXPECT_FALSE(v.indexed);
	EXPECT_EQ(v.px, rgb_of_pixels(px, 41 * 13));

	// ImageMagick: the palette entry each pixel names, and its colour.
	run_result r = run(convert, {dir / "I.PNG", "-depth", "8", "rgb:" + (dir / "I.rgb")});
	ASSERT_EQ(r.status, 0);
	bytes rgb = read_bytes(dir / "I.rgb"), pal = palette_rgb_of(palette_buffer), want;
	for (unsigned char i : idx)
		want.insert(want.end(), pal.begin() + 3 * i, pal.begin() + 3 * i + 3);
	EXPECT_EQ(rgb, want);
	r = run(convert, {dir / "I.PNG", "-verbose", "info:"});
	EXPECT_NE(r.out.find("Colormap entries: 256"), std::string::npos) << r.out;
	r = run(convert, {dir / "D.PNG", "-depth", "8", "rgb:" + (dir / "D.rgb")});
	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(read_bytes(dir / "D.rgb"), rgb_of_pixels(px, 41 * 13));

	for (const char *name : {"I.PNG", "D.PNG", "S.PNG", "N.PNG"}) {
		r = run(pngcheck, {"-v", dir / name});
		EXPECT_EQ(r.status, 0) << r.out;
		EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;
	}
}

// Other programs' PNGs through our reader, against what Pillow decodes: the
// same indexes and palette for indexed files, the same r, g, b otherwise.
TEST_F(Png, OtherWritersFiles)
{
	std::string python = pillow(), convert = find_tool("convert", {"-version"}, "ImageMagick");
	NEED_TOOL(!(python.empty() || convert.empty()), "Pillow or ImageMagick is not installed");
	// A 29 x 19 picture (odd, so that every Adam7 pass is ragged): bands of
	// flat colour, gradients and noise, with a gradient of alpha; saved by
	// Pillow as MODE, or as a PPM for ImageMagick.
	const char *make = R"(
import sys, random
from PIL import Image
how, dst = sys.argv[1:]
random.seed(7)
w, h = 29, 19
im = Image.new("RGB", (w, h))
im.putdata([((x * 9) & 255, (y * 13) & 255, (x * y) & 255) if y % 3 else
            (random.randrange(256), random.randrange(256), random.randrange(256)) if y % 2 else
            ((x // 4) * 40 & 255, 200, 30) for y in range(h) for x in range(w)])
if how == "ppm":
    im.save(dst, "PPM"); sys.exit()
mode, _, extra = how.partition("+")
if mode == "Pq":
    im = im.quantize(37)
elif mode == "P":
    im = im.convert("P", palette=Image.ADAPTIVE, colors=200)
elif mode == "RGBA" or mode == "LA":
    a = Image.linear_gradient("L").resize((w, h))
    im = im.convert(mode[:-1]); im.putalpha(a)
else:
    im = im.convert(mode)
im.save(dst, "PNG", optimize=extra == "opt")  # Pillow writes no interlaced PNG
)";
	struct {
		const char *name;
		const char *pillow;                // how Pillow makes it, or null for ImageMagick
		std::vector<std::string> magick;  // ImageMagick's options and output prefix (last)
		int depth, colour;                 // the kind that must result
		bool interlaced;
	} cases[] = {
		{"Pillow P", "P", {}, 8, 3, false},
		{"Pillow P after quantize()", "Pq", {}, 8, 3, false},
		{"Pillow P, optimize", "Pq+opt", {}, 8, 3, false},
		{"Pillow RGB", "RGB", {}, 8, 2, false},
		{"Pillow RGBA", "RGBA", {}, 8, 6, false},
		{"Pillow L", "L", {}, 8, 0, false},
		{"Pillow LA", "LA", {}, 8, 4, false},
		{"Pillow 1", "1", {}, 1, 0, false},
		{"ImageMagick png8:", nullptr, {"png8:"}, 8, 3, false},
		{"ImageMagick png24:", nullptr, {"png24:"}, 8, 2, false},
		{"ImageMagick png32:", nullptr, {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "png32:"}, 8, 6, false},
		{"ImageMagick png48:", nullptr, {"png48:"}, 16, 2, false},
		{"ImageMagick png64:", nullptr, {"-alpha", "set", "png64:"}, 16, 6, false},
		{"ImageMagick -interlace PNG", nullptr, {"-interlace", "PNG", "png24:"}, 8, 2, true},
		{"ImageMagick interlaced palette", nullptr, {"-interlace", "PNG", "-colors", "14", "png8:"}, 8, 3, true},
		{"ImageMagick 4-bit palette", nullptr, {"-colors", "14", "-define", "png:bit-depth=4", "png8:"}, 4, 3, false},
		{"ImageMagick 2-bit palette, interlaced", nullptr,
		 {"-colors", "4", "-interlace", "PNG", "-define", "png:bit-depth=2", "png8:"}, 2, 3, true},
		{"ImageMagick grey 1-bit", nullptr,
		 {"-colorspace", "Gray", "-threshold", "50%", "-define", "png:bit-depth=1", "-define", "png:color-type=0", "png:"},
		 1, 0, false},
		{"ImageMagick grey 2-bit", nullptr,
		 {"-colorspace", "Gray", "-depth", "2", "-define", "png:bit-depth=2", "-define", "png:color-type=0", "png:"},
		 2, 0, false},
		{"ImageMagick grey 4-bit, interlaced", nullptr,
		 {"-colorspace", "Gray", "-depth", "4", "-interlace", "PNG", "-define", "png:bit-depth=4", "-define",
		  "png:color-type=0", "png:"},
		 4, 0, true},
		{"ImageMagick grey 16-bit", nullptr,
		 {"-colorspace", "Gray", "-depth", "16", "-define", "png:bit-depth=16", "-define", "png:color-type=0", "png:"},
		 16, 0, false},
		{"ImageMagick grey + alpha 16-bit", nullptr,
		 {"-colorspace", "Gray", "-alpha", "set", "-depth", "16", "-define", "png:color-type=4", "png:"}, 16, 4, false},
	};
	ASSERT_EQ(run(python, {"-c", make, "ppm", dir / "in.ppm"}).status, 0);
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::string out = dir / "out.png";
		if (c.pillow) {
			run_result r = run(python, {"-c", make, c.pillow, out});
			ASSERT_EQ(r.status, 0) << r.err;
		} else {
			std::vector<std::string> args = {dir / "in.ppm"};
			args.insert(args.end(), c.magick.begin(), c.magick.end() - 1);
			args.push_back(c.magick.back() + out);
			run_result r = run(convert, args);
			ASSERT_EQ(r.status, 0) << r.err;
		}
		bytes f = read_bytes(out);
		decoded d = read_png(f);
		ASSERT_EQ(d.e, png_ok) << d.why;
		EXPECT_EQ(d.info.depth, c.depth);
		EXPECT_EQ(d.info.colour, c.colour);
		EXPECT_EQ(d.info.interlaced, c.interlaced);
		EXPECT_EQ(d.rows, 19);
		pillow_view v = pillow_read(python, dir, out);
		if (c.colour == 3) {
			ASSERT_TRUE(v.indexed);
			size_t n = 3 * size_t(d.info.palette_size);
			ASSERT_GE(v.palette.size(), n);
			EXPECT_EQ(bytes(&d.info.palette[0][0], &d.info.palette[0][0] + n), bytes(v.palette.begin(), v.palette.begin() + long(n)));
		}
		EXPECT_EQ(d.px, v.px);
	}
}

// Every colour type and depth, plain and interlaced, each filter in turn,
// over noise: what no common writer makes, against what Pillow decodes.
TEST_F(Png, EveryKindAgainstPillow)
{
	std::string python = pillow();
	NEED_TOOL(!python.empty(), "Pillow is not installed");
	struct {
		int colour;
		std::vector<int> depths;
	} kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
	for (auto &k : kinds)
		for (int depth : k.depths)
			for (bool adam7 : {false, true})
				for (int w : {1, 13}) {
					SCOPED_TRACE("colour type " + std::to_string(k.colour) + ", depth " + std::to_string(depth) +
					             (adam7 ? ", Adam7" : "") + ", width " + std::to_string(w));
					bytes f = make_png(w, 11, depth, k.colour, adam7, unsigned(depth * 7 + k.colour));
					write_file(dir / "k.png", f);
					decoded d = read_png(f);
					ASSERT_EQ(d.e, png_ok) << d.why;
					pillow_view v = pillow_read(python, dir, dir / "k.png");
					ASSERT_EQ(v.indexed, k.colour == 3);
					EXPECT_EQ(d.px, v.px);
					if (v.indexed) {
						size_t n = 3 * size_t(d.info.palette_size);
						ASSERT_GE(v.palette.size(), n);
						EXPECT_EQ(bytes(v.palette.begin(), v.palette.begin() + long(n)),
						          bytes(&d.info.palette[0][0], &d.info.palette[0][0] + n));
					}
				}
}

// The files refused, each made from a good one with one fault.
TEST_F(Png, Refusals)
{
	// 4 x 3 indexed, 2-entry palette, rows of filter 0.
	bytes plte = chunk("PLTE", {0, 0, 0, 255, 255, 255});
	bytes rows = {0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0};
	bytes good = png_of_rows(4, 3, 8, 3, rows, plte);
	ASSERT_EQ(read_png(good).e, png_ok) << read_png(good).why;
	size_t idat = chunks_of(good)[2].at;

	auto bad_crc = good;
	bad_crc[idat + 9] ^= 0x40;
	bytes corrupt = zlib_of(rows);
	corrupt[2] = 0xFF;  // a block type that does not exist, its CRC made good
	bytes bomb_rows(1 << 24, 0);  // 16 MB for a 4 x 3 image
	bytes bad_filter = rows;
	bad_filter[5] = 5;
	bytes unfinished = zlib_of(rows);
	unfinished.resize(unfinished.size() - 4);  // the stream cut before its checksum
	bytes head = cat({signature, bytes(good.begin() + 8, good.begin() + 33)});  // and IHDR
	bytes no_iend(good.begin(), good.end() - 12);
	bytes split = cat({head, plte, chunk("IDAT", zlib_of(rows)), chunk("tEXt", {'a', 0, 'b'}), chunk("IDAT", {}),
	                   chunk("IEND", {})});
	bytes big_index = rows;
	big_index[3] = 2;
	struct {
		const char *name;
		bytes file;
		png_error e;
		std::string why;
	} cases[] = {
		{"not a PNG", bytes(good.begin() + 1, good.end()), png_unreadable, "not a PNG file"},
		{"signature only", signature, png_unreadable, "truncated"},
		{"bad CRC", bad_crc, png_unreadable, "bad CRC in IDAT"},
		{"cut in the data", bytes(good.begin(), good.begin() + long(idat) + 14), png_unreadable, "truncated"},
		{"zlib stream cut", cat({head, plte, chunk("IDAT", unfinished), chunk("IEND", {})}), png_unreadable,
		 "truncated"},
		{"no IEND", no_iend, png_unreadable, "truncated"},
		{"height larger than the data", png_of_rows(4, 4, 8, 3, rows, plte), png_unreadable, "image data ends early"},
		{"height smaller than the data", png_of_rows(4, 2, 8, 3, rows, plte), png_unreadable,
		 "more image data than the size needs"},
		{"a decompression bomb", png_of_rows(4, 3, 8, 3, bomb_rows, plte), png_unreadable,
		 "more image data than the size needs"},
		{"zlib error", cat({head, plte, chunk("IDAT", corrupt), chunk("IEND", {})}), png_unreadable,
		 "zlib: "},
		{"unknown critical chunk", png_of_rows(4, 3, 8, 3, rows, cat({plte, chunk("QZTX", {1})})), png_unsupported,
		 "critical chunk QZTX not read"},
		{"animated", png_of_rows(4, 3, 8, 3, rows, cat({chunk("acTL", {0, 0, 0, 1, 0, 0, 0, 0}), plte})), png_unsupported,
		 "animated PNG not read"},
		{"bad filter byte", png_of_rows(4, 3, 8, 3, bad_filter, plte), png_unreadable, "bad filter byte 5"},
		{"zero width", png_of_rows(0, 3, 8, 3, {0, 0, 0}, plte), png_unreadable, "width or height of 0"},
		{"width past 2^31 - 1", png_of_rows(0x80000000, 3, 8, 3, rows, plte), png_unreadable, "bad width or height"},
		{"16-bit palette", png_of_rows(4, 3, 16, 3, rows, plte), png_unreadable, "bad bit depth 16 of colour type 3"},
		{"colour type 5", png_of_rows(4, 3, 8, 5, rows, plte), png_unreadable, "bad colour type 5"},
		{"no palette", png_of_rows(4, 3, 8, 3, rows), png_unreadable, "no PLTE in an indexed image"},
		{"a palette of 2 entries and a byte", png_of_rows(4, 3, 8, 3, rows, chunk("PLTE", {0, 0, 0, 255, 255, 255, 9})),
		 png_unreadable, "bad PLTE length"},
		{"palette in a grey image", png_of_rows(4, 3, 8, 0, rows, plte), png_unreadable, "PLTE in a grey image"},
		{"index past the palette", png_of_rows(4, 3, 8, 3, big_index, plte), png_unreadable, "index 2 past the palette"},
		{"IDAT chunks apart", split, png_unreadable, "IDAT chunks apart"},
		{"a preset dictionary", cat({head, plte, chunk("IDAT", zlib_with_dictionary(rows)), chunk("IEND", {})}),
		 png_unreadable, "zlib: a preset dictionary, which PNG does not allow"},
		// Other kinds saved under a PNG's name by mistake are named.
		{"empty", {}, png_unreadable, "empty file"},
		{"a BMP", {'B', 'M', 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0}, png_unsupported, "BMP file, not a PNG"},
		{"a JPEG", {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F'}, png_unsupported, "JPEG file, not a PNG"},
		{"a GIF", {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0}, png_unsupported, "GIF file, not a PNG"},
		{"a PNG's first byte", {0x89}, png_unreadable, "truncated"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		decoded d = read_png(c.file);
		EXPECT_EQ(d.e, c.e);
		EXPECT_EQ(d.why.substr(0, c.why.size()), c.why);
		EXPECT_LE(d.rows, 3);
	}
	// A corrupt stream's zlib message follows the prefix.
	EXPECT_GT(read_png(cases[9].file).why.size(), 6u);

	// What may be skipped is: ancillary chunks anywhere, tRNS, several IDAT,
	// bytes after the zlib stream's end, and a palette shorter than 2^depth.
	bytes z = zlib_of(rows);
	bytes trailing = z;
	trailing.push_back(0);
	bytes fine[] = {
		cat({head, chunk("gAMA", {0, 0, 0xB1, 0x8F}), plte, chunk("tRNS", {0}), chunk("IDAT", bytes(z.begin(), z.begin() + 3)),
		     chunk("IDAT", bytes(z.begin() + 3, z.end())), chunk("tEXt", {'k', 0, 'v'}), chunk("IEND", {})}),
		cat({head, plte, chunk("IDAT", trailing), chunk("IEND", {})}),
		cat({head, plte, chunk("IDAT", {}), chunk("IDAT", z), chunk("IEND", {})}),
	};
	for (auto &f : fine) {
		decoded d = read_png(f);
		ASSERT_EQ(d.e, png_ok) << d.why;
		EXPECT_EQ(d.px, (bytes{0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
	}
}

// What png_decode does with f in a child process that may take at most
// extra bytes of address space more than this one has: 0 when it refuses f
// as unreadable, 1 when it reads it, 2 when it runs out of memory, 3 for
// any other exception. (Under the sanitizers, whose shadow memory needs
// the address space, without the limit.)
static int decode_within(const bytes &f, size_t extra)
{
	png_info info;
	if (!png_header(f.data(), f.size(), info))
		return 4;
	size_t pages = 0;
	if (FILE *m = fopen("/proc/self/statm", "r")) {
		if (fscanf(m, "%zu", &pages) != 1)
			pages = 0;
		fclose(m);
	}
	fflush(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		rlimit lim;
		lim.rlim_cur = lim.rlim_max = rlim_t(pages * size_t(sysconf(_SC_PAGESIZE)) + extra);
		if (!sanitized && pages)
			setrlimit(RLIMIT_AS, &lim);
		int code;
		try {
			code = png_decode(f.data(), f.size(), info, [](const unsigned char *) {}) ? 1 : 0;
		} catch (const std::bad_alloc &) {
			code = 2;
		} catch (...) {
			code = 3;
		}
		_exit(code);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A decoder called alone bounds itself: images that IHDR claims and the
// file cannot hold, plain and interlaced, cut or ended early, are refused
// at the cost of what the file holds, not of what IHDR says.
TEST_F(Png, ClaimsTheDataCannotBackCostLittle)
{
	const uint32_t most = 0x7FFFFFFF;
	bytes z = zlib_of(bytes(100000, 0)), ended = zlib_of(bytes(3000, 0));
	auto claim = [&](uint32_t w, uint32_t h, int depth, int colour, int interlace, const bytes &data, bool iend) {
		bytes ihdr(13, 0);
		set_be32(&ihdr[0], w);
		set_be32(&ihdr[4], h);
		ihdr[8] = (unsigned char)depth, ihdr[9] = (unsigned char)colour, ihdr[12] = (unsigned char)interlace;
		return cat({signature, chunk("IHDR", ihdr), chunk("IDAT", data), iend ? chunk("IEND", {}) : bytes{}});
	};
	bytes cut(z.begin(), z.begin() + 23);
	struct {
		const char *name;
		bytes file;
	} cases[] = {
		{"2^31 - 1 a side, RGB, Adam7, 68 bytes", claim(most, most, 8, 2, 1, cut, false)},
		{"2^31 - 1 a side, RGB, 68 bytes", claim(most, most, 8, 2, 0, cut, false)},
		{"2^31 - 1 wide, RGBA 16, ended early", claim(most, 1, 16, 6, 0, ended, true)},
		{"2^31 - 1 wide, grey 1, Adam7, ended early", claim(most, 3, 1, 0, 1, ended, true)},
		{"30000 x 30000 Adam7", claim(30000, 30000, 8, 2, 1, z, true)},
		{"30000 x 30000", claim(30000, 30000, 8, 2, 0, z, true)},
	};
	EXPECT_EQ(cases[0].file.size(), 68u);
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(decode_within(c.file, 64 << 20), 0);
	}
}

// Every depth of every kind, made here where no common writer makes it,
// against values worked out by hand: grey scaled up, 16 bits by the high
// byte, alpha dropped, and each filter undone.
TEST_F(Png, KindsAndFilters)
{
	struct {
		const char *name;
		int depth, colour;
		bytes raw;   // 2 x 2
		bytes want;  // r, g, b of each pixel, or indexes
	} cases[] = {
		{"grey 1", 1, 0, {0, 0x80, 0, 0x40}, {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}},
		{"grey 2", 2, 0, {0, 0x6C, 0, 0xB0}, {85, 85, 85, 170, 170, 170, 170, 170, 170, 255, 255, 255}},
		{"grey 4", 4, 0, {0, 0x1F, 0, 0x80}, {17, 17, 17, 255, 255, 255, 136, 136, 136, 0, 0, 0}},
		{"grey 16", 16, 0, {0, 0x12, 0x34, 0xFF, 0x01, 0, 0, 0xFF, 0x80, 0x7F}, {0x12, 0x12, 0x12, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0x80, 0x80}},
		{"grey + alpha 8", 8, 4, {0, 10, 99, 20, 99, 0, 30, 0, 40, 255}, {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}},
		{"RGB 16", 16, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
		 {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}},
		{"RGBA 8 sub and up", 8, 6, {1, 1, 2, 3, 4, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 2, 2, 2}, {1, 2, 3, 2, 3, 4, 2, 3, 4, 4, 5, 6}},
		{"RGB 8 average", 8, 2, {3, 10, 20, 30, 10, 20, 30, 3, 1, 1, 1, 1, 1, 1}, {10, 20, 30, 15, 30, 45, 6, 11, 16, 11, 21, 31}},
		{"RGB 8 Paeth", 8, 2, {4, 10, 20, 30, 1, 2, 3, 4, 5, 5, 5, 1, 1, 1}, {10, 20, 30, 11, 22, 33, 15, 25, 35, 16, 26, 36}},
		{"indexed 1", 1, 3, {0, 0x40, 0, 0x80}, {0, 1, 1, 0}},
		{"indexed 4", 4, 3, {0, 0x12, 0, 0x21}, {1, 2, 2, 1}},
	};
	bytes plte = chunk("PLTE", {0, 0, 0, 9, 9, 9, 7, 7, 7});
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		decoded d = read_png(png_of_rows(2, 2, c.depth, c.colour, c.raw, c.colour == 3 ? plte : bytes{}));
		ASSERT_EQ(d.e, png_ok) << d.why;
		EXPECT_EQ(d.px, c.want);
	}
}

}  // namespace
