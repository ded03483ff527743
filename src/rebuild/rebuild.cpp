// Rebuilding one original from its bitmaps, in stages: the bitmaps found,
// read and checked (bitmaps.cpp); each put back (apply.cpp); new colours
// given free palette entries (entries.cpp); what could not be placed
// told; and the file written when it changed.
#include "rebuild.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../core/error.h"
#include "../core/sink.h"
#include "../game/naming.h"
#include "../core/digest.h"
#include "../run/layout.h"
#include "../run/record.h"
#include "../run/walk.h"
#include "../run/work.h"
#include "apply.h"
#include "bitmaps.h"
#include "entries.h"
#include "mapback.h"
#include "output.h"
#include "palettes.h"

namespace {

// One slot for each image of the plan, its candidates found; false when
// none of them has any.
bool gather_slots(rebuild_run &r, const file_plan &plan, const std::string &stem, const std::string &path,
                  std::vector<slot> &slots)
{
	slots = std::vector<slot>(plan.images.size());
	r.originals.laid_out(r.sub + stem, path, plan.images.size());
	bool any = false;
	for (size_t k = 0; k < slots.size(); k++) {
		slot &s = slots[k];
		s.image = plan.images[k];
		r.originals.claim(r.sub + s.image.base, path);
		gather(r, s);
		any = any || !s.found.empty();
	}
	return any;
}

// Every bitmap of the slots read and checked, so that one run names all
// that is wrong with the file: false after the lines. edited: some bitmap
// differs from what qzt2bmp wrote.
bool read_and_verify(rebuild_run &r, std::vector<slot> &slots, const unsigned char *palette, original &orig,
                     bool &edited)
{
	bool ok = true;
	edited = false;
	for (slot &s : slots) {
		ok = read_bitmaps(r, s, palette, orig) && ok;
		edited = edited || s.edited;
	}
	return ok;
}

// Whether the original at path is the one the work folder's record says
// its bitmaps were made of (or bmp2qzt wrote last): false after the line
// that says it is not. With no record of it, it is taken as it is.
bool as_converted(rebuild_run &r, original &orig)
{
	record_row was;
	if (!r.c.work.on || !r.c.work.before.original_row(orig.place, was))
		return true;
	if (was.length == orig.size && orig.digest() == was.digest)
		return true;
	say(r.c, line::original_changed, {orig.path});
	return false;
}

// A background is one image of its whole width and 224 rows.
bool rebuild_background(rebuild_run &r, const std::string &stem, original &orig, bool &changed)
{
	std::vector<slot> slots;
	bool edited;
	if (!gather_slots(r, plan_background(stem, orig.size), stem, orig.path, slots))
		return true;
	if (!as_converted(r, orig) || !read_and_verify(r, slots, nullptr, orig, edited))
		return false;
	if (edited)
		put_background(r, slots[0], orig.data(), changed);
	return true;
}

// What a texture's stages hand on to each other.
struct texture_job {
	std::string source_dir, disk_name, name, stem;
	texture_layout t;
	palette_change pc;
	std::vector<slot> slots;
	unsigned char palette[palette_bytes];  // the palette put back, new entries and all
	palette_map map;
	fresh_colours fresh;  // colours no entry holds, in the order met
	std::vector<unsigned> added;  // the entries they took
};

// The texture laid out and its palette files read: false when nothing can
// be put back (ok then says whether that is a failure).
bool lay_out(rebuild_run &r, texture_job &j, original &orig, bool &ok)
{
	// The layout needs no more of the file than its palette.
	unsigned char head[palette_bytes];
	size_t head_len = orig.size < palette_bytes ? orig.size : palette_bytes;
	if (orig.f && head_len && fread(head, 1, head_len, orig.f) != head_len)
		fail_run(line::file_read_error, orig.path);
	ok = true;
	if (!lay_out_texture(r.c, j.source_dir, j.name, orig.f ? head : orig.bytes, orig.size, j.t)) {
		ok = !j.t.palette_missing;  // no images at all: nothing to put back
		return false;
	}
	// A palette file may change the palette: the bitmaps, written with the
	// palette before, are told untouched by it, then mapped to the new. A
	// companion the run puts back writes its palette itself.
	bool holder_in_run = j.t.source == &companion_palette &&
	                     r.originals.noted_at(r.sub + stem_of(palette_file(*j.t.source, j.name)), j.t.palette_path);
	ok = borrowed_palette(r, j.t, j.name, j.pc) || read_palette_files(r, j.t, j.name, holder_in_run, j.pc);
	return ok;
}

// Each edited image comes back as it looks. An 8-bit bitmap whose table
// is the palette wherever its pixels look gives its indexes (a pixel
// whose own index holds the same entry keeps it); any other is mapped by
// colour, and entries no pixel uses never count, however an editor
// padded or reordered the table.
void map_images(rebuild_run &r, texture_job &j, unsigned char *px, bool &changed)
{
	memcpy(j.palette, j.pc.on ? j.pc.after : j.t.palette, palette_bytes);
	j.map = palette_map{j.palette, unsigned(j.t.held / 2), {}, j.pc.on ? j.pc.before : nullptr};
	for (slot &s : j.slots) {
		if (!s.edited || !s.image.bytes)
			continue;
		s.stand = s.img.indexed && table_fits(r, s, j.map);
		if (s.stand)
			put_indexes(r, s, px, j.map, changed);
		else
			put_colours(r, s, px, j.map, &j.fresh, changed);
	}
}

// Colours the palette lacks take the lowest entries no pixel uses, when
// the palette is the texture's own; one that lives elsewhere is shared
// with files this run does not see, and takes none. The pixels of those
// colours are then mapped again. The entries free, for the refusal.
std::vector<unsigned> allocate_entries(rebuild_run &r, texture_job &j, unsigned char *px, size_t size, bool &changed)
{
	std::vector<unsigned> free;
	if (j.fresh.list.empty() || j.t.source->shared)
		return free;
	free = free_entries(r, j.source_dir, j.name, j.t, j.slots, px, size, j.map);
	// Without --nearest, all of them or none: a colour left out would be
	// refused anyway. With it, as many as fit; the rest go to the nearest.
	size_t take = free.size() >= j.fresh.list.size() ? j.fresh.list.size() : r.c.opts.nearest ? free.size() : 0;
	if (!take)
		return free;
	for (size_t k = 0; k < take; k++) {
		unsigned n = free[k];
		put_colour15(j.palette + 2 * n, keep_bit15(j.fresh.list[k], colour15(j.palette + 2 * n)));
		j.added.push_back(n);
	}
	j.map.lowest.clear();  // made for the old palette
	for (slot &s : j.slots) {
		if (s.bad.count && !s.stand) {
			s.bad = unmapped();
			put_colours(r, s, px, j.map, nullptr, changed);
		}
	}
	return free;
}

// With --nearest, each colour the palette still lacks goes to the nearest
// colour it holds, with a line for each image that moved.
void put_at_nearest(rebuild_run &r, texture_job &j, unsigned char *px, bool &changed)
{
	if (!r.c.opts.nearest)
		return;
	for (slot &s : j.slots) {
		if (!s.bad.count || s.stand)
			continue;
		s.bad = unmapped();
		nearest_moves moved;
		put_nearest(r, s, px, j.map, moved, changed);
		if (!moved.pixels)
			continue;
		char far[16];
		snprintf(far, sizeof far, "%.1f", sqrt(double(moved.farthest2)));
		size_t colours = moved.colours.list.size();
		say(r.c, line::put_at_nearest,
		    {s.shown, std::to_string(moved.pixels), moved.pixels == 1 ? "" : "s", std::to_string(colours),
		     colours == 1 ? "" : "s", far});
	}
}

// Tells each image's pixels that could not be placed, with why: false when
// there are any.
bool report_unplaced(rebuild_run &r, const texture_job &j, size_t free)
{
	std::string why;
	size_t fresh = j.fresh.list.size();
	std::string colours = std::to_string(fresh) + " colour" + (fresh == 1 ? "" : "s");
	if (fresh && j.t.source->shared)
		why = "; the palette comes from " + j.t.palette_path + ", which lacks " + colours +
		      ": put back with --nearest, remap the image to that palette in the editor, or recolour the palette file";
	else if (j.added.empty() && fresh)
		why = "; " + colours + " new, " + std::to_string(free) + " entr" + (free == 1 ? "y" : "ies") +
		      " free: put back with --nearest, or remap the image to fewer colours in the editor";
	bool ok = true;
	for (const slot &s : j.slots)
		ok = tell(r, s, s.bad, s.stand ? "" : why) && ok;
	return ok;
}

// The texture's own palette, new entries and palette file changes, into
// its first bytes, and the line that names the entries added.
void store_palette(rebuild_run &r, texture_job &j, unsigned char *px, bool &changed)
{
	bool own = j.pc.on && j.t.embedded();
	if (!j.added.empty() || own) {
		note_repaint(r, j.name, px, j.palette, j.t.offset);
		put(px, j.palette, j.t.offset, changed);
	}
	if (j.added.empty())
		return;
	std::string list;
	for (unsigned k : j.added)
		list += (list.empty() ? "" : ", ") + std::to_string(k);
	size_t n = j.added.size();
	say(r.c, line::entries_added,
	    {r.here() + j.disk_name, std::to_string(n), n == 1 ? "" : "s", n == 1 ? "" : "es", list});
}

bool rebuild_texture(rebuild_run &r, const std::string &source_dir, const std::string &disk_name, original &orig,
                     bool &changed)
{
	texture_job j;
	j.source_dir = source_dir;
	j.disk_name = disk_name;
	j.name = upper(disk_name);
	const std::string &name = j.name;
	j.stem = stem_of(name);
	bool ok;
	if (!lay_out(r, j, orig, ok))
		return ok;
	bool own = j.pc.on && j.t.embedded();  // the texture holds the changed palette
	file_plan plan = plan_of(j.t, j.stem, orig.size);
	bool any = gather_slots(r, plan, j.stem, orig.path, j.slots);
	tell_too_many(r.c, plan, name);
	bool edited;
	if (!any && !own)
		return true;
	if (!as_converted(r, orig) || !read_and_verify(r, j.slots, j.t.palette, orig, edited))
		return false;
	if (!edited && !own)
		return true;
	// From here the file is rebuilt in place; should it fail, nothing is
	// written and the original is read afresh by whatever comes next.
	unsigned char *px = orig.data();
	map_images(r, j, px, changed);
	std::vector<unsigned> free = allocate_entries(r, j, px, orig.size, changed);
	put_at_nearest(r, j, px, changed);
	if (!report_unplaced(r, j, free.size()))
		return false;
	store_palette(r, j, px, changed);
	return true;
}

// When the folder holds a file of this name, from an earlier run, that
// differs from the original: true when the work folder's record says
// bmp2qzt wrote it and nobody changed it since, so that it is stale now
// that the bitmaps show the original again; else it is kept, and said so.
bool check_older(rebuild_run &r, const std::string &name, original &orig)
{
	const std::string out = r.here();
	FILE *f = open_input(*r.c.sys, out + name);
	if (!f)
		return false;
	size_t len = 0;
	bool known = file_length(f, len), same = known && len == orig.size;
	uint64_t older_digest = 0;
	try {
		std::vector<unsigned char> older(known ? len : 0);
		bool read = fread(older.data(), 1, older.size(), f) == older.size();
		same = same && read && (!len || memcmp(older.data(), orig.data(), len) == 0);
		older_digest = read ? digest_of(older.data(), older.size()) : 0;
	} catch (...) {
		fclose(f);
		throw;
	}
	fclose(f);
	if (same)
		return false;
	record_row wrote;
	if (r.c.work.on && r.c.work.before.file_row(orig.place, wrote) && wrote.kind == row_kind::rebuilt &&
	    wrote.digest == older_digest)
		return true;
	say(r.c, line::older_file_kept, {out + name});
	return false;
}

rebuilt rebuild(rebuild_run &r, const std::string &source_dir, const std::string &disk_name, original &orig)
{
	std::string name = upper(disk_name), stem = stem_of(name);
	const file_kind *kind = kind_of(name);
	if (!kind) {
		say(r.c, line::cannot_convert);
		return rebuilt_unchanged;
	}
	r.subs.insert(r.sub);
	r.originals.mark_put_back(r.sub + stem, orig.path);
	orig.place = record_path(r.sub + disk_name);
	bool changed = false;
	bool ok = kind->px == pixels::direct ? rebuild_background(r, stem, orig, changed)
	                                     : rebuild_texture(r, source_dir, disk_name, orig, changed);
	if (!ok)
		return rebuilt_failed;
	if (!changed && !check_older(r, disk_name, orig))
		return rebuilt_unchanged;
	write_output(r, source_dir, disk_name, orig.path, orig.data(), orig.size);
	r.originals.note_rewritten(orig.path);
	return rebuilt_written;
}

}  // namespace

rebuilt rebuild_file(rebuild_run &r, const std::string &source_dir, const std::string &sub, const std::string &name,
                     const std::string &path, FILE *f, size_t size)
{
	original orig(r.c, f, path, size);
	r.sub = sub;
	return rebuild(r, source_dir, name, orig);
}

rebuilt rebuild_held(rebuild_run &r, const std::string &source_dir, const std::string &name, unsigned char *data,
                     size_t size)
{
	original orig(r.c, nullptr, "", size);
	orig.bytes = data;
	r.sub.clear();
	return rebuild(r, source_dir, name, orig);
}
