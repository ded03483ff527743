#include "entries.h"

#include <cstring>

#include "../game/entries.h"


void note_repaint(rebuild_run &r, const std::string &name, const unsigned char *was, const unsigned char *now,
                  size_t n)
{
	r.repaints[name] = {{was, was + n}, {now, now + n}};
}

std::vector<unsigned> free_entries(rebuild_run &r, const std::string &source_dir, const std::string &name,
                                   const texture_layout &t, std::vector<slot> &slots, const unsigned char *px,
                                   size_t size, const palette_map &map)
{
	bool used[256] = {};
	size_t at = t.offset;
	for (slot &s : slots) {
		const planned_image &p = s.image;
		if (!s.edited || !p.bytes)
			continue;
		mark_used(used, px + at, p.at - at);
		at = p.at + p.bytes;
		if (s.stand || !s.bad.count) {
			mark_used(used, px + p.at, p.bytes);
			continue;
		}
		each_row(r, s, [&](size_t i, size_t n, const unsigned char *, const unsigned char *rgb) {
			for (size_t x = 0; x < n; x++)
				if (mapped_at(rgb, x, px + p.at + i, map))
					used[px[p.at + i + x]] = true;
		});
	}
	mark_used(used, px + at, size - at);
	mark_borrowers(*r.c.sys, source_dir, name, used, [&](const std::string &dir, const std::string &file) {
		return r.originals.rewritten_by_run(dir + file) ? r.here() + file : dir + file;
	});
	// An entry a palette file changes is that file's edit, not room.
	if (map.was)
		mark_changed(used, map.was, map.palette);
	return free_of(used, map.held);
}

bool borrowed_palette(rebuild_run &r, texture_layout &t, const std::string &name, palette_change &pc)
{
	if (t.source != &companion_palette)
		return false;
	auto it = r.repaints.find(palette_file(*t.source, name));
	if (it == r.repaints.end() || t.held != it->second.was.size() ||
	    (memcmp(t.palette, it->second.was.data(), t.held) != 0 &&
	     memcmp(t.palette, it->second.now.data(), t.held) != 0))
		return false;
	memcpy(pc.before, t.palette, palette_bytes);
	memcpy(pc.before, it->second.was.data(), t.held);
	memcpy(t.palette, pc.before, palette_bytes);
	memcpy(r.c.last_palette, t.palette, palette_bytes);
	memcpy(pc.after, pc.before, palette_bytes);
	memcpy(pc.after, it->second.now.data(), t.held);
	pc.on = true;
	return true;
}
