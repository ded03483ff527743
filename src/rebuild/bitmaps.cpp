#include "bitmaps.h"

#include "../codec/bmp.h"
#include "../codec/png.h"
#include "../core/error.h"
#include "../core/sink.h"
#include "../game/colour.h"
#include "../game/colour_rows.h"
#include "../run/walk.h"
#include "../core/digest.h"
#include "../game/naming.h"
#include "../run/record.h"
#include "../run/work.h"

unsigned char *original::data()
{
	if (f) {
		FILE *g = f;
		f = nullptr;
		if (fseek(g, 0, SEEK_SET) != 0) {
			fclose(g);
			fail_run(line::file_read_error, path);
		}
		bytes = read_whole(c, g, path, size);
	}
	return bytes;
}

uint64_t original::digest()
{
	if (!digested)
		digest_value = digest_of(data(), size), digested = true;
	return digest_value;
}

namespace {

// Whether file, a bitmap of format f, decodes to exactly the pixels qzt2bmp
// writes for s from the original's bytes at data, and an indexed one to the
// same indexes with the same colour at every index they use. Each row is
// held whole against the original's: indexes as they are, colours as the
// writer expands them; an indexed bitmap whose table is the palette's in
// full needs no note of the indexes used.
bool same_pixels(rebuild_run &r, const slot &s, const image_format &f, const unsigned char *palette,
                 const unsigned char *data)
{
	const std::vector<unsigned char> &file = r.file;
	bool texture = palette != nullptr;
	size_t w = size_t(s.image.w);
	image_info info;
	if (!f.header(file.data(), file.size(), info) || info.width != s.image.w || info.height != s.image.h ||
	    info.indexed != texture)
		return false;
	bool whole_table = texture && info.table_size == 256;
	for (unsigned n = 0; n < 256 && whole_table; n++) {
		unsigned char rgb[3];
		colour15_rgb(colour15(palette + 2 * n), rgb);
		whole_table = memcmp(info.table[n], rgb, 3) == 0;
	}
	bool same = true, used[256] = {};
	result e = f.rows(file.data(), file.size(), info, [&](size_t y, const unsigned char *px) {
		if (!same)
			return;
		size_t i = y * w, n = texture ? s.image.bytes : s.image.bytes / 2;  // pixels the file holds
		size_t have = i < n ? (n - i < w ? n - i : w) : 0;
		if (texture) {
			same = (!have || memcmp(px, data + i, have) == 0) && all_zero(px + have, w - have);
			for (size_t x = 0; x < w && !whole_table; x++)
				used[px[x]] = true;
			return;
		}
		same = colour15_row_is(data + 2 * i, px, have, channel_order::rgb) && all_zero(px + 3 * have, 3 * (w - have));
	});
	for (unsigned n = 0; n < 256 && same && texture && !whole_table; n++) {
		unsigned char rgb[3];
		colour15_rgb(colour15(palette + 2 * n), rgb);
		same = !used[n] || memcmp(info.table[n], rgb, 3) == 0;
	}
	return e && same;
}

// Whether the file holds the bitmap qzt2bmp writes for s in format f from
// the original's bytes: the writers themselves say, into a sink that
// compares; else, or for a format whose bytes vary with its compressor,
// its pixels do (an editor's re-save with other headers; inflating is far
// quicker than deflating anew).
bool untouched(rebuild_run &r, const slot &s, const image_format &f, const unsigned char *palette, original &orig)
{
	const unsigned char *data = orig.data() + s.image.at;
	bool texture = palette != nullptr;
	size_t w = size_t(s.image.w), h = size_t(s.image.h);
	uint64_t n = f.size(w, h, texture);
	if (!f.same_by_pixels && (!n || r.file.size() == n)) {
		sink k;
		sink_compare(k, r.chunk, r.file.data(), r.file.size());
		f.put(k, image{texture, w, h, data, s.image.bytes, palette});
		if (sink_same(k))
			return true;
	}
	return same_pixels(r, s, f, palette, data);
}

// Reads the bitmap open in f, shown as shown, into the run's file buffer
// (f is closed). False after a line when it cannot be read or is far
// larger than any bitmap of w x h pixels.
bool read_candidate(rebuild_run &r, FILE *f, const std::string &shown, int w, int h)
{
	size_t len = 0;
	bool ok = file_length(f, len);
	// No bitmap of these dimensions, of any kind, takes more than this: the
	// file is never read whole on the word of its length alone.
	uint64_t most = 8 * (uint64_t(w) + 8) * (uint64_t(h) + 1) + (1 << 20);
	if (ok && len > most) {
		fclose(f);
		say(r.c, line::bitmap_read_error,
		    {shown, std::to_string(len) + " bytes, more than any " + std::to_string(w) + " x " + std::to_string(h) +
		                " bitmap takes"});
		return false;
	}
	if (ok) {
		try {
			r.file.resize(len);
		} catch (...) {
			fclose(f);
			throw;
		}
		ok = !len || fread(r.file.data(), 1, len, f) == len;
	}
	fclose(f);
	if (!ok)
		say(r.c, line::bitmap_read_error, {shown, "cannot be read"});
	return ok;
}

// Decodes the edited bitmap in the file buffer into s.img. False after the
// line that says what is wrong with it.
bool decode_candidate(rebuild_run &r, slot &s, const image_format &f, const std::string &path)
{
	// Another bitmap than the one written for this image, under a name
	// another original of the run writes too: which of them it stands for
	// cannot be told.
	std::string other;
	if (r.originals.sharer(*r.c.sys, r.c.cat, r.sub + s.image.base, path, other)) {
		say(r.c, line::bitmap_shared, {s.shown, other});
		return false;
	}
	image_info info;
	result e = f.header(r.file.data(), r.file.size(), info);
	if (e && (info.width != s.image.w || info.height != s.image.h)) {
		say(r.c, line::bitmap_size_error,
		    {s.shown, std::to_string(info.width), std::to_string(info.height), std::to_string(s.image.w),
		     std::to_string(s.image.h)});
		return false;
	}
	// Pixels that can still fail are checked now, so that one run names
	// all that is wrong.
	s.img = info;
	if (e && !info.vouched)
		e = f.rows(r.file.data(), r.file.size(), s.img, [](size_t, const unsigned char *) {});
	if (!e) {
		say(r.c, e.code == fault::unsupported ? line::bitmap_kind_not_read : line::bitmap_read_error, {s.shown, e.why});
		return false;
	}
	s.format = &f;
	s.data.swap(r.file);
	return s.edited = true;
}

}  // namespace

// Every file named as the bitmap of s in the folder dir.
static void gather_in(rebuild_run &r, slot &s, const std::string &dir)
{
	for (size_t k = 0; k < image_format_count; k++) {
		const image_format &f = image_formats[k];
		for (derived_entry &e : open_variants(*r.c.sys, dir, s.image.base + f.ext)) {
			s.found.push_back(std::move(e));
			s.found_as.push_back(&f);
		}
	}
}

void gather(rebuild_run &r, slot &s)
{
	gather_in(r, s, r.here());
	// A folder an earlier -r run wrote flat, before runs kept the tree:
	// where there is no record to say otherwise, the bitmap is looked for
	// there too.
	if (s.found.empty() && !r.sub.empty() && !r.c.work.before.present) {
		gather_in(r, s, r.c.out.dir);
		for (const derived_entry &e : s.found)
			r.claimed.add(upper(e.shown.substr(r.c.out.dir.size())));
	}
	r.found_any = r.found_any || !s.found.empty();
}

// Whether the work folder's record says the file qzt2bmp wrote at shown
// is as it wrote it, from the original as it is now: the digests answer
// without a look at the pixels. A bitmap as written from an original that
// bmp2qzt has since replaced (in place) shows what the file no longer
// holds: it is looked at. The look is noted, with the file's stamp taken
// before it was read.
static bool as_recorded(rebuild_run &r, const std::string &shown, const file_look &stamp, original &orig)
{
	const std::string &dir = r.c.out.dir;
	const record_index &idx = r.c.work.before;
	record_row row;
	uint64_t source;
	size_t k;
	if (!r.c.work.on || shown.compare(0, dir.size(), dir) != 0)
		return false;
	std::string rel = record_path(shown.substr(dir.size()));
	if (!idx.file_row(rel, row, &k))
		return false;
	bool same = digest_of(r.file.data(), r.file.size()) == row.digest;
	note_look(r.c, shown.substr(dir.size()), stamp, same, row, k);
	return same && (!digest_from_text(row.source, source) || source == orig.digest());
}

bool read_bitmaps(rebuild_run &r, slot &s, const unsigned char *palette, original &orig)
{
	bool ok = true;
	for (size_t k = 0; k < s.found.size(); k++) {
		derived_entry &e = s.found[k];
		const image_format &format = *s.found_as[k];
		FILE *f = e.f;
		e.f = nullptr;
		if (!f) {
			say(r.c, line::bitmap_read_error, {e.shown, "cannot be opened"});
			ok = false;
			continue;
		}
		file_look stamp = r.c.work.on ? stamp_of(f) : file_look();  // the record's, when there is one
		if (!read_candidate(r, f, e.shown, s.image.w, s.image.h)) {
			ok = false;
		} else if (as_recorded(r, e.shown, stamp, orig) || untouched(r, s, format, palette, orig)) {
		} else if (!s.shown.empty()) {
			say(r.c, line::bitmap_edited_twice, {e.shown, s.shown});
			ok = false;
		} else {
			s.shown = e.shown;
			ok = decode_candidate(r, s, format, orig.path) && ok;
		}
	}
	return ok;
}
