// Rebuilding one original from its bitmaps (rebuild.h): each image's
// bitmap found and read (bitmaps.cpp), put back (apply.cpp), new colours
// given palette entries (entries.cpp), and the file written when it
// changed; the run's ledger (ledger.cpp) says which bitmap names are
// contested.
#include "rebuild.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "../batch/batch.h"
#include "../bitmap/sink.h"
#include "../catalogue/lookup.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "apply.h"
#include "bitmaps.h"
#include "entries.h"
#include "ledger.h"
#include "mapback.h"
#include "palettes.h"

namespace {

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

// Whether the run puts back the companion whose palette t borrows, read
// from palette_shown: then it writes the palette itself.
bool companion_in_run(const texture_layout &t)
{
	return !t.companion.empty() && noted_at(stem_of(t.companion), palette_shown);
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
	// A palette file may change the palette: the bitmaps, written with the
	// palette before, are told untouched by it, then mapped to the new.
	palette_change pc;
	if (!borrowed_palette(t, pc) && !read_palette_files(t, stem, companion_in_run(t), pc))
		return false;
	bool own = pc.on && t.embedded;  // the texture holds the changed palette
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
	if (!any && !own)
		return ok;
	// Every bitmap is read and checked, so that one run names all that is
	// wrong with the file.
	any = false;
	for (slot &s : slots) {
		ok = read_bitmaps(s, true, orig, orig.path) && ok;
		any = any || s.edited;
	}
	if (!ok || (!any && !own))
		return ok;
	// From here the file is rebuilt in place; should it fail, nothing is
	// written and the original is read afresh by whatever comes next.
	unsigned char *px = orig.data();

	// Each edited image comes back as it looks. An 8-bit bitmap whose table
	// is the palette wherever its pixels look gives its indexes as they
	// stand; any other is mapped by colour, and entries no pixel uses never
	// count, however an editor padded or reordered the table.
	unsigned char palette[palette_bytes];
	memcpy(palette, pc.on ? pc.after : palette_buffer, palette_bytes);
	palette_map map{palette, unsigned(palette_held / 2), {}, pc.on ? pc.before : nullptr};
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
	if (!added.empty() || own) {
		size_t n = t.offset;
		note_repaint(name, px, palette, n);
		put(px, palette, n, changed);
	}
	if (!added.empty()) {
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
	mark_put_back(stem, orig.path);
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
	note_rewritten(orig.path);
	return rebuilt_written;
}

}  // namespace

void begin_rebuild()
{
	clear_ledger();
	clear_repaints();
	forget_palette_changes();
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
