// libFuzzer target: the round trip. One file is converted as qzt2bmp does,
// then put back from its bitmaps, as bmp2qzt does:
//   - left untouched, that must write nothing, and find the file unchanged
//     unless no bitmap could be made of it (a missing palette fails both
//     ways);
//   - edited, some bitmaps saved again as 24-bit (RGB in a PNG) with pixels
//     of random colours and the rest removed, it must fail, or give a file
//     that converts to the edited pixels at the game's precision and to
//     every removed image as it was.
// Each case goes round in one format, BMP or PNG, chosen by its bytes, and
// with or without a work folder's record (the bitmaps left as written
// then taken as such by their digests, undecoded).
// Cases the conversion cannot finish (a bitmap past the 1 MiB file cap)
// are passed over.
#include <sys/stat.h>

#include <zlib.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "bmpgen.h"
#include "codec/format.h"
#include "game/colour.h"
#include "game/kinds.h"
#include "rebuild/rebuild.h"
#include "run/layout.h"
#include "run/page.h"
#include "run/record.h"
#include "run/work.h"
#include "stage.h"

static const image_format *output_format = &image_formats[0];  // the case's: BMP or PNG
static bool through_record;  // the case's: its runs keep the output folder's record

// Where the case's bitmaps go.
static const std::string &out_dir() { return stage::run->out.dir; }

static bytes read_bytes(const std::string &path)
{
	bytes b;
	if (FILE *f = fopen(path.c_str(), "rb")) {
		unsigned char buf[1 << 14];
		for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
			b.insert(b.end(), buf, buf + n);
		fclose(f);
	}
	return b;
}

// The bitmaps in the output folder, by name.
static std::vector<std::string> bitmaps()
{
	std::vector<std::string> names;
	if (DIR *d = opendir(out_dir().c_str())) {
		while (dirent *e = readdir(d))
			if (e->d_name[0] != '.' && strcmp(e->d_name, record_name) != 0 && strcmp(e->d_name, page_name) != 0)
				names.push_back(e->d_name);
		closedir(d);
	}
	return names;
}

// Appends a zero byte to every bitmap in the output folder.
static void grow_bitmaps()
{
	for (const std::string &n : bitmaps())
		if (FILE *f = fopen((out_dir() + n).c_str(), "ab")) {
			fputc(0, f);
			fclose(f);
		}
}

[[noreturn]] static void broken(const std::string &name, const char *what);

// Runs step in the output folder's record when the case keeps one, as a
// run with -o does: read first, the rows of the run merged in at its end.
template <typename F>
static auto in_record(const std::string &name, bool create, F step)
{
	run_context &c = *stage::run;
	if (through_record && !open_work_folder(c, create))
		broken(name, "the record a run wrote cannot be read");
	auto done = step();
	try {
		close_work_folder(c);
	} catch (const fatal &) {
		broken(name, "the record cannot be written");
	}
	c.work = work_folder();
	return done;
}

static bool convert(const std::string &dir, const std::string &name, const bytes &contents)
{
	return in_record(name, true, [&] { return stage::convert(dir, name, contents, *output_format); });
}

// Puts the file back as a run of its own would.
static rebuilt put_back(const std::string &dir, const std::string &name, const bytes &contents)
{
	run_context &c = *stage::run;
	memset(c.last_palette, 0, palette_bytes);
	unsigned char *data = c.input.reserve(contents.size());
	if (!contents.empty())
		memcpy(data, contents.data(), contents.size());
	return in_record(name, false, [&] {
		rebuild_run r(c);
		try {
			return rebuild_held(r, dir, name, data, contents.size());
		} catch (const fatal &) {
			return rebuilt_failed;
		}
	});
}

// A bitmap's pixels as r, g, b, top row first, in any format.
struct rgb_image {
	int width = 0, height = 0;
	bytes rgb;
};

static bool decode_file(const std::string &path, rgb_image &img)
{
	bytes f = read_bytes(path);
	image_info info;
	if (!output_format->header(f.data(), f.size(), info))
		return false;
	img.width = info.width, img.height = info.height;
	size_t w = size_t(info.width);
	img.rgb.assign(3 * w * size_t(info.height), 0);
	return bool(output_format->rows(f.data(), f.size(), info, [&](size_t y, const unsigned char *px) {
		for (size_t x = 0; x < w; x++)
			memcpy(&img.rgb[3 * (y * w + x)], info.indexed ? info.table[px[x]] : px + 3 * x, 3);
	}));
}

static void put_be32(bytes &b, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		b.push_back((unsigned char)(v >> (24 - 8 * i)));
}

static void put_chunk(bytes &out, const char *type, const bytes &data)
{
	put_be32(out, uint32_t(data.size()));
	size_t at = out.size();
	out.insert(out.end(), type, type + 4);
	out.insert(out.end(), data.begin(), data.end());
	put_be32(out, uint32_t(crc32(0, out.data() + at, uInt(out.size() - at))));
}

// An RGB PNG of img, rows unfiltered, as an editor might save it.
static bytes make_rgb_png(const rgb_image &img)
{
	bytes raw;
	size_t row = 3 * size_t(img.width);
	for (int y = 0; y < img.height; y++) {
		raw.push_back(0);
		raw.insert(raw.end(), img.rgb.begin() + long(row * size_t(y)), img.rgb.begin() + long(row * size_t(y + 1)));
	}
	uLongf n = compressBound(uLong(raw.size()));
	bytes z(n);
	if (compress2(z.data(), &n, raw.data(), uLong(raw.size()), 1) != Z_OK)
		abort();
	z.resize(n);
	bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ihdr;
	put_be32(ihdr, uint32_t(img.width));
	put_be32(ihdr, uint32_t(img.height));
	ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
	put_chunk(out, "IHDR", ihdr);
	put_chunk(out, "IDAT", z);
	put_chunk(out, "IEND", {});
	return out;
}

[[noreturn]] static void broken(const std::string &name, const char *what)
{
	fprintf(stderr, "%s: %s\n", name.c_str(), what);
	abort();
}

// A small generator seeded by the case, so that a case always edits alike.
struct rng {
	uint64_t s;
	unsigned next()
	{
		s = s * 6364136223846793005u + 1442695040888963407u;
		return unsigned(s >> 33);
	}
};

// The edit: each bitmap removed, or saved as 24-bit with a few pixels
// recoloured. Returns the pictures the edited file must convert to.
static std::map<std::string, rgb_image> edit(rng &g, std::vector<std::string> &removed)
{
	std::map<std::string, rgb_image> want;
	for (const std::string &n : bitmaps()) {
		rgb_image img;
		if (!decode_file(out_dir() + n, img))
			broken(n, "a bitmap qzt2bmp wrote does not decode");
		if (g.next() % 3 == 0) {
			unlink((out_dir() + n).c_str());
			removed.push_back(n);
			want[n] = img;
			continue;
		}
		size_t pixels = size_t(img.width) * size_t(img.height);
		// A few colours, each on a few pixels.
		for (unsigned k = 0, colours = g.next() % 4; pixels && k < colours; k++) {
			unsigned c = g.next() & 0xFFFFFF;
			for (unsigned j = 0, m = 1 + g.next() % 3; j < m; j++) {
				unsigned char *p = &img.rgb[3 * (g.next() % pixels)];
				p[0] = (unsigned char)(c >> 16), p[1] = (unsigned char)(c >> 8), p[2] = (unsigned char)c;
			}
		}
		if (output_format->same_by_pixels && pixels) {
			write_file(out_dir() + n, make_rgb_png(img));
		} else {
			bmp_spec s;
			s.width = img.width, s.height = img.height, s.bits = 24;
			for (size_t i = 0; i < pixels; i++)
				s.pixels.push_back(uint32_t(img.rgb[3 * i]) << 16 | uint32_t(img.rgb[3 * i + 1]) << 8 | img.rgb[3 * i + 2]);
			write_file(out_dir() + n, make_bmp(s));
		}
		want[n] = img;
	}
	return want;
}

// How many pixels of each image the file holds, by bitmap name: a texture
// shorter than its images holds none past its end, and its bitmaps show
// qzt2bmp's filling there, which no edit changes.
static std::map<std::string, size_t> held(const std::string &dir, const std::string &name, const bytes &contents)
{
	std::map<std::string, size_t> h;
	std::string up = upper(name), stem = stem_of(up);
	if (kind_of(up) == &background_kind) {
		h[stem + output_format->ext] = size_t(-1);
		return h;
	}
	texture_layout t;
	memset(stage::run->last_palette, 0, palette_bytes);
	if (contents.empty() || !lay_out_texture(*stage::run, dir, up, contents.data(), contents.size(), t))
		return h;
	for (const planned_image &p : plan_of(t, stem, contents.size()).images)
		h[p.base + output_format->ext] = p.bytes;
	return h;
}

// The edited file, converted again, shows what the edit made: edited
// pictures at the game's precision, removed ones exactly, where the file
// holds their pixels.
static void check_edit(const std::string &dir, const std::string &name, const bytes &rebuilt_file,
                       const std::map<std::string, rgb_image> &want, const std::vector<std::string> &removed)
{
	std::map<std::string, size_t> holds = held(dir, name, rebuilt_file);
	for (const std::string &n : bitmaps())
		unlink((out_dir() + n).c_str());
	if (!convert(dir, name, rebuilt_file))
		broken(name, "the rebuilt file does not convert");
	for (const auto &w : want) {
		rgb_image got;
		if (!decode_file(out_dir() + w.first, got))
			broken(w.first, "no bitmap of the rebuilt file");
		bool gone = std::find(removed.begin(), removed.end(), w.first) != removed.end();
		if (got.rgb.size() != w.second.rgb.size())
			broken(w.first, "another size after the round trip");
		size_t n = holds.count(w.first) ? holds[w.first] : 0;
		for (size_t i = 0; i < got.rgb.size() && i / 3 < n; i++)
			if (gone ? got.rgb[i] != w.second.rgb[i] : channel5(got.rgb[i]) != channel5(w.second.rgb[i]))
				broken(w.first, gone ? "a removed image changed" : "an edited pixel came back otherwise");
	}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	stage::init(1 << 20);  // every bitmap is read back: keep them small
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	fuzz_case c;
	if (!parse_case(data, size, c))
		return 0;
	std::vector<std::string> own;
	const std::string &dir = stage::begin(c, own);
	// PNG only for a case whose bitmaps fit under the cap as BMPs too: a
	// PNG of millions of zero pixels is small, but takes long to make.
	output_format = format_named("bmp");
	through_record = data[size / 3] & 2;
	if (data[size / 2] & 1) {
		if (convert(dir, c.name, c.contents))
			output_format = format_named("png");
		for (const std::string &n : bitmaps())
			unlink((out_dir() + n).c_str());
	}
	if (convert(dir, c.name, c.contents)) {
		size_t count = bitmaps().size();
		// The bitmaps as written, then each with a byte more at its end: no
		// longer the very files qzt2bmp wrote, so decoded, and still the same.
		for (int pass = 0; pass < 2; pass++) {
			if (pass)
				grow_bitmaps();
			rebuilt r = put_back(dir, c.name, c.contents);
			if (r == rebuilt_written || (r == rebuilt_failed && count))
				broken(c.name, r == rebuilt_written ? "written after a round trip with no edit"
				                                    : "failed after a round trip with no edit");
		}
		// A file of the original's name, but for the work folder's own
		// (the page, the record), which the run writes there itself.
		struct stat st;
		bool folders_own = c.name == page_name || c.name == record_name;
		if (!folders_own && stat((out_dir() + c.name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
			broken(c.name, "a file was written");
		// Edited: bitmaps written afresh, then changed.
		for (const std::string &n : bitmaps())
			unlink((out_dir() + n).c_str());
		if (count && convert(dir, c.name, c.contents)) {
			rng g{size * 0x9E3779B97F4A7C15u + data[size - 1]};
			std::vector<std::string> removed;
			std::map<std::string, rgb_image> want;
			bool saved = true;
			try {
				want = edit(g, removed);
			} catch (const std::runtime_error &) {
				saved = false;  // an edited bitmap past the file cap: passed over
			}
			rebuilt r = saved ? put_back(dir, c.name, c.contents) : rebuilt_failed;
			if (r != rebuilt_failed) {
				bytes now = r == rebuilt_written ? read_bytes(out_dir() + c.name) : c.contents;
				if (now.size() != c.contents.size())
					broken(c.name, "the rebuilt file has another length");
				for (size_t i = 0; kind_of(upper(c.name)) == &background_kind && i < now.size(); i += 2)
					if ((now[i] ^ c.contents[i]) & 0x80)
						broken(c.name, "bit 15 of a background's pixel changed");
				unlink((out_dir() + c.name).c_str());
				check_edit(dir, c.name, now, want, removed);
			}
		}
	}
	stage::end(dir, own);
	return 0;
}
