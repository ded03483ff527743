/*
 * Decides which palette entries new colours may take, and which palette a texture gets when it
 * borrows one this run changed. free_entries marks the indexes in use, by the file's own pixels,
 * by its borrowers on the disc and by a palette file's edits, and returns those left unmarked.
 * note_repaint keeps the old and new palette under the texture's name for borrowed_palette to
 * find, so a companion must be noted before its borrowers ask.
 */
#include "entries.h"

#include <cstring>
#include <memory>

#include "../game/kinds.h"
#include "../platform/platform.h"

namespace {

void mark(bool used[256], const unsigned char *p, size_t n)
{
	for (size_t i = 0; i < n; i++)
		used[p[i]] = true;
}

// Marks the indexes that the textures of the folder which borrow the
// palette of name (their "_A00" companion) use: every byte of each, as this
// run left it. One that cannot be read, or a folder that cannot be listed,
// leaves no entry free.
void mark_borrowers(rebuild_run &r, const std::string &source_dir, const std::string &name, bool used[256])
{
	fs &sys = *r.c.sys;
	std::string dir = companion_dir(source_dir);
	std::unique_ptr<walk, void (*)(walk *)> w(walk_open(sys, dir + "*"), walk_close);
	bool ok = w != nullptr;
	std::string e;
	bool is_dir;
	while (ok && walk_next(w.get(), e, is_dir)) {
		std::string up = upper(e);
		if (is_dir || up == name || !is_texture(kind_of(up)) || palette_file(unnamed_palette_source(up), up) != name)
			continue;
		FILE *f = open_input(sys, r.originals.rewritten_by_run(dir + e) ? r.here() + e : dir + e);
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

}  // namespace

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
		// Marks the bytes between edited images, so the slots must come in ascending file order.
		// With pixels from 100 and one edited image of 50 bytes at 300, this marks 100 to 299, and
		// the call after the loop marks from 350 on.
		mark(used, px + at, p.at - at);
		at = p.at + p.bytes;
		if (s.stand || !s.bad.count) {
			mark(used, px + p.at, p.bytes);
			continue;
		}
		// A pixel still waiting for a new colour holds its old index, which is not counted, so an
		// entry used by such pixels alone can be given away.
		each_row(r, s, [&](size_t i, size_t n, const unsigned char *, const unsigned char *rgb) {
			for (size_t x = 0; x < n; x++)
				if (mapped_at(rgb, x, px + p.at + i, map))
					used[px[p.at + i + x]] = true;
		});
	}
	mark(used, px + at, size - at);
	mark_borrowers(r, source_dir, name, used);
	// An entry a palette file changes is that file's edit, not room.
	for (unsigned n = 0; map.was && n < 256; n++)
		used[n] = used[n] || colour15(map.was + 2 * n) != colour15(map.palette + 2 * n);
	std::vector<unsigned> free;
	for (unsigned n = 0; n < map.held && n < 256; n++)
		if (!used[n])
			free.push_back(n);
	return free;
}

bool borrowed_palette(rebuild_run &r, texture_layout &t, const std::string &name, palette_change &pc)
{
	if (t.source != &companion_palette)
		return false;
	auto it = r.repaints.find(palette_file(*t.source, name));
	// The palette may have been read before or after the companion was rewritten, so either
	// version matches. The length test comes first and keeps both compares within the stored
	// bytes.
	if (it == r.repaints.end() || t.held != it->second.was.size() ||
	    (memcmp(t.palette, it->second.was.data(), t.held) != 0 &&
	     memcmp(t.palette, it->second.now.data(), t.held) != 0))
		return false;
	// Bytes past held keep what t had, in both before and after.
	memcpy(pc.before, t.palette, palette_bytes);
	memcpy(pc.before, it->second.was.data(), t.held);
	memcpy(t.palette, pc.before, palette_bytes);
	memcpy(r.c.last_palette, t.palette, palette_bytes);
	memcpy(pc.after, pc.before, palette_bytes);
	memcpy(pc.after, it->second.now.data(), t.held);
	pc.on = true;
	return true;
}
