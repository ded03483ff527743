#include "rebuild.h"

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "../batch/batch.h"
#include "../bitmap/bmp.h"
#include "../bitmap/sink.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "bmpfile.h"
#include "mapback.h"

namespace {

// --- what the whole run knows ---

// The originals of the run by the stem of their upper-cased names, with
// their paths and whether they have been put back yet: qzt2bmp, given two
// whose bitmaps share a name, wrote that name twice, and only the later
// image is left in it.
struct noted {
	std::string path;
	bool done;
};
std::unordered_map<std::string, std::vector<noted>> originals;

// The bitmap names (without ".BMP") that originals put back so far write,
// with their paths: only names that another original may write as well.
std::set<std::pair<std::string, std::string>> claimed;

// Textures this run rewrote with another palette, by upper-cased name: the
// palette they had and the one they have now. A texture that borrows the
// palette of one of them, read after it was replaced in the program's
// folder, is put back with the palette its bitmaps were written with.
struct repainted {
	std::vector<unsigned char> was, now;
};
std::map<std::string, repainted> repaints;

// Whether any two originals of the run could write one bitmap name: most
// runs have none, and then nothing more is looked up for any file. Worked
// out once all are noted; -1 until then.
int contests = -1;

bool contested_run()
{
	if (contests < 0) {
		contests = 0;
		for (const auto &o : originals) {
			for (const noted &n : o.second)
				contests |= n.path != o.second[0].path;
			if (!o.first.empty())
				contests |= originals.count(o.first.substr(0, o.first.size() - 1)) != 0;
		}
	}
	return contests;
}

// Calls f with each other original of the run that could write the bitmap
// called stem: one of that stem (its single image), or of that stem but
// its last character (one of its images); until f returns true.
template <typename F>
void candidates(const std::string &stem, const std::string &self, F f)
{
	if (!contested_run())
		return;
	for (size_t cut = 0; cut < 2 && cut <= stem.size(); cut++) {
		auto it = originals.find(stem.substr(0, stem.size() - cut));
		if (it != originals.end())
			for (noted &n : it->second)
				if (n.path != self && f(n))
					return;
	}
}

// Another original of the run that writes the bitmap called stem, or may:
// one put back already is known to by its own names, one still to come
// may by its name. Null when there is none.
const std::string *sharer(const std::string &stem, const std::string &self)
{
	const std::string *other = nullptr;
	candidates(stem, self, [&](noted &n) {
		if (!n.done || claimed.count({stem, n.path}))
			other = &n.path;
		return other != nullptr;
	});
	return other;
}

// Notes that the original at path writes the bitmap called stem, where
// another original could write it too.
void claim(const std::string &stem, const std::string &path)
{
	bool contested = false;
	candidates(stem, path, [&](noted &) { return contested = true; });
	if (contested)
		claimed.insert({stem, path});
}

// --- the file being put back ---

// The original, read whole only once some bitmap of it is there: a file
// whose bitmaps are all absent is never read past its palette.
struct original {
	FILE *f;  // open until read; null once in pixel_buffer
	const std::string &path;
	size_t size;
	~original()
	{
		if (f)
			fclose(f);
	}
	const unsigned char *data()
	{
		if (f) {
			FILE *g = f;
			f = nullptr;
			if (fseek(g, 0, SEEK_SET) != 0) {
				fclose(g);
				say("file read error![%s]\n", path.c_str());
				throw fatal_exit{};
			}
			read_whole(g, path, size);
		}
		return pixel_buffer;
	}
};

// One image as qzt2bmp writes it: its bitmap, its size, and where its pixels
// lie in the original.
struct slot {
	std::string bitmap, shown;  // its file name in output_dir, and its path as shown
	int w = 0, h = 0;
	size_t at = 0, bytes = 0;   // where its pixels start, and how many of them the file holds
	FILE *f = nullptr;          // its bitmap, open until read
	bool present = false;       // its bitmap is there and read
	bool as_written = false;    // ... and byte for byte what qzt2bmp writes: nothing to do
	bmp_image img;
	std::vector<unsigned char> mapped;  // its pixels as indexes, once mapped by colour
	slot() = default;
	slot(const slot &) = delete;
	~slot()
	{
		if (f)
			fclose(f);
	}
};

// The bitmap file being looked at; kept from one to the next, so that a run
// of thousands does not ask the system for memory thousands of times.
std::vector<unsigned char> file;

// Whether file holds exactly the bitmap qzt2bmp writes for s from the
// original's bytes: the writers themselves say, into a sink that compares.
bool untouched(const slot &s, bool texture, original &orig)
{
	size_t w = size_t(s.w), h = size_t(s.h);
	if (file.size() != (texture ? indexed_bmp_size(w, h) : direct_bmp_size(w, h)))
		return false;
	const unsigned char *data = orig.data() + s.at;
	image_width = s.w;
	image_height = s.h;
	sink k;
	sink_compare(k, file.data(), file.size());
	if (texture)
		put_indexed_bmp(k, data, s.bytes);
	else
		put_direct_bmp(k, data, s.bytes);
	return sink_same(k);
}

// Opens the bitmap of s when it is there; absent, the image keeps its
// bytes. False after a line when something is there that cannot be opened:
// a bitmap the user made unreadable is not taken for one left out.
bool open_bitmap(slot &s)
{
	s.f = open_derived(output_dir, s.bitmap, s.shown);
	if (!s.f && derived_exists(output_dir, s.bitmap, s.shown)) {
		say("bitmap read error![%s]: cannot be opened\n", s.shown.c_str());
		return false;
	}
	return true;
}

// Reads the open bitmap of s and decodes it unless it is untouched.
// texture: an 8-bit image with palette_buffer as its palette, else a
// background's. False after the line that says what is wrong with it.
bool read_bitmap(slot &s, bool texture, original &orig, const std::string &path)
{
	FILE *f = s.f;
	s.f = nullptr;
	size_t len = 0;
	bool ok = file_length(f, len);
	// No bitmap of these dimensions, of any kind, takes more than this: the
	// file is never read whole on the word of its length alone.
	uint64_t most = 8 * (uint64_t(s.w) + 8) * (uint64_t(s.h) + 1) + (1 << 20);
	if (ok && len > most) {
		fclose(f);
		say("bitmap read error![%s]: %s bytes, more than any %d x %d bitmap takes\n", s.shown.c_str(),
		    std::to_string(len).c_str(), s.w, s.h);
		return false;
	}
	if (ok) {
		try {
			file.resize(len);
		} catch (...) {
			fclose(f);
			throw;
		}
		ok = !len || fread(file.data(), 1, len, f) == len;
	}
	fclose(f);
	if (!ok) {
		say("bitmap read error![%s]: cannot be read\n", s.shown.c_str());
		return false;
	}
	if (untouched(s, texture, orig)) {
		// As qzt2bmp wrote it: an 8-bit bitmap whose table is the palette.
		s.as_written = true;
		s.img.info.width = s.w;
		s.img.info.height = s.h;
		s.img.info.bits = texture ? 8 : 24;
		s.img.info.table_size = texture ? 256 : 0;
		for (unsigned n = 0; texture && n < 256; n++) {
			unsigned char bgr[3];
			colour15_bgr(colour15(palette_buffer + 2 * n), bgr);
			s.img.table[n][0] = bgr[2], s.img.table[n][1] = bgr[1], s.img.table[n][2] = bgr[0];
		}
		return s.present = true;
	}
	// Another bitmap than the one written for this image, under a name
	// another original of the run writes too: which of them it stands for
	// cannot be told.
	if (const std::string *other = sharer(s.bitmap.substr(0, s.bitmap.size() - 4), path)) {
		say("bitmap written twice![%s]: %s has a bitmap of this name too; convert and put back each alone\n",
		    s.shown.c_str(), other->c_str());
		return false;
	}
	std::string why;
	bmp_info info;
	bmp_error e = bmp_header(file.data(), len, info, why);
	if (e == bmp_ok && (info.width != s.w || info.height != s.h)) {
		say("bitmap size error![%s]: %d x %d, expected %d x %d\n", s.shown.c_str(), info.width, info.height, s.w,
		    s.h);
		return false;
	}
	if (e == bmp_ok)
		e = bmp_decode(file.data(), len, s.img, why, false);
	if (e != bmp_ok) {
		say(e == bmp_unsupported ? "bitmap kind not read![%s]: %s\n" : "bitmap read error![%s]: %s\n",
		    s.shown.c_str(), why.c_str());
		return false;
	}
	return s.present = true;
}

// Colour tables alike at the game's precision.
bool same_table(const bmp_image &a, const bmp_image &b)
{
	if (a.info.table_size != b.info.table_size)
		return false;
	for (int n = 0; n < a.info.table_size; n++)
		if (to_colour15(a.table[n]) != to_colour15(b.table[n]))
			return false;
	return true;
}

// Every colour of the table is in the palette.
bool table_within(const bmp_image &img, palette_map &m)
{
	for (int n = 0; n < img.info.table_size; n++)
		if (palette_index(m, to_colour15(img.table[n])) < 0)
			return false;
	return true;
}

// The colour table is the palette, as far as both go.
bool table_is(const bmp_image &img, const palette_map &m)
{
	for (int n = 0; n < img.info.table_size && unsigned(n) < m.held; n++)
		if (to_colour15(img.table[n]) != entry15(m.palette, unsigned(n)))
			return false;
	return true;
}

void put15(unsigned char *p, unsigned v)
{
	p[0] = (unsigned char)(v >> 8);
	p[1] = (unsigned char)v;
}

// The rebuilt file, made from the original when its first byte changes.
unsigned char *edit(std::vector<unsigned char> &out, const unsigned char *orig, size_t size)
{
	if (out.empty())
		out.assign(orig, orig + size);
	return out.data();
}

// Says which pixels of s have colours the palette does not hold, if any;
// true when none has.
bool tell(const slot &s, const unmapped &bad)
{
	if (bad.count) {
		char colour[8];
		snprintf(colour, sizeof colour, "#%06X", bad.rgb & 0xFFFFFF);
		say("colour not in palette![%s]: %s pixel%s, the first at %d,%d: %s\n", s.shown.c_str(),
		    std::to_string(bad.count).c_str(), bad.count == 1 ? "" : "s", bad.x, bad.y, colour);
	}
	return !bad.count;
}

// Maps the pixels of s by colour into s.mapped. False after a line when
// some colour is not in the palette.
bool map_slot(slot &s, const unsigned char *orig, palette_map &map)
{
	bmp_colours(s.img);
	unmapped bad;
	s.mapped.resize(s.bytes);
	map_colours(s.img.rgb.data(), size_t(s.w), s.bytes, orig + s.at, map, s.mapped.data(), bad);
	return tell(s, bad);
}

// An 8-bit bitmap's indexes, taken as they stand, may not point past the
// entries a short palette file holds, but where the original's do. False
// after a line when they do.
bool indexes_held(const slot &s, const unsigned char *orig, const palette_map &map)
{
	unmapped bad;
	const unsigned char *idx = s.img.index.data();
	for (size_t i = 0; map.held < 256 && i < s.bytes; i++)
		if (idx[i] >= map.held && idx[i] != orig[s.at + i])
			bad.add(i, size_t(s.w), s.img.table[idx[i]]);
	return tell(s, bad);
}

// A background is one image of its whole width and 224 rows.
bool rebuild_background(const std::string &stem, original &orig, std::vector<unsigned char> &out)
{
	size_t size = orig.size;
	slot s;
	s.bitmap = bitmap_name(stem, -1);
	claim(stem, orig.path);
	size_t w = background_width(size);
	s.w = w > INT_MAX ? INT_MAX : int(w);
	s.h = int(bg_rows);
	s.bytes = size;
	if (!open_bitmap(s))
		return false;
	if (!s.f)
		return true;
	if (!read_bitmap(s, false, orig, orig.path))
		return false;
	if (s.as_written)
		return true;
	bmp_colours(s.img);  // a background may come back as an indexed bitmap too
	const unsigned char *rgb = s.img.rgb.data(), *src = orig.data();
	unsigned char *dst = w ? edit(out, src, size) : nullptr;
	for (size_t i = 0; i < w * bg_rows; i++, rgb += 3)
		put15(dst + 2 * i, to_colour15(rgb) | (colour15(src + 2 * i) & 0x8000));
	return true;
}

bool rebuild_texture(const std::string &source_dir, const std::string &name, const std::string &stem,
                     original &orig, std::vector<unsigned char> &out, bool &repainting)
{
	size_t size = orig.size;
	// The layout needs no more of the file than its palette.
	unsigned char head[palette_bytes];
	size_t head_len = size < palette_bytes ? size : palette_bytes;
	if (orig.f && head_len && fread(head, 1, head_len, orig.f) != head_len) {
		say("file read error![%s]\n", orig.path.c_str());
		throw fatal_exit{};
	}
	texture_layout t;
	if (!layout_texture(source_dir, name, orig.f ? head : pixel_buffer, size, t))
		return !t.palette_missing;  // no images at all: nothing to put back
	if (!t.companion.empty()) {
		auto it = repaints.find(t.companion);
		if (it != repaints.end() && palette_held == it->second.now.size() &&
		    memcmp(palette_buffer, it->second.now.data(), palette_held) == 0)
			memcpy(palette_buffer, it->second.was.data(), palette_held);
	}
	int count = t.sizes.count;
	std::vector<slot> slots(size_t(count < int(max_sizes) ? count : int(max_sizes)));
	size_t at = t.offset;
	bool ok = true, any = false;
	for (size_t k = 0; k < slots.size(); k++) {
		slot &s = slots[k];
		s.w = t.sizes.width[k];
		s.h = t.sizes.height[k];
		s.bitmap = bitmap_name(stem, count == 1 ? -1 : int(k));
		claim(s.bitmap.substr(0, s.bitmap.size() - 4), orig.path);
		s.at = at;
		s.bytes = size_t(s.w) * size_t(s.h) < size - at ? size_t(s.w) * size_t(s.h) : size - at;
		at += s.bytes;
		ok = open_bitmap(s) && ok;
		any = any || s.f;
	}
	if (count > int(max_sizes)) {
		say("too many images!<%s>\n", name.c_str());
		fflush(stdout);
	}
	if (!any)
		return ok;
	// Every bitmap is read and checked, so that one run names all that is
	// wrong with the file.
	any = false;
	for (slot &s : slots) {
		if (s.f)
			ok = read_bitmap(s, true, orig, orig.path) && ok;
		any = any || s.present;
	}
	if (!any)
		return ok;
	const unsigned char *src = orig.data();

	// The palette the indexes mean. An 8-bit bitmap of a texture with its
	// own palette makes its colour table the new palette when the table
	// brings colours the palette lacks, and all the 8-bit bitmaps must then
	// carry that table. A table of the palette's colours only (reordered,
	// shortened, as some editors save it) changes nothing: the bitmap is
	// mapped by colour, and the texture's other images, with or without
	// bitmaps, and the textures that borrow its palette keep their colours.
	unsigned char palette[palette_bytes];
	memcpy(palette, palette_buffer, palette_bytes);
	palette_map map{palette, unsigned(palette_held / 2), {}};
	const slot *table = nullptr;
	for (const slot &s : slots)
		if (!table && t.embedded && s.present && !s.as_written && s.img.info.bits == 8 && !table_within(s.img, map))
			table = &s;
	if (table) {
		for (const slot &s : slots) {
			if (s.present && s.img.info.bits == 8 && !same_table(s.img, table->img)) {
				say("colour tables differ![%s]: not the table of %s\n", s.shown.c_str(), table->shown.c_str());
				ok = false;
			}
		}
		for (int n = 0; n < table->img.info.table_size; n++)
			put15(palette + 2 * n, to_colour15(table->img.table[n]) | (colour15(palette + 2 * n) & 0x8000));
		map.lowest.clear();  // made for the old palette
		if (ok && t.offset && memcmp(palette, src, t.offset)) {
			memcpy(edit(out, src, size), palette, t.offset);  // as many palette bytes as the file has
			repainting = true;
		}
	}

	for (slot &s : slots) {
		if (!s.present || s.as_written || !s.bytes)
			continue;
		// An 8-bit bitmap whose table is the palette gives its indexes as they
		// stand; any other is mapped by colour.
		const unsigned char *idx;
		if (s.img.info.bits == 8 && (table || table_is(s.img, map))) {
			idx = s.img.index.data();
			if (!table && !indexes_held(s, src, map)) {
				ok = false;
				continue;
			}
		} else if (map_slot(s, src, map))
			idx = s.mapped.data();
		else {
			ok = false;
			continue;
		}
		if (ok && memcmp(idx, src + s.at, s.bytes))
			memcpy(edit(out, src, size) + s.at, idx, s.bytes);
	}
	return ok;
}

// Says so when the folder holds a file of this name, from an earlier run,
// that differs from the original: it is left as it is.
void check_older(const std::string &name, original &orig)
{
	FILE *f = open_input(output_dir + name);
	if (!f)
		return;
	size_t len = 0;
	bool same = file_length(f, len) && len == orig.size;
	try {
		std::vector<unsigned char> older(same ? len : 0);
		same = same && fread(older.data(), 1, len, f) == len && (!len || memcmp(older.data(), orig.data(), len) == 0);
	} catch (...) {
		fclose(f);
		throw;
	}
	fclose(f);
	if (!same)
		say("older file kept![%s]\n", (output_dir + name).c_str());
}

rebuilt rebuild(const std::string &source_dir, const std::string &disk_name, original &orig)
{
	std::string name = upper(disk_name), stem = stem_of(name);
	auto noted_as = contested_run() ? originals.find(stem) : originals.end();
	for (size_t k = 0; noted_as != originals.end() && k < noted_as->second.size(); k++)
		noted_as->second[k].done = noted_as->second[k].done || noted_as->second[k].path == orig.path;
	static std::vector<unsigned char> out;  // empty while nothing differs; kept from file to file
	out.clear();
	bool ok, repainting = false;
	switch (kind_of(name)) {
	case kind_background:
		ok = rebuild_background(stem, orig, out);
		break;
	case kind_texture:
		ok = rebuild_texture(source_dir, name, stem, orig, out, repainting);
		break;
	default:
		refuse_kind();
		return rebuilt_unchanged;
	}
	if (!ok)
		return rebuilt_failed;
	if (out.empty() || memcmp(out.data(), orig.data(), orig.size) == 0) {
		check_older(disk_name, orig);
		return rebuilt_unchanged;
	}
	if (repainting) {
		size_t n = orig.size < palette_bytes ? orig.size : palette_bytes;
		repaints[name] = {{pixel_buffer, pixel_buffer + n}, {out.data(), out.data() + n}};
	}
	sink s;
	sink_open(s, disk_name, "file create error![%s]\n");
	sink_bytes(s, out.data(), orig.size);
	sink_close(s, "file written twice![%s]\n");
	return rebuilt_written;
}

}  // namespace

void begin_rebuild() { originals.clear(), claimed.clear(), repaints.clear(), contests = -1; }

void note_original(const std::string &name, const std::string &path)
{
	originals[stem_of(upper(name))].push_back({path, false});
	contests = -1;
}

rebuilt rebuild_file(const std::string &source_dir, const std::string &name, const std::string &path, FILE *f,
                     size_t size)
{
	original orig{f, path, size};
	return rebuild(source_dir, name, orig);
}

rebuilt rebuild_file(const std::string &source_dir, const std::string &name, size_t size)
{
	static const std::string none;
	original orig{nullptr, none, size};
	return rebuild(source_dir, name, orig);
}
