#include "ledger.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "../game/kinds.h"
#include "../game/palettes.h"
#include "../platform/platform.h"

std::string ledger::name_of(const noted &n) const { return names.at(n.name); }

std::string ledger::path_of(const noted &n) const { return folders[n.folder].dir + name_of(n); }

std::string ledger::stem_of_noted(const noted &n) const { return folders[n.folder].sub + stem_of(upper(name_of(n))); }

bool ledger::at(const noted &n, const std::string &p) const
{
	const std::string &dir = folders[n.folder].dir;
	return p.compare(0, dir.size(), dir) == 0 && p.compare(dir.size(), std::string::npos, name_of(n)) == 0;
}

// The originals whose stems share the 32 bits of stem's key: the caller
// tells which are of stem by their texts.
std::pair<ledger::iter, ledger::iter> ledger::noted_as(const std::string &stem)
{
	if (!sorted) {
		std::sort(originals.begin(), originals.end(), [](const noted &a, const noted &b) {
			return a.stem != b.stem ? a.stem < b.stem : a.name < b.name;
		});
		sorted = true;
	}
	noted key{uint32_t(key_of(stem)), 0, 0, 0, 0, 0};
	return std::equal_range(originals.begin(), originals.end(), key,
	                        [](const noted &a, const noted &b) { return a.stem < b.stem; });
}

bool ledger::contested_run()
{
	if (contests < 0) {
		noted_as("");  // sorts them
		contests = 0;
		for (size_t k = 0; k < originals.size() && !contests; k++) {
			const noted &n = originals[k];
			// Two stems that only share their 32 bits count too: the
			// lookups then decide by the texts.
			if (k && n.stem == originals[k - 1].stem)
				contests = stem_of_noted(n) != stem_of_noted(originals[k - 1]) || !at(n, path_of(originals[k - 1]));
			std::string shorter = stem_of_noted(n);
			if (!shorter.empty()) {
				shorter.pop_back();
				auto r = noted_as(shorter);
				contests |= r.first != r.second;
			}
		}
	}
	return contests;
}

// How many images the layout of the original n makes, 1 for a background:
// told by the lookup as the original's own run will tell it. One whose
// palette file cannot be read makes none.
int ledger::images_of(fs &sys, const catalogue &cat, noted &n)
{
	if (n.images != images_unknown)
		return n.images;
	n.images = 0;
	std::string name = upper(name_of(n)), path = path_of(n);
	if (kind_of(name) == &background_kind)
		return n.images = 1;
	FILE *f = open_input(sys, path);
	size_t len = 0;
	bool known = f && file_length(f, len);
	if (f)
		fclose(f);
	if (!known)
		return 0;  // the run cannot read it: it writes nothing
	texture_sizes t = lookup_texture_sizes(cat, name, len);
	if (t.sizes.count && t.palette) {
		std::string shown;
		FILE *p = open_derived(sys, source_dir_of(path), palette_file(*t.palette, name), shown);
		if (!p)
			return 0;
		fclose(p);
	}
	// Only whether it is 0, 1, more, or past max_images counts.
	return n.images = uint32_t(t.sizes.count < max_images ? t.sizes.count : max_images + 1);
}

// Whether the original n, laid out as images images, writes the bitmap
// called stem: a background or a one-image texture its own stem, a
// texture of more its stem and a suffix.
bool ledger::names_bitmap(const noted &n, int images, const std::string &stem) const
{
	std::string own = stem_of_noted(n);
	if (stem == own)
		return images == 1;
	if (images < 2 || stem.size() != own.size() + 1 || stem.compare(0, own.size(), own) != 0)
		return false;
	for (int k = 0; k < images && k < int(max_images); k++)
		if (image_suffix(size_t(k)) == stem.back())
			return true;
	return false;
}

bool ledger::writes(fs &sys, const catalogue &cat, noted &n, const std::string &stem)
{
	return names_bitmap(n, images_of(sys, cat, n), stem);
}

// Calls f with each original of stem (its text, not only its key's bits)
// until f returns true; whether one did.
template <typename F>
bool ledger::each_of(const std::string &stem, F f)
{
	auto r = noted_as(stem);
	for (auto it = r.first; it != r.second; ++it)
		if (stem_of_noted(*it) == stem && f(*it))
			return true;
	return false;
}

// The same, with each original that could write the bitmap called stem:
// one of that stem (its single image), or of that stem but its last
// character (one of its images).
template <typename F>
bool ledger::each_of_bitmap(const std::string &stem, F f)
{
	for (size_t cut = 0; cut < 2 && cut <= stem.size(); cut++)
		if (each_of(stem.substr(0, stem.size() - cut), f))
			return true;
	return false;
}

// Calls f with each other original of the run than the one at self that
// could write the bitmap called stem, until f returns true.
template <typename F>
void ledger::candidates(const std::string &stem, const std::string &self, F f)
{
	if (contested_run())
		each_of_bitmap(stem, [&](noted &n) { return !at(n, self) && f(n); });
}

bool ledger::sharer(fs &sys, const catalogue &cat, const std::string &name, const std::string &self,
                    std::string &other)
{
	std::string stem = upper(name);
	bool found = false;
	candidates(stem, self, [&](noted &n) {
		other = path_of(n);
		return found = n.done ? claimed.has(stem + '\0' + other) : writes(sys, cat, n, stem);
	});
	return found;
}

void ledger::claim(const std::string &name, const std::string &path)
{
	std::string stem = upper(name);
	bool contested = false;
	candidates(stem, path, [&](noted &) { return contested = true; });
	if (contested)
		claimed.add(stem + '\0' + path);
}

void ledger::mark_put_back(const std::string &name, const std::string &path)
{
	if (contested_run())
		each_of(upper(name), [&](noted &n) {
			n.done = n.done || at(n, path);
			return false;
		});
}

bool ledger::noted_at(const std::string &name, const std::string &path)
{
	return each_of(upper(name), [&](noted &n) { return upper(path_of(n)) == upper(path); });
}

void ledger::laid_out(const std::string &name, const std::string &path, size_t images)
{
	each_of(upper(name), [&](noted &n) {
		if (at(n, path))
			n.images = uint32_t(images < max_images ? images : max_images), n.laid = 1;
		return false;
	});
}

bool ledger::names_image(const std::string &name)
{
	return each_of_bitmap(name, [&](noted &n) { return n.laid && names_bitmap(n, n.images, name); });
}

void ledger::clear()
{
	originals.clear(), folders.clear(), names.clear(), claimed.clear(), rewritten.clear();
	folder_index.clear();
	sorted = true, contests = -1;
}

void ledger::note(const std::string &name, const std::string &path, const std::string &sub)
{
	// The folders of a run are few: each kept once.
	std::string dir = source_dir_of(path), up = upper(sub);
	auto it = folder_index.emplace(dir + '\0' + up, uint32_t(folders.size())).first;
	if (it->second == folders.size()) {
		if (folders.size() == max_folders)
			throw std::bad_alloc();
		folders.push_back({dir, up});
	}
	// Names are numbered in the order noted.
	originals.push_back({uint32_t(key_of(up + stem_of(upper(name)))), names.keep(path.substr(dir.size())),
	                     it->second, images_unknown, 0, 0});
	sorted = false;
	contests = -1;
}
