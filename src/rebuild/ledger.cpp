#include "ledger.h"

#include <algorithm>
#include <cstring>

#include "../game/kinds.h"
#include "../game/palettes.h"
#include "../platform/platform.h"

bool ledger::noted::at(const std::string &p) const
{
	size_t n = strlen(dir);
	return p.compare(0, n, dir) == 0 && p.compare(n, std::string::npos, name) == 0;
}

// A lasting copy of s, NUL-terminated, in the blocks.
const char *ledger::keep(const std::string &s)
{
	size_t n = s.size() + 1;
	if (n > block_left) {
		size_t size = n > 65536 ? n : 65536;
		std::unique_ptr<char[]> b(new char[size]);
		blocks.push_back(std::move(b));
		block_at = blocks.back().get();
		block_left = size;
	}
	char *p = block_at;
	memcpy(p, s.c_str(), n);
	block_at += n;
	block_left -= n;
	return p;
}

static bool stem_before(const char *a, const char *b) { return strcmp(a, b) < 0; }

// The originals of stem.
std::pair<ledger::iter, ledger::iter> ledger::noted_as(const std::string &stem)
{
	if (!sorted) {
		std::sort(originals.begin(), originals.end(), [](const noted &a, const noted &b) {
			int c = strcmp(a.stem, b.stem);
			return c ? c < 0 : a.order < b.order;
		});
		sorted = true;
	}
	noted key{stem.c_str(), nullptr, nullptr, 0, false, 0};
	return std::equal_range(originals.begin(), originals.end(), key,
	                        [](const noted &a, const noted &b) { return stem_before(a.stem, b.stem); });
}

bool ledger::contested_run()
{
	if (contests < 0) {
		noted_as("");  // sorts them
		contests = 0;
		for (size_t k = 0; k < originals.size() && !contests; k++) {
			const noted &n = originals[k];
			if (k && strcmp(n.stem, originals[k - 1].stem) == 0)
				contests = !n.at(originals[k - 1].path());
			std::string shorter = n.stem;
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
	if (n.images >= 0)
		return n.images;
	n.images = 0;
	std::string name = upper(n.name);
	if (kind_of(name) == &background_kind)
		return n.images = 1;
	FILE *f = open_input(sys, n.path());
	size_t len = 0;
	bool known = f && file_length(f, len);
	if (f)
		fclose(f);
	if (!known)
		return 0;  // the run cannot read it: it writes nothing
	texture_sizes t = lookup_texture_sizes(cat, name, len);
	if (t.sizes.count && t.palette) {
		std::string shown;
		FILE *p = open_derived(sys, source_dir_of(n.path()), palette_file(*t.palette, name), shown);
		if (!p)
			return 0;
		fclose(p);
	}
	return n.images = int(t.sizes.count);
}

// Whether the original n writes the bitmap called stem: a background or a
// one-image texture its own stem, a texture of more its stem and a suffix.
bool ledger::writes(fs &sys, const catalogue &cat, noted &n, const std::string &stem)
{
	std::string own = n.stem;
	int images = images_of(sys, cat, n);
	if (stem == own)
		return images == 1;
	if (images < 2 || stem.size() != own.size() + 1 || stem.compare(0, own.size(), own) != 0)
		return false;
	for (int k = 0; k < images && k < int(max_images); k++)
		if (image_suffix(size_t(k)) == stem.back())
			return true;
	return false;
}

// Calls f with each other original of the run that could write the bitmap
// called stem: one of that stem (its single image), or of that stem but
// its last character (one of its images); until f returns true.
template <typename F>
void ledger::candidates(const std::string &stem, const std::string &self, F f)
{
	if (!contested_run())
		return;
	for (size_t cut = 0; cut < 2 && cut <= stem.size(); cut++) {
		auto r = noted_as(stem.substr(0, stem.size() - cut));
		for (auto it = r.first; it != r.second; ++it)
			if (!it->at(self) && f(*it))
				return;
	}
}

bool ledger::sharer(fs &sys, const catalogue &cat, const std::string &name, const std::string &self,
                    std::string &other)
{
	std::string stem = upper(name);
	bool found = false;
	candidates(stem, self, [&](noted &n) {
		other = n.path();
		return found = n.done ? claimed.count({stem, other}) != 0 : writes(sys, cat, n, stem);
	});
	return found;
}

void ledger::claim(const std::string &name, const std::string &path)
{
	std::string stem = upper(name);
	bool contested = false;
	candidates(stem, path, [&](noted &) { return contested = true; });
	if (contested)
		claimed.insert({stem, path});
}

void ledger::mark_put_back(const std::string &name, const std::string &path)
{
	if (contested_run()) {
		auto r = noted_as(upper(name));
		for (auto it = r.first; it != r.second; ++it)
			it->done = it->done || it->at(path);
	}
}

bool ledger::noted_at(const std::string &name, const std::string &path)
{
	auto r = noted_as(upper(name));
	for (auto it = r.first; it != r.second; ++it)
		if (upper(it->path()) == upper(path))
			return true;
	return false;
}

void ledger::clear()
{
	originals.clear(), blocks.clear(), claimed.clear(), rewritten.clear();
	kept_dir = nullptr;
	block_at = nullptr, block_left = 0, sorted = true, contests = -1;
}

void ledger::note(const std::string &name, const std::string &path, const std::string &sub)
{
	// The folder as the last one noted, most often: kept once.
	std::string dir = source_dir_of(path);
	if (!kept_dir || dir != kept_dir)
		kept_dir = keep(dir);
	const char *stem = keep(upper(sub) + stem_of(upper(name)));
	originals.push_back({stem, kept_dir, keep(path.substr(dir.size())), originals.size(), false, -1});
	sorted = false;
	contests = -1;
}
