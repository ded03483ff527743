// The palette decisions of a put-back (entries.h).
#include "entries.h"

#include <cstring>
#include <map>
#include <memory>

#include "../common/qzt.h"
#include "../platform/platform.h"
#include "ledger.h"

namespace {

// Textures this run rewrote with another palette, by upper-cased name: the
// palette they had and the one they have now. A texture that borrows the
// palette of one of them, read after it was replaced in the program's
// folder, is put back with the palette its bitmaps were written with.
struct repainted {
	std::vector<unsigned char> was, now;
};
std::map<std::string, repainted> repaints;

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
		FILE *f = open_input(rewritten_by_run(dir + e) ? output_dir + e : dir + e);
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

void clear_repaints() { repaints.clear(); }

void note_repaint(const std::string &name, const unsigned char *was, const unsigned char *now, size_t n)
{
	repaints[name] = {{was, was + n}, {now, now + n}};
}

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

bool borrowed_palette(const texture_layout &t, palette_change &pc)
{
	if (t.companion.empty())
		return false;
	auto it = repaints.find(t.companion);
	if (it == repaints.end() || palette_held != it->second.was.size() ||
	    (memcmp(palette_buffer, it->second.was.data(), palette_held) != 0 &&
	     memcmp(palette_buffer, it->second.now.data(), palette_held) != 0))
		return false;
	memcpy(pc.before, palette_buffer, palette_bytes);
	memcpy(pc.before, it->second.was.data(), palette_held);
	memcpy(palette_buffer, pc.before, palette_bytes);
	memcpy(pc.after, pc.before, palette_bytes);
	memcpy(pc.after, it->second.now.data(), palette_held);
	pc.on = true;
	return true;
}
