/*
 * Finds out how a texture is laid out before its images are made. lay_out_texture looks its sizes
 * up by name and file size, then fills its palette from a file or from its own first bytes.
 * plan_of needs that result, as it works from the sizes and the pixel offset. The marking
 * functions collect the palette indexes that a texture and its borrowers use. c.last_palette
 * carries the palette bytes from one texture to the next, so the order of textures matters.
 */
#include "layout.h"

#include <cstring>
#include <memory>

#include "../game/entries.h"
#include "../game/kinds.h"
#include "../game/naming.h"
#include "../platform/platform.h"

bool read_palette(run_context &c, const std::string &dir, const std::string &file, unsigned char *palette,
                  size_t &held, std::string &shown)
{
	FILE *f = open_derived(*c.sys, dir, file, shown);
	std::string there;
	// The fallback folder is tried only when the first open fails. shown changes only if the
	// fallback opens, so otherwise the error names the first path.
	if (!f && !c.palette_fallback.empty() && (f = open_derived(*c.sys, companion_dir(c.palette_fallback), file, there)))
		shown = there;
	bool ok = false;
	if (f) {
		unsigned char buf[palette_bytes];
		size_t n = fread(buf, 1, sizeof buf, f);
		// A short count alone is no failure, since the file may simply be short. Reading into buf
		// first leaves palette and held untouched on a read error.
		ok = !ferror(f);
		fclose(f);
		if (ok) {
			memcpy(palette, buf, n);
			held = n;
		}
	}
	if (!ok)
		say(c, line::file_open_error, {shown});
	return ok;
}

bool lay_out_texture(run_context &c, const std::string &source_dir, const std::string &name,
                     const unsigned char *head, size_t size, texture_layout &t)
{
	t = texture_layout();
	// Bytes the palette's source does not fill keep the values of c.last_palette.
	memcpy(t.palette, c.last_palette, palette_bytes);
	t.found = lookup_texture_sizes(c.cat, name, size);
	t.source = t.found.palette ? t.found.palette : &unnamed_palette_source(name);
	// The palette a route needs is read before any size counts: without it
	// nothing is known.
	if (t.found.sizes.count && t.found.palette) {
		t.palette_missing =
			!read_palette(c, source_dir, palette_file(*t.source, name), t.palette, t.held, t.palette_path);
		// A zero count leads into the refusal below, so "not found!" follows the file error.
		if (t.palette_missing)
			t.found.sizes.count = 0;
		else
			memcpy(c.last_palette, t.palette, palette_bytes);
	}
	if (!t.found.sizes.count) {
		say(c, line::not_found, {name});
		return false;
	}
	if (t.source->lies == palette_lies::in_companion) {
		t.palette_missing = !read_palette(c, companion_dir(source_dir), palette_file(*t.source, name), t.palette,
		                                  t.held, t.palette_path);
		if (t.palette_missing)
			return false;
	} else if (t.source->lies == palette_lies::in_texture) {
		// A texture shorter than a palette gives what it has, and no pixels.
		t.offset = size < palette_bytes ? size : palette_bytes;
		if (t.offset)  // an empty file has no bytes to point at
			memcpy(t.palette, head, t.offset);
		// A 100-byte texture gets held and offset 100, which leaves own_entries_in_use no pixels
		// to mark.
		t.held = t.offset;
	}
	memcpy(c.last_palette, t.palette, palette_bytes);
	return true;
}

file_plan plan_of(const texture_layout &t, const std::string &stem, size_t size)
{
	return plan_texture(t.found.sizes, t.offset, stem, size);
}

void tell_too_many(run_context &c, const file_plan &p, const std::string &name)
{
	if (p.count > p.images.size())
		say(c, line::too_many_images, {name});
}

// Only adds marks and clears none, so the caller prepares used.
void mark_borrowers(fs &sys, const std::string &source_dir, const std::string &name, bool used[256],
                    const std::function<std::string(const std::string &, const std::string &)> &path_of)
{
	std::string prefix = borrowers_prefix(name);
	if (prefix.empty())
		return;  // no texture can borrow it
	std::string dir = companion_dir(source_dir);
	std::unique_ptr<walk, void (*)(walk *)> w(walk_open(sys, dir + prefix + "*"), walk_close);
	bool ok = w != nullptr;
	std::string e;
	bool is_dir;
	while (ok && walk_next(w.get(), e, is_dir)) {
		// The pattern checks just the prefix; the upper-cased name decides, while the file is
		// opened by its name as listed.
		if (is_dir || !borrows_palette_of(upper(e), name))
			continue;
		FILE *f = open_input(sys, path_of(dir, e));
		ok = f != nullptr;
		unsigned char buf[1 << 14];
		for (size_t n; ok && (n = fread(buf, 1, sizeof buf, f)) > 0;)
			mark_used(used, buf, n);
		if (f) {
			// fread gives 0 at the end and on an error alike; ferror tells them apart.
			ok = ok && !ferror(f);
			fclose(f);
		}
	}
	// An incomplete count could show a used entry as free, so all 256 are marked.
	if (!ok)
		memset(used, 1, 256);
}

void own_entries_in_use(run_context &c, const std::string &source_dir, const std::string &name,
                        const unsigned char *data, size_t size, size_t offset, bool used[256])
{
	memset(used, 0, 256);
	// Both are unsigned: without this test an offset past size would wrap to a huge length.
	if (size > offset)
		mark_used(used, data + offset, size - offset);
	mark_borrowers(*c.sys, source_dir, name, used,
	               [](const std::string &dir, const std::string &file) { return dir + file; });
}
