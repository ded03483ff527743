// libFuzzer target: the round trip. One file is converted as qzt2bmp does,
// then put back from its bitmaps, as bmp2qzt does:
//   - left untouched, that must write nothing, and find the file unchanged
//     unless no bitmap could be made of it (a missing palette fails both
//     ways);
//   - edited, some bitmaps saved again as 24-bit with pixels of random
//     colours and the rest removed, it must fail, or give a file that
//     converts to the edited pixels at the game's precision and to every
//     removed image as it was.
// Cases the conversion cannot finish (a bitmap past the 1 MiB file cap)
// are passed over.
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "batch/batch.h"
#include "bitmap/bmp.h"
#include "bmpgen.h"
#include "bitmap/bmp_read.h"
#include "rebuild/mapback.h"
#include "rebuild/rebuild.h"
#include "stage.h"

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
	if (DIR *d = opendir(output_dir.c_str())) {
		while (dirent *e = readdir(d))
			if (e->d_name[0] != '.')
				names.push_back(e->d_name);
		closedir(d);
	}
	return names;
}

// Appends a zero byte to every bitmap in the output folder.
static void grow_bitmaps()
{
	for (const std::string &n : bitmaps())
		if (FILE *f = fopen((output_dir + n).c_str(), "ab")) {
			fputc(0, f);
			fclose(f);
		}
}

static bool convert(const std::string &dir, const std::string &name, const bytes &contents)
{
	reserve_pixels(contents.size());
	if (!contents.empty())
		memcpy(pixel_buffer, contents.data(), contents.size());
	try {
		std::string n = name;
		convert_file(dir, n, contents.size());
	} catch (const fatal_exit &) {
		return false;
	}
	return true;
}

static rebuilt put_back(const std::string &dir, const std::string &name, const bytes &contents)
{
	reserve_pixels(contents.size());
	if (!contents.empty())
		memcpy(pixel_buffer, contents.data(), contents.size());
	try {
		return rebuild_file(dir, name, contents.size());
	} catch (const fatal_exit &) {
		return rebuilt_failed;
	}
}

static bool decode_file(const std::string &path, bmp_image &img)
{
	bytes f = read_bytes(path);
	std::string why;
	return bmp_decode(f.data(), f.size(), img, why) == bmp_ok;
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
static std::map<std::string, bmp_image> edit(rng &g, std::vector<std::string> &removed)
{
	std::map<std::string, bmp_image> want;
	for (const std::string &n : bitmaps()) {
		bmp_image img;
		if (!decode_file(output_dir + n, img))
			broken(n, "a bitmap qzt2bmp wrote does not decode");
		if (g.next() % 3 == 0) {
			unlink((output_dir + n).c_str());
			removed.push_back(n);
			want[n] = img;
			continue;
		}
		size_t pixels = size_t(img.info.width) * size_t(img.info.height);
		// A few colours, each on a few pixels.
		for (unsigned k = 0, colours = g.next() % 4; pixels && k < colours; k++) {
			unsigned c = g.next() & 0xFFFFFF;
			for (unsigned j = 0, m = 1 + g.next() % 3; j < m; j++) {
				unsigned char *p = &img.rgb[3 * (g.next() % pixels)];
				p[0] = (unsigned char)(c >> 16), p[1] = (unsigned char)(c >> 8), p[2] = (unsigned char)c;
			}
		}
		bmp_spec s;
		s.width = img.info.width, s.height = img.info.height, s.bits = 24;
		for (size_t i = 0; i < pixels; i++)
			s.pixels.push_back(uint32_t(img.rgb[3 * i]) << 16 | uint32_t(img.rgb[3 * i + 1]) << 8 | img.rgb[3 * i + 2]);
		write_file(output_dir + n, make_bmp(s));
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
	if (kind_of(up) == kind_background) {
		h[bitmap_name(stem, -1)] = size_t(-1);
		return h;
	}
	texture_layout t;
	if (contents.empty() || !layout_texture(dir, up, contents.data(), contents.size(), t))
		return h;
	size_t at = t.offset;
	for (int k = 0; k < t.sizes.count && k < int(max_sizes); k++) {
		size_t n = size_t(t.sizes.width[k]) * size_t(t.sizes.height[k]);
		n = n < contents.size() - at ? n : contents.size() - at;
		h[bitmap_name(stem, t.sizes.count == 1 ? -1 : k)] = n;
		at += n;
	}
	return h;
}

// The edited file, converted again, shows what the edit made: edited
// pictures at the game's precision, removed ones exactly, where the file
// holds their pixels.
static void check_edit(const std::string &dir, const std::string &name, const bytes &rebuilt_file,
                       const std::map<std::string, bmp_image> &want, const std::vector<std::string> &removed)
{
	std::map<std::string, size_t> holds = held(dir, name, rebuilt_file);
	for (const std::string &n : bitmaps())
		unlink((output_dir + n).c_str());
	if (!convert(dir, name, rebuilt_file))
		broken(name, "the rebuilt file does not convert");
	for (const auto &w : want) {
		bmp_image got;
		if (!decode_file(output_dir + w.first, got))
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
		struct stat st;
		if (stat((output_dir + c.name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
			broken(c.name, "a file was written");
		// Edited: bitmaps written afresh, then changed.
		for (const std::string &n : bitmaps())
			unlink((output_dir + n).c_str());
		if (count && convert(dir, c.name, c.contents)) {
			rng g{size * 0x9E3779B97F4A7C15u + data[size - 1]};
			std::vector<std::string> removed;
			std::map<std::string, bmp_image> want = edit(g, removed);
			rebuilt r = put_back(dir, c.name, c.contents);
			if (r != rebuilt_failed) {
				bytes now = r == rebuilt_written ? read_bytes(output_dir + c.name) : c.contents;
				if (now.size() != c.contents.size())
					broken(c.name, "the rebuilt file has another length");
				for (size_t i = 0; kind_of(upper(c.name)) == kind_background && i < now.size(); i += 2)
					if ((now[i] ^ c.contents[i]) & 0x80)
						broken(c.name, "bit 15 of a background's pixel changed");
				unlink((output_dir + c.name).c_str());
				check_edit(dir, c.name, now, want, removed);
			}
		}
	}
	stage::end(dir, own);
	return 0;
}
