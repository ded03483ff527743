#include "palettes.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "../batch/batch.h"
#include "../batch/palettes.h"
#include "../bitmap/palfile.h"
#include "../bitmap/sink.h"
#include "../catalogue/lookup.h"
#include "../platform/platform.h"
#include "mapback.h"

namespace {

// The palette files said changed, by path; the files holding a palette
// written anew, by the path they were read from, with the palette before
// and after.
std::set<std::string> said;
struct rewrite {
	std::vector<unsigned char> before, after;
};
std::map<std::string, rewrite> holders;
std::set<std::string> looked_at;  // holders whose older copies were looked for

std::vector<unsigned char> file;

// Reads the file open in f, shown as shown, into file (f is closed): at
// most one byte past the longest palette file, which the reader refuses.
bool read_file(FILE *f, const std::string &shown)
{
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
		say("palette read error![%s]: cannot be read\n", shown.c_str());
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
		v |= colour15(before + 2 * n) & 0x8000;
		after[2 * n] = (unsigned char)(v >> 8);
		after[2 * n + 1] = (unsigned char)v;
		changed++;
	}
	return changed;
}

// Writes the file read at path anew into output_dir, its first held bytes
// from palette and the rest as they were.
void write_holder(const std::string &path, const unsigned char *palette, size_t held)
{
	std::vector<unsigned char> data(palette, palette + held);
	FILE *f = open_input(path);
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
	if (!ok) {
		say("file read error![%s]\n", path.c_str());
		throw fatal_exit{};
	}
	sink s;
	sink_open(s, path.substr(source_dir_of(path).size()), "file create error![%s]\n");
	sink_bytes(s, data.data(), data.size());
	sink_close(s, "file written twice![%s]\n");
}

// Says so, once a run, when the folder holds a file of the holder's name
// at path, from an earlier run, that differs from it: it is left as it is,
// as an original's would be.
void check_older(const std::string &path)
{
	std::string name = path.substr(source_dir_of(path).size());
	if (!looked_at.insert(path).second || output_dir + name == path)
		return;
	FILE *f = open_input(output_dir + name);
	if (!f)
		return;
	FILE *g = open_input(path);
	bool same = g != nullptr;
	unsigned char a[1 << 12], b[1 << 12];
	for (size_t n; same && (n = fread(a, 1, sizeof a, f)) > 0;)
		same = fread(b, 1, n, g) == n && !memcmp(a, b, n);
	same = same && !ferror(f) && fread(b, 1, 1, g) == 0 && !ferror(g);
	fclose(f);
	if (g)
		fclose(g);
	if (!same)
		say("older file kept![%s]\n", (output_dir + name).c_str());
}

}  // namespace

void forget_palette_changes()
{
	said.clear();
	holders.clear();
	looked_at.clear();
	std::vector<unsigned char>().swap(file);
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

bool read_palette_files(const texture_layout &t, const std::string &stem, bool holder_in_run, palette_change &pc)
{
	memcpy(pc.before, palette_buffer, palette_bytes);
	memcpy(pc.after, palette_buffer, palette_bytes);
	pc.on = false;
	// A holder written anew into the folder it is read from reads as
	// changed already: its textures are put back as before.
	bool holder = !t.embedded && !holder_in_run;
	auto it = holder ? holders.find(palette_shown) : holders.end();
	if (it != holders.end() && !memcmp(palette_buffer, it->second.after.data(), palette_bytes)) {
		memcpy(pc.before, it->second.before.data(), palette_bytes);
		return pc.on = true;
	}
	unsigned held = unsigned(palette_held / 2);
	std::string name = palette_name(t, stem), used;
	int changed = 0;
	bool ok = true;
	unsigned char after[palette_bytes];
	for (const pal_kind &k : pal_kinds) {
		variants all{open_variants(output_dir, name + k.ext)};
		for (derived_entry &e : all.v) {
			FILE *f = e.f;
			e.f = nullptr;
			pal_colours c;
			std::string why;
			if (!f) {
				say("palette read error![%s]: cannot be opened\n", e.shown.c_str());
				ok = false;
			} else if (!read_file(f, e.shown)) {
				ok = false;
			} else if (!k.read(file.data(), file.size(), c, why)) {
				say("palette read error![%s]: %s\n", e.shown.c_str(), why.c_str());
				ok = false;
			} else if (int n = apply(pc.before, held, c, after)) {
				if (used.empty()) {
					used = e.shown;
					changed = n;
					memcpy(pc.after, after, palette_bytes);
				} else if (memcmp(after, pc.after, palette_bytes)) {
					say("palette edited twice![%s]: %s is edited too; keep one of them\n", e.shown.c_str(),
					    used.c_str());
					ok = false;
				}
			}
		}
	}
	if (ok && used.empty() && holder)
		check_older(palette_shown);
	if (!ok || used.empty())
		return ok;
	pc.on = true;
	if (said.insert(used).second)
		say("palette changed![%s]: %d entr%s\n", used.c_str(), changed, changed == 1 ? "y" : "ies");
	// A .PL file, or a companion the run does not put back, is shared with
	// textures this run may not see: it is written anew as it is, once.
	if (holder) {
		std::vector<unsigned char> now(pc.after, pc.after + palette_bytes);
		it = holders.find(palette_shown);
		if (it == holders.end() || it->second.after != now) {
			write_holder(palette_shown, pc.after, palette_held);
			holders[palette_shown] = {std::vector<unsigned char>(pc.before, pc.before + palette_bytes), now};
		}
	}
	return true;
}
