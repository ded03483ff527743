#include "rebuild.h"

#include <climits>
#include <cstring>
#include <vector>

#include "../batch/batch.h"
#include "../bitmap/bmp.h"
#include "../bitmap/sink.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "bmpfile.h"
#include "mapback.h"

namespace {

// One image as qzt2bmp writes it: its bitmap, its size, and where its pixels
// lie in the original.
struct slot {
	std::string bitmap, shown;  // its file name in output_dir, and its path as shown
	int w = 0, h = 0;
	size_t at = 0, bytes = 0;   // where its pixels start, and how many of them the file holds
	bool present = false;       // its bitmap is there and read
	bool as_written = false;    // ... and byte for byte what qzt2bmp writes: nothing to do
	bmp_image img;
};

// The bitmap file being looked at; kept from one to the next, so that a run
// of thousands does not ask the system for memory thousands of times.
std::vector<unsigned char> file;

// Whether file holds exactly the bitmap qzt2bmp writes for s from the
// bytes at data: the writers themselves say, into a sink that compares.
bool untouched(const slot &s, bool texture, const unsigned char *data)
{
	size_t w = size_t(s.w), h = size_t(s.h);
	if (file.size() != (texture ? indexed_bmp_size(w, h) : direct_bmp_size(w, h)))
		return false;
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

// Reads the bitmap of s when it is there (absent, the image keeps its
// bytes) and decodes it unless it is untouched. texture: an 8-bit image
// with palette_buffer as its palette, else a background's. False after the
// line that says what is wrong with the bitmap.
bool read_bitmap(slot &s, bool texture, const unsigned char *data)
{
	FILE *f = open_derived(output_dir, s.bitmap, s.shown);
	if (!f)
		return true;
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
		file.resize(len);
		ok = !len || fread(file.data(), 1, len, f) == len;
	}
	fclose(f);
	if (!ok) {
		say("bitmap read error![%s]: cannot be read\n", s.shown.c_str());
		return false;
	}
	if (untouched(s, texture, data)) {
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

// The colour table is the palette, as far as the table goes.
bool table_is(const bmp_image &img, const unsigned char *palette)
{
	for (int n = 0; n < img.info.table_size; n++)
		if (to_colour15(img.table[n]) != entry15(palette, unsigned(n)))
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

// A background is one image of its whole width and 224 rows.
bool rebuild_background(const std::string &stem, const unsigned char *orig, size_t size,
                        std::vector<unsigned char> &out)
{
	slot s;
	s.bitmap = bitmap_name(stem, -1);
	size_t w = background_width(size);
	s.w = w > INT_MAX ? INT_MAX : int(w);
	s.h = int(bg_rows);
	s.bytes = size;
	if (!read_bitmap(s, false, orig))
		return false;
	if (!s.present || s.as_written)
		return true;
	bmp_colours(s.img);  // a background may come back as an indexed bitmap too
	const unsigned char *rgb = s.img.rgb.data();
	unsigned char *dst = w ? edit(out, orig, size) : nullptr;
	for (size_t i = 0; i < w * bg_rows; i++, rgb += 3)
		put15(dst + 2 * i, to_colour15(rgb) | (colour15(orig + 2 * i) & 0x8000));
	return true;
}

bool rebuild_texture(const std::string &source_dir, const std::string &name, const std::string &stem,
                     const unsigned char *orig, size_t size, std::vector<unsigned char> &out)
{
	texture_layout t;
	if (!layout_texture(source_dir, name, orig, size, t))
		return !t.palette_missing;  // no images at all: nothing to put back
	int count = t.sizes.count;
	std::vector<slot> slots(size_t(count < int(max_sizes) ? count : int(max_sizes)));
	size_t at = t.offset;
	bool ok = true;
	for (size_t k = 0; k < slots.size(); k++) {
		slot &s = slots[k];
		s.w = t.sizes.width[k];
		s.h = t.sizes.height[k];
		s.bitmap = bitmap_name(stem, count == 1 ? -1 : int(k));
		s.at = at;
		s.bytes = size_t(s.w) * size_t(s.h) < size - at ? size_t(s.w) * size_t(s.h) : size - at;
		at += s.bytes;
		ok = read_bitmap(s, true, orig + s.at) && ok;  // every bitmap, so that all that is wrong is told at once
	}
	if (count > int(max_sizes)) {
		say("too many images!<%s>\n", name.c_str());
		fflush(stdout);
	}
	if (!ok)
		return false;

	// The palette the indexes mean. An embedded one changes with the colour
	// table of the 8-bit bitmaps, which must then all carry the same.
	unsigned char palette[palette_bytes];
	memcpy(palette, palette_buffer, palette_bytes);
	const slot *table = nullptr;
	for (const slot &s : slots) {
		if (!t.embedded || !s.present || s.img.info.bits != 8)
			continue;
		if (!table) {
			table = &s;
		} else if (!same_table(s.img, table->img)) {
			say("colour tables differ![%s]: not the table of %s\n", s.shown.c_str(), table->shown.c_str());
			ok = false;
		}
	}
	if (!ok)
		return false;
	if (table && !table->as_written) {
		for (int n = 0; n < table->img.info.table_size; n++)
			put15(palette + 2 * n, to_colour15(table->img.table[n]) | (colour15(palette + 2 * n) & 0x8000));
		if (t.offset && memcmp(palette, orig, t.offset))
			memcpy(edit(out, orig, size), palette, t.offset);  // as many palette bytes as the file has
	}

	palette_map map{palette, {}};
	for (slot &s : slots) {
		if (!s.present || s.as_written || !s.bytes)
			continue;
		// An 8-bit bitmap whose table is the palette gives its indexes as they
		// stand; any other is mapped by colour.
		if (s.img.info.bits == 8 && (table || (!t.embedded && table_is(s.img, palette)))) {
			if (memcmp(s.img.index.data(), orig + s.at, s.bytes))
				memcpy(edit(out, orig, size) + s.at, s.img.index.data(), s.bytes);
			continue;
		}
		bmp_colours(s.img);
		unmapped bad;
		std::vector<unsigned char> mapped(s.bytes);
		map_colours(s.img.rgb.data(), size_t(s.w), s.bytes, orig + s.at, map, mapped.data(), bad);
		if (bad.count) {
			char colour[8];
			snprintf(colour, sizeof colour, "#%06X", bad.rgb & 0xFFFFFF);
			say("colour not in palette![%s]: %s pixel%s, the first at %d,%d: %s\n", s.shown.c_str(),
			    std::to_string(bad.count).c_str(), bad.count == 1 ? "" : "s", bad.x, bad.y, colour);
			ok = false;
		} else if (memcmp(mapped.data(), orig + s.at, s.bytes)) {
			memcpy(edit(out, orig, size) + s.at, mapped.data(), s.bytes);
		}
	}
	return ok;
}

// Says so when the folder holds a file of this name, from an earlier run,
// that differs from the original: it is left as it is.
void check_older(const std::string &name, const unsigned char *orig, size_t size)
{
	FILE *f = open_input(output_dir + name);
	if (!f)
		return;
	size_t len = 0;
	bool same = file_length(f, len) && len == size;
	std::vector<unsigned char> older(same ? len : 0);
	same = same && fread(older.data(), 1, len, f) == len && (!len || memcmp(older.data(), orig, len) == 0);
	fclose(f);
	if (!same)
		say("older file kept![%s]\n", (output_dir + name).c_str());
}

}  // namespace

rebuilt rebuild_file(const std::string &source_dir, const std::string &disk_name, size_t size)
{
	std::string name = upper(disk_name), stem = stem_of(name);
	const unsigned char *orig = pixel_buffer;
	static std::vector<unsigned char> out;  // empty while nothing differs; kept from file to file
	out.clear();
	bool ok;
	switch (kind_of(name)) {
	case kind_background:
		ok = rebuild_background(stem, orig, size, out);
		break;
	case kind_texture:
		ok = rebuild_texture(source_dir, name, stem, orig, size, out);
		break;
	default:
		refuse_kind();
		return rebuilt_unchanged;
	}
	if (!ok)
		return rebuilt_failed;
	if (out.empty() || memcmp(out.data(), orig, size) == 0) {
		check_older(disk_name, orig, size);
		return rebuilt_unchanged;
	}
	sink s;
	sink_open(s, disk_name, "file create error![%s]\n");
	sink_bytes(s, out.data(), size);
	sink_close(s, "file written twice![%s]\n");
	return rebuilt_written;
}
