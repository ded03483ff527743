#include "rebuild.h"

#include <climits>
#include <cstring>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "../batch/batch.h"
#include "../bitmap/bmp.h"
#include "../bitmap/format.h"
#include "../bitmap/sink.h"
#include "../catalogue/lookup.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "mapback.h"

namespace {

// --- what the whole run knows ---

// The originals of the run, with their paths and whether they have been
// put back yet: qzt2bmp, given two whose bitmaps share a name, wrote that
// name twice, and only the later image is left in it. A run may name tens
// of thousands: their strings are packed into blocks that never move, and
// the list is sorted by stem, in the order noted, once all are noted.
struct noted {
	const char *stem;       // upper-cased
	const char *dir, *name;  // its path, in two: the folders of a run are few
	size_t order;  // noted as the order-th
	bool done;
	int images;  // how many bitmaps its layout writes; -1 until asked
	std::string path() const { return std::string(dir) + name; }
	bool at(const std::string &p) const
	{
		size_t n = strlen(dir);
		return p.compare(0, n, dir) == 0 && p.compare(n, std::string::npos, name) == 0;
	}
};
std::deque<noted> originals;
bool sorted = true;

std::vector<std::unique_ptr<char[]>> blocks;
const char *kept_dir = nullptr;  // the folder of the last noted
char *block_at = nullptr;
size_t block_left = 0;

// A lasting copy of s, NUL-terminated, in the blocks.
const char *keep(const std::string &s)
{
	size_t n = s.size() + 1;
	if (n > block_left) {
		size_t size = n > 65536 ? n : 65536;
		std::unique_ptr<char[]> b(new char[size]);
		blocks.push_back(std::move(b));
		block_at = blocks.back().get();
		block_left = size;
	}
	char *p = block_at;
	memcpy(p, s.c_str(), n);
	block_at += n;
	block_left -= n;
	return p;
}

bool stem_before(const noted &a, const noted &b) { return strcmp(a.stem, b.stem) < 0; }
bool noted_before(const noted &a, const noted &b)
{
	int c = strcmp(a.stem, b.stem);
	return c ? c < 0 : a.order < b.order;
}

// The originals of stem.
std::pair<std::deque<noted>::iterator, std::deque<noted>::iterator> noted_as(const std::string &stem)
{
	if (!sorted) {
		std::sort(originals.begin(), originals.end(), noted_before);
		sorted = true;
	}
	noted key{stem.c_str(), nullptr, nullptr, 0, false, 0};
	return std::equal_range(originals.begin(), originals.end(), key, stem_before);
}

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

// The paths of the originals this run wrote anew into output_dir.
std::set<std::string> rewritten;

// Whether any two originals of the run could write one bitmap name: most
// runs have none, and then nothing more is looked up for any file. Worked
// out once all are noted; -1 until then.
int contests = -1;

bool contested_run()
{
	if (contests < 0) {
		noted_as("");  // sorts them
		contests = 0;
		for (size_t k = 0; k < originals.size() && !contests; k++) {
			const noted &n = originals[k];
			if (k && strcmp(n.stem, originals[k - 1].stem) == 0)
				contests = !n.at(originals[k - 1].path());
			std::string shorter = n.stem;
			if (!shorter.empty()) {
				shorter.pop_back();
				auto r = noted_as(shorter);
				contests |= r.first != r.second;
			}
		}
	}
	return contests;
}

// How many images the layout of the original n makes, 1 for a background:
// told by the lookup as the original's own run will tell it, with the
// palette state of the file being put back kept.
int images_of(noted &n)
{
	if (n.images >= 0)
		return n.images;
	n.images = 0;
	std::string name = upper(n.name);
	if (kind_of(name) == kind_background)
		return n.images = 1;
	FILE *f = open_input(n.path());
	size_t len = 0;
	bool known = f && file_length(f, len);
	if (f)
		fclose(f);
	if (!known)
		return 0;  // the run cannot read it: it writes nothing
	unsigned char palette[palette_bytes];
	memcpy(palette, palette_buffer, palette_bytes);
	size_t held = palette_held;
	bool loaded = palette_loaded;
	std::string shown = palette_shown;
	size_list sizes;
	n.images = lookup_texture_sizes(sizes, source_dir_of(n.path()), name, len);
	memcpy(palette_buffer, palette, palette_bytes);
	palette_held = held;
	palette_loaded = loaded;
	palette_shown = shown;
	return n.images;
}

// Whether the original n writes the bitmap called stem: a background or a
// one-image texture its own stem, a texture of more its stem and a suffix.
bool writes(noted &n, const std::string &stem)
{
	std::string own = n.stem;
	int images = images_of(n);
	if (stem == own)
		return images == 1;
	if (images < 2 || stem.size() != own.size() + 1 || stem.compare(0, own.size(), own) != 0)
		return false;
	for (int k = 0; k < images && k < int(max_sizes); k++)
		if (image_suffix(k) == stem.back())
			return true;
	return false;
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
		auto r = noted_as(stem.substr(0, stem.size() - cut));
		for (auto it = r.first; it != r.second; ++it)
			if (!it->at(self) && f(*it))
				return;
	}
}

// Another original of the run that writes the bitmap called stem: one put
// back already by the names it claimed, one still to come by its layout.
// Null when there is none.
bool sharer(const std::string &stem, const std::string &self, std::string &other)
{
	bool found = false;
	candidates(stem, self, [&](noted &n) {
		other = n.path();
		return found = n.done ? claimed.count({stem, other}) != 0 : writes(n, stem);
	});
	return found;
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
	// The original, in pixel_buffer. The file is rebuilt there, in place,
	// once every bitmap has been read and checked.
	unsigned char *data()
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
	std::string base, shown;  // its file name in output_dir, less the extension; the path of the bitmap in use, as shown
	int w = 0, h = 0;
	size_t at = 0, bytes = 0;          // where its pixels start, and how many of them the file holds
	std::vector<derived_entry> found;  // every file of its bitmap's names, open until read
	std::vector<const image_format *> found_as;  // the format each is named as
	bool edited = false;               // one of them is not what qzt2bmp writes: the one in data
	bool stand = false;                // ... an 8-bit one whose indexes are taken as they stand
	std::vector<unsigned char> data;   // the edited bitmap's file, decoded a row at a time
	const image_format *format = nullptr;  // its format
	image_info img;                    // its info and colour table
	unmapped bad;                      // its pixels of colours the palette lacks
	slot() = default;
	slot(const slot &) = delete;
	~slot()
	{
		for (derived_entry &e : found)
			if (e.f)
				fclose(e.f);
	}
};

// The bitmap file being looked at; kept from one to the next, so that a run
// of thousands does not ask the system for memory thousands of times.
std::vector<unsigned char> file;

// Whether file, a bitmap of format f, decodes to exactly the pixels qzt2bmp
// writes for s from the original's bytes at data, and an indexed one to the
// same indexes with the same colour at every index they use.
bool same_pixels(const slot &s, const image_format &f, bool texture, const unsigned char *data)
{
	size_t w = size_t(s.w);
	std::string why;
	image_info info;
	if (f.header(file.data(), file.size(), info, why) != image_ok || info.width != s.w || info.height != s.h ||
	    info.indexed != texture)
		return false;
	bool same = true;
	unsigned char want[3];
	image_error e = f.rows(file.data(), file.size(), info, why, [&](size_t y, const unsigned char *px) {
		for (size_t x = 0; x < w && same; x++) {
			size_t i = y * w + x;
			if (texture) {
				unsigned char n = i < s.bytes ? data[i] : 0;
				colour15_bgr(colour15(palette_buffer + 2 * n), want);
				const unsigned char *c = info.table[px[x]];
				same = px[x] == n && c[0] == want[2] && c[1] == want[1] && c[2] == want[0];
			} else {
				unsigned char z[2] = {0, 0};
				colour15_bgr(colour15(2 * i + 1 < s.bytes ? data + 2 * i : z), want);
				same = px[3 * x] == want[2] && px[3 * x + 1] == want[1] && px[3 * x + 2] == want[0];
			}
		}
	});
	return e == image_ok && same;
}

// Whether file holds the bitmap qzt2bmp writes for s in format f from the
// original's bytes: the writers themselves say, into a sink that compares;
// for a format whose bytes vary with its compressor, its pixels do.
bool untouched(const slot &s, const image_format &f, bool texture, original &orig)
{
	uint64_t n = f.size(size_t(s.w), size_t(s.h), texture);
	if (n && file.size() != n)
		return false;
	const unsigned char *data = orig.data() + s.at;
	image_width = s.w;
	image_height = s.h;
	sink k;
	sink_compare(k, file.data(), file.size());
	f.put(k, texture, data, s.bytes);
	return sink_same(k) || (f.same_by_pixels && same_pixels(s, f, texture, data));
}

// The formats bitmaps are taken back in.
const size_t read_formats = 1;

// Finds the candidates of s: every file in output_dir named as its bitmap
// in any format, in any case. Absent, the image keeps its bytes.
void gather(slot &s)
{
	for (size_t k = 0; k < read_formats; k++) {
		const image_format *f = image_formats[k];
		for (derived_entry &e : open_variants(output_dir, s.base + f->ext)) {
			s.found.push_back(std::move(e));
			s.found_as.push_back(f);
		}
	}
}

// Reads the bitmap open in f, shown as shown, into file (f is closed). False
// after a line when it cannot be read or is far larger than any bitmap of
// w x h pixels.
bool read_candidate(FILE *f, const std::string &shown, int w, int h)
{
	size_t len = 0;
	bool ok = file_length(f, len);
	// No bitmap of these dimensions, of any kind, takes more than this: the
	// file is never read whole on the word of its length alone.
	uint64_t most = 8 * (uint64_t(w) + 8) * (uint64_t(h) + 1) + (1 << 20);
	if (ok && len > most) {
		fclose(f);
		say("bitmap read error![%s]: %s bytes, more than any %d x %d bitmap takes\n", shown.c_str(),
		    std::to_string(len).c_str(), w, h);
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
	if (!ok)
		say("bitmap read error![%s]: cannot be read\n", shown.c_str());
	return ok;
}

// Decodes the edited bitmap in file into s.img. False after the line that
// says what is wrong with it.
bool decode_candidate(slot &s, const image_format &f, const std::string &path)
{
	// Another bitmap than the one written for this image, under a name
	// another original of the run writes too: which of them it stands for
	// cannot be told.
	std::string other;
	if (sharer(s.base, path, other)) {
		say("bitmap written twice![%s]: %s has a bitmap of this name too; convert and put back each alone\n",
		    s.shown.c_str(), other.c_str());
		return false;
	}
	std::string why;
	image_info info;
	image_error e = f.header(file.data(), file.size(), info, why);
	if (e == image_ok && (info.width != s.w || info.height != s.h)) {
		say("bitmap size error![%s]: %d x %d, expected %d x %d\n", s.shown.c_str(), info.width, info.height, s.w,
		    s.h);
		return false;
	}
	// Pixels that can still fail are checked now, so that one run names
	// all that is wrong.
	s.img = info;
	if (e == image_ok && !info.vouched)
		e = f.rows(file.data(), file.size(), s.img, why, [](size_t, const unsigned char *) {});
	if (e != image_ok) {
		say(e == image_unsupported ? "bitmap kind not read![%s]: %s\n" : "bitmap read error![%s]: %s\n",
		    s.shown.c_str(), why.c_str());
		return false;
	}
	s.format = &f;
	s.data.swap(file);
	return s.edited = true;
}

// Calls f(i, n, px, rgb) for each row of the edited bitmap of s that the
// file holds pixels of, in the order the bitmap stores them: i the index of
// its first pixel, n how many of its pixels the file holds (w, or fewer on
// the last), px its indexes (for direct kinds, its colours again), rgb its
// colours.
template <typename F>
void each_row(slot &s, F f)
{
	static std::vector<unsigned char> rgb;
	size_t w = size_t(s.w);
	rgb.resize(3 * w);
	std::string why;
	s.format->rows(s.data.data(), s.data.size(), s.img, why, [&](size_t y, const unsigned char *px) {
		size_t i = y * w;
		if (i >= s.bytes)
			return;
		size_t n = s.bytes - i < w ? s.bytes - i : w;
		if (!s.img.indexed) {
			f(i, n, px, px);
			return;
		}
		for (size_t x = 0; x < n; x++)
			memcpy(&rgb[3 * x], s.img.table[px[x]], 3);
		f(i, n, px, rgb.data());
	});
}

// Reads every candidate of s. One byte for byte as qzt2bmp writes it is set
// aside; one edited is decoded into s.img; two edited are refused, since
// which one the user means cannot be told. texture: an 8-bit image with
// palette_buffer as its palette, else a background's. False after a line
// for each candidate at fault; a file there that cannot be opened is not
// taken for one left out.
bool read_bitmaps(slot &s, bool texture, original &orig, const std::string &path)
{
	bool ok = true;
	for (size_t k = 0; k < s.found.size(); k++) {
		derived_entry &e = s.found[k];
		const image_format &format = *s.found_as[k];
		FILE *f = e.f;
		e.f = nullptr;
		if (!f) {
			say("bitmap read error![%s]: cannot be opened\n", e.shown.c_str());
			ok = false;
		} else if (!read_candidate(f, e.shown, s.w, s.h)) {
			ok = false;
		} else if (untouched(s, format, texture, orig)) {
		} else if (!s.shown.empty()) {
			say("bitmap edited twice![%s]: %s is edited too; keep one of them\n", e.shown.c_str(),
			    s.shown.c_str());
			ok = false;
		} else {
			s.shown = e.shown;
			ok = decode_candidate(s, format, path) && ok;
		}
	}
	return ok;
}

void put15(unsigned char *p, unsigned v)
{
	p[0] = (unsigned char)(v >> 8);
	p[1] = (unsigned char)v;
}

// Says which pixels of s have colours the palette does not hold, if any,
// with why (a clause that follows); true when none has.
bool tell(const slot &s, const unmapped &bad, const std::string &why = "")
{
	if (bad.count) {
		char colour[8];
		snprintf(colour, sizeof colour, "#%06X", bad.rgb & 0xFFFFFF);
		say("colour not in palette![%s]: %s pixel%s, the first at %d,%d: %s%s\n", s.shown.c_str(),
		    std::to_string(bad.count).c_str(), bad.count == 1 ? "" : "s", bad.x, bad.y, colour, why.c_str());
	}
	return !bad.count;
}

// The colour table of an 8-bit s is the palette on every index its pixels
// use that the palette holds: its indexes mean what they show.
bool table_fits(slot &s, const palette_map &m)
{
	bool used[256] = {};
	each_row(s, [&](size_t, size_t n, const unsigned char *px, const unsigned char *) {
		for (size_t x = 0; x < n; x++)
			used[px[x]] = true;
	});
	for (unsigned n = 0; n < 256 && n < m.held; n++)
		if (used[n] && to_colour15(s.img.table[n]) != entry15(m.palette, n))
			return false;
	return true;
}

// Copies n bytes from src over dst where they differ, noting whether any did.
void put(unsigned char *dst, const unsigned char *src, size_t n, bool &changed)
{
	if (memcmp(dst, src, n)) {
		memcpy(dst, src, n);
		changed = true;
	}
}

// Puts the indexes of an 8-bit s, taken as they stand, into the texture at
// px. They may not point past the entries a short palette file holds, but
// where the original's do: those pixels are counted in s.bad.
void put_indexes(slot &s, unsigned char *px, const palette_map &map, bool &changed)
{
	each_row(s, [&](size_t i, size_t n, const unsigned char *idx, const unsigned char *rgb) {
		for (size_t x = 0; x < n; x++)
			if (idx[x] >= map.held && idx[x] != px[s.at + i + x])
				s.bad.add(i + x, size_t(s.w), rgb + 3 * x);
		put(px + s.at + i, idx, n, changed);
	});
}

// Maps the pixels of s by colour into the texture at px, each row in place
// of the one it replaces; colours the palette lacks leave their pixels as
// they were, counted in s.bad and fresh.
void put_colours(slot &s, unsigned char *px, palette_map &map, fresh_colours *fresh, bool &changed)
{
	static std::vector<unsigned char> was;
	was.resize(size_t(s.w));
	each_row(s, [&](size_t i, size_t n, const unsigned char *, const unsigned char *rgb) {
		unsigned char *row = px + s.at + i;
		memcpy(was.data(), row, n);
		unmapped bad;
		map_colours(rgb, n, n, row, map, row, bad, fresh);
		if (bad.count)
			s.bad.add_from(bad, i, size_t(s.w));
		changed = changed || memcmp(was.data(), row, n) != 0;
	});
}

void mark(bool used[256], const unsigned char *p, size_t n)
{
	for (size_t i = 0; i < n; i++)
		used[p[i]] = true;
}

// Marks the indexes that the textures of the folder which borrow the
// palette of name (their "_A00" companion) use: every byte of each, as this
// run left it. One that cannot be read, or a folder that cannot be listed,
// leaves no entry free.
void mark_borrowers(const std::string &source_dir, const std::string &name, bool used[256])
{
	std::string dir = companion_dir(source_dir);
	std::unique_ptr<walk, void (*)(walk *)> w(walk_open(dir + "*"), walk_close);
	bool ok = w != nullptr;
	std::string e;
	bool is_dir;
	while (ok && walk_next(w.get(), e, is_dir)) {
		std::string up = upper(e);
		if (is_dir || up == name || kind_of(up) != kind_texture || companion_of(up) != name)
			continue;
		FILE *f = open_input(rewritten.count(dir + e) ? output_dir + e : dir + e);
		ok = f != nullptr;
		unsigned char buf[1 << 14];
		for (size_t n; ok && (n = fread(buf, 1, sizeof buf, f)) > 0;)
			mark(used, buf, n);
		if (f) {
			ok = ok && !ferror(f);
			fclose(f);
		}
	}
	if (!ok)
		memset(used, 1, 256);
}

// The entries of a texture's own palette that no pixel uses, lowest first:
// not the file's other images (those past the 36th too), not its edited
// images as put back (px, in which pixels of colours the palette lacks are
// yet as they were), not the textures that borrow its palette.
std::vector<unsigned> free_entries(const std::string &source_dir, const std::string &name, const texture_layout &t,
                                   std::vector<slot> &slots, const unsigned char *px, size_t size,
                                   const palette_map &map)
{
	bool used[256] = {};
	size_t at = t.offset;
	for (slot &s : slots) {
		if (!s.edited || !s.bytes)
			continue;
		mark(used, px + at, s.at - at);
		at = s.at + s.bytes;
		if (s.stand || !s.bad.count) {
			mark(used, px + s.at, s.bytes);
			continue;
		}
		each_row(s, [&](size_t i, size_t n, const unsigned char *, const unsigned char *rgb) {
			for (size_t x = 0; x < n; x++)
				if (mapped_at(rgb, x, px + s.at + i, map))
					used[px[s.at + i + x]] = true;
		});
	}
	mark(used, px + at, size - at);
	mark_borrowers(source_dir, name, used);
	std::vector<unsigned> free;
	for (unsigned n = 0; n < map.held && n < 256; n++)
		if (!used[n])
			free.push_back(n);
	return free;
}

// A background is one image of its whole width and 224 rows.
bool rebuild_background(const std::string &stem, original &orig, bool &changed)
{
	size_t size = orig.size;
	slot s;
	s.base = stem;
	claim(stem, orig.path);
	size_t w = background_width(size);
	s.w = w > INT_MAX ? INT_MAX : int(w);
	s.h = int(bg_rows);
	s.bytes = size;  // what the writer is given; every pixel of the bitmap is in it
	gather(s);
	if (s.found.empty())
		return true;
	if (!read_bitmaps(s, false, orig, orig.path))
		return false;
	if (!s.edited)
		return true;
	unsigned char *px = orig.data();
	each_row(s, [&](size_t i, size_t n, const unsigned char *, const unsigned char *rgb) {
		for (unsigned char *d = px + 2 * i, *end = d + 2 * n; d < end; d += 2, rgb += 3) {
			unsigned v = to_colour15(rgb) | (colour15(d) & 0x8000);
			if (v != colour15(d)) {
				put15(d, v);
				changed = true;
			}
		}
	});
	return true;
}

// The palette that a texture borrowing the companion's reads: the one the
// game gets. A companion this run gave new entries is read as it is now,
// wherever it was read from; the entries it changed are none its borrowers
// use, so their bitmaps mean what they did.
void borrowed_palette(const texture_layout &t)
{
	if (t.companion.empty())
		return;
	auto it = repaints.find(t.companion);
	if (it != repaints.end() && palette_held == it->second.was.size() &&
	    memcmp(palette_buffer, it->second.was.data(), palette_held) == 0)
		memcpy(palette_buffer, it->second.now.data(), palette_held);
}

bool rebuild_texture(const std::string &source_dir, const std::string &name, const std::string &stem,
                     original &orig, bool &changed)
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
	borrowed_palette(t);
	std::string palette_from = t.embedded ? "" : palette_shown;
	std::vector<planned_image> plan = plan_texture(t, stem, size);
	std::vector<slot> slots(plan.size());
	bool ok = true, any = false;
	for (size_t k = 0; k < slots.size(); k++) {
		slot &s = slots[k];
		const planned_image &p = plan[k];
		s.w = p.w;
		s.h = p.h;
		s.base = p.base;
		claim(p.base, orig.path);
		s.at = p.at;
		s.bytes = p.bytes;
		gather(s);
		any = any || !s.found.empty();
	}
	tell_too_many(t, name);
	if (!any)
		return ok;
	// Every bitmap is read and checked, so that one run names all that is
	// wrong with the file.
	any = false;
	for (slot &s : slots) {
		ok = read_bitmaps(s, true, orig, orig.path) && ok;
		any = any || s.edited;
	}
	if (!any || !ok)
		return ok;
	// From here the file is rebuilt in place; should it fail, nothing is
	// written and the original is read afresh by whatever comes next.
	unsigned char *px = orig.data();

	// Each edited image comes back as it looks. An 8-bit bitmap whose table
	// is the palette wherever its pixels look gives its indexes as they
	// stand; any other is mapped by colour, and entries no pixel uses never
	// count, however an editor padded or reordered the table.
	unsigned char palette[palette_bytes];
	memcpy(palette, palette_buffer, palette_bytes);
	palette_map map{palette, unsigned(palette_held / 2), {}};
	fresh_colours fresh;
	for (slot &s : slots) {
		if (!s.edited || !s.bytes)
			continue;
		s.stand = s.img.indexed && table_fits(s, map);
		if (s.stand)
			put_indexes(s, px, map, changed);
		else
			put_colours(s, px, map, &fresh, changed);
	}

	// Colours the palette lacks take the lowest entries no pixel uses, when
	// the palette is the texture's own; one that lives elsewhere is shared
	// with files this run does not see, and takes none.
	std::vector<unsigned> free, added;
	if (!fresh.list.empty() && t.embedded)
		free = free_entries(source_dir, name, t, slots, px, size, map);
	if (!fresh.list.empty() && t.embedded && free.size() >= fresh.list.size()) {
		for (size_t k = 0; k < fresh.list.size(); k++) {
			unsigned n = free[k];
			put15(palette + 2 * n, fresh.list[k] | (colour15(palette + 2 * n) & 0x8000));
			added.push_back(n);
		}
		map.lowest.clear();  // made for the old palette
		for (slot &s : slots) {
			if (s.bad.count && !s.stand) {
				s.bad = unmapped();
				put_colours(s, px, map, nullptr, changed);
			}
		}
	}
	std::string why;
	if (!fresh.list.empty() && !t.embedded)
		why = "; the palette comes from " + palette_from;
	else if (added.empty() && !fresh.list.empty())
		why = "; " + std::to_string(fresh.list.size()) + " colour" + (fresh.list.size() == 1 ? "" : "s") +
		      " new, " + std::to_string(free.size()) + " entr" + (free.size() == 1 ? "y" : "ies") + " free";
	for (slot &s : slots)
		ok = tell(s, s.bad, s.stand ? "" : why) && ok;
	if (!ok)
		return false;
	if (!added.empty()) {
		size_t n = t.offset;
		repaints[name] = {{px, px + n}, {palette, palette + n}};
		put(px, palette, n, changed);
		std::string list;
		for (unsigned k : added)
			list += (list.empty() ? "" : ", ") + std::to_string(k);
		say("palette entries added![%s]: %s colour%s at index%s %s\n", orig.path.c_str(),
		    std::to_string(added.size()).c_str(), added.size() == 1 ? "" : "s", added.size() == 1 ? "" : "es",
		    list.c_str());
	}
	return true;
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
	if (contested_run()) {
		auto r = noted_as(stem);
		for (auto it = r.first; it != r.second; ++it)
			it->done = it->done || it->at(orig.path);
	}
	bool ok, changed = false;
	switch (kind_of(name)) {
	case kind_background:
		ok = rebuild_background(stem, orig, changed);
		break;
	case kind_texture:
		ok = rebuild_texture(source_dir, name, stem, orig, changed);
		break;
	default:
		refuse_kind();
		return rebuilt_unchanged;
	}
	if (!ok)
		return rebuilt_failed;
	if (!changed) {
		check_older(disk_name, orig);
		return rebuilt_unchanged;
	}
	sink s;
	sink_open(s, disk_name, "file create error![%s]\n");
	sink_bytes(s, orig.data(), orig.size);
	sink_close(s, "file written twice![%s]\n");
	rewritten.insert(orig.path);
	return rebuilt_written;
}

}  // namespace

void begin_rebuild()
{
	originals.clear(), blocks.clear(), claimed.clear(), repaints.clear(), rewritten.clear();
	kept_dir = nullptr;
	block_at = nullptr, block_left = 0, sorted = true, contests = -1;
}

void note_original(const std::string &name, const std::string &path)
{
	// The folder as the last one noted, most often: kept once.
	std::string dir = source_dir_of(path);
	if (!kept_dir || dir != kept_dir)
		kept_dir = keep(dir);
	const char *stem = keep(stem_of(upper(name)));
	originals.push_back({stem, kept_dir, keep(path.substr(dir.size())), originals.size(), false, -1});
	sorted = false;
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
