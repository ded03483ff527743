#include "palettes.h"

#include <cstring>
#include <vector>

#include "../codec/palfile.h"
#include "../core/error.h"
#include "../core/sink.h"
#include "../platform/platform.h"
#include "../run/layout.h"
#include "../game/naming.h"
#include "mapback.h"
#include "output.h"

namespace {

// Reads the file open in f, shown as shown, into the run's palette file
// buffer (f is closed): at most one byte past the longest palette file,
// which the reader refuses.
bool read_file(rebuild_run &r, FILE *f, const std::string &shown)
{
	std::vector<unsigned char> &file = r.pal_file;
	size_t len = 0;
	bool ok = file_length(f, len);
	len = len > pal_file_max ? pal_file_max + 1 : len;
	try {
		file.resize(ok ? len : 0);
	} catch (...) {
		fclose(f);
		throw;
	}
	ok = ok && (!len || fread(file.data(), 1, len, f) == len);
	fclose(f);
	if (!ok)
		say(r.c, line::palette_read_error, {shown, "cannot be read"});
	return ok;
}

// The palette before with the colours of c, at the game's precision, into
// after; how many entries differ. Only the entries the palette holds
// count: one past a short .PL file is none of the game's.
int apply(const unsigned char *before, unsigned held, const pal_colours &c, unsigned char *after)
{
	memcpy(after, before, palette_bytes);
	int changed = 0;
	for (unsigned n = 0; n < unsigned(c.count) && n < held; n++) {
		unsigned v = to_colour15(c.rgb[n]);
		if (v == entry15(before, n))
			continue;
		put_colour15(after + 2 * n, keep_bit15(v, colour15(before + 2 * n)));
		changed++;
	}
	return changed;
}

// Writes the file read at path anew into the run's folder, its first held
// bytes from palette and the rest as they were.
void write_holder(rebuild_run &r, const std::string &path, const unsigned char *palette, size_t held)
{
	std::vector<unsigned char> data(palette, palette + held);
	FILE *f = open_input(*r.c.sys, path);
	bool ok = f != nullptr;
	if (f) {
		unsigned char buf[1 << 14];
		if (fseek(f, long(held), SEEK_SET) != 0)
			ok = false;
		for (size_t n; ok && (n = fread(buf, 1, sizeof buf, f)) > 0;)
			data.insert(data.end(), buf, buf + n);
		ok = ok && !ferror(f);
		fclose(f);
	}
	if (!ok)
		fail_run(line::file_read_error, path);
	write_output(r, source_dir_of(path), path.substr(source_dir_of(path).size()), path, data.data(), data.size());
}

// Says so, once a run, when the folder holds a file of the holder's name
// at path, from an earlier run, that differs from it: it is left as it is,
// as an original's would be.
void check_older(rebuild_run &r, const std::string &path)
{
	const std::string out = r.here();
	std::string name = path.substr(source_dir_of(path).size());
	if (!r.looked_at.insert(path).second || out + name == path)
		return;
	FILE *f = open_input(*r.c.sys, out + name);
	if (!f)
		return;
	FILE *g = open_input(*r.c.sys, path);
	bool same = g != nullptr;
	unsigned char a[1 << 12], b[1 << 12];
	for (size_t n; same && (n = fread(a, 1, sizeof a, f)) > 0;)
		same = fread(b, 1, n, g) == n && !memcmp(a, b, n);
	same = same && !ferror(f) && fread(b, 1, 1, g) == 0 && !ferror(g);
	fclose(f);
	if (g)
		fclose(g);
	if (!same)
		say(r.c, line::older_file_kept, {out + name});
}

// Every file of a palette's name, closed however the reading ends.
struct variants {
	std::vector<derived_entry> v;
	~variants()
	{
		for (derived_entry &e : v)
			if (e.f)
				fclose(e.f);
	}
};

// The palette files of one palette, every kind and case, each applied to
// pc.before into pc.after: used names the one edited (or none), changed
// how many entries it changes. False after a line for each file that
// cannot be read and for a second edit that differs.
bool read_all(rebuild_run &r, const std::string &base, unsigned held, palette_change &pc, std::string &used,
              int &changed)
{
	bool ok = true;
	unsigned char after[palette_bytes];
	for (const pal_kind &k : pal_kinds) {
		variants all{open_variants(*r.c.sys, r.here(), base + k.ext)};
		// As for bitmaps: a folder an earlier -r run wrote flat.
		if (all.v.empty() && !r.sub.empty() && !r.c.work.before.present)
			all.v = open_variants(*r.c.sys, r.c.out.dir, base + k.ext);
		r.found_any = r.found_any || !all.v.empty();
		for (derived_entry &e : all.v) {
			FILE *f = e.f;
			e.f = nullptr;
			pal_colours c;
			result got;
			if (!f) {
				say(r.c, line::palette_read_error, {e.shown, "cannot be opened"});
				ok = false;
			} else if (!read_file(r, f, e.shown)) {
				ok = false;
			} else if (!(got = k.read(r.pal_file.data(), r.pal_file.size(), c))) {
				say(r.c, line::palette_read_error, {e.shown, got.why});
				ok = false;
			} else if (int n = apply(pc.before, held, c, after)) {
				if (used.empty()) {
					used = e.shown;
					changed = n;
					memcpy(pc.after, after, palette_bytes);
				} else if (memcmp(after, pc.after, palette_bytes)) {
					say(r.c, line::palette_edited_twice, {e.shown, used});
					ok = false;
				}
			}
		}
	}
	return ok;
}

// A .PL file, or a companion the run does not put back, is shared with
// textures this run may not see: it is written anew as pc leaves it, once.
void write_holder_once(rebuild_run &r, const texture_layout &t, const palette_change &pc)
{
	std::vector<unsigned char> now(pc.after, pc.after + palette_bytes);
	auto it = r.holders.find(t.palette_path);
	if (it == r.holders.end() || it->second.after != now) {
		write_holder(r, t.palette_path, pc.after, t.held);
		r.holders[t.palette_path] = {std::vector<unsigned char>(pc.before, pc.before + palette_bytes), now};
	}
}

}  // namespace

bool read_palette_files(rebuild_run &r, const texture_layout &t, const std::string &name, bool holder_in_run,
                        palette_change &pc)
{
	memcpy(pc.before, t.palette, palette_bytes);
	memcpy(pc.after, t.palette, palette_bytes);
	pc.on = false;
	// A holder written anew into the folder it is read from reads as
	// changed already: its textures are put back as before.
	bool holder = !t.embedded() && !holder_in_run;
	auto it = holder ? r.holders.find(t.palette_path) : r.holders.end();
	if (it != r.holders.end() && !memcmp(t.palette, it->second.after.data(), palette_bytes)) {
		memcpy(pc.before, it->second.before.data(), palette_bytes);
		return pc.on = true;
	}
	std::string used;
	int changed = 0;
	bool ok = read_all(r, palette_name(*t.source, name), unsigned(t.held / 2), pc, used, changed);
	if (ok && used.empty() && holder)
		check_older(r, t.palette_path);
	if (!ok || used.empty())
		return ok;
	pc.on = true;
	if (r.said_changed.insert(used).second)
		say(r.c, line::palette_changed, {used, std::to_string(changed), changed == 1 ? "y" : "ies"});
	if (holder)
		write_holder_once(r, t, pc);
	return true;
}
