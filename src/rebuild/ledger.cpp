// The run's ledger of originals (ledger.h).
#include "ledger.h"

#include <cstring>
#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "../batch/batch.h"
#include "../bitmap/bmp.h"
#include "../catalogue/lookup.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "rebuild.h"

namespace {

// The originals of the run, with their paths and whether they have been
// put back yet: qzt2bmp, given two whose bitmaps share a name, wrote that
// name twice, and only the later image is left in it. A run may name tens
// of thousands: their strings are packed into blocks that never move, and
// the list is sorted by stem, in the order noted, once all are noted.
struct noted {
	const char *stem;       // upper-cased
	const char *dir, *name;  // its path, in two: the folders of a run are few
	size_t order;  // noted as the order-th
	bool done;
	int images;  // how many bitmaps its layout writes; -1 until asked
	std::string path() const { return std::string(dir) + name; }
	bool at(const std::string &p) const
	{
		size_t n = strlen(dir);
		return p.compare(0, n, dir) == 0 && p.compare(n, std::string::npos, name) == 0;
	}
};
std::deque<noted> originals;
bool sorted = true;

std::vector<std::unique_ptr<char[]>> blocks;
const char *kept_dir = nullptr;  // the folder of the last noted
char *block_at = nullptr;
size_t block_left = 0;

// A lasting copy of s, NUL-terminated, in the blocks.
const char *keep(const std::string &s)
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

bool stem_before(const noted &a, const noted &b) { return strcmp(a.stem, b.stem) < 0; }
bool noted_before(const noted &a, const noted &b)
{
	int c = strcmp(a.stem, b.stem);
	return c ? c < 0 : a.order < b.order;
}

// The originals of stem.
std::pair<std::deque<noted>::iterator, std::deque<noted>::iterator> noted_as(const std::string &stem)
{
	if (!sorted) {
		std::sort(originals.begin(), originals.end(), noted_before);
		sorted = true;
	}
	noted key{stem.c_str(), nullptr, nullptr, 0, false, 0};
	return std::equal_range(originals.begin(), originals.end(), key, stem_before);
}

// The bitmap names (without ".BMP") that originals put back so far write,
// with their paths: only names that another original may write as well.
std::set<std::pair<std::string, std::string>> claimed;


// The paths of the originals this run wrote anew into output_dir.
std::set<std::string> rewritten;

// Whether any two originals of the run could write one bitmap name: most
// runs have none, and then nothing more is looked up for any file. Worked
// out once all are noted; -1 until then.
int contests = -1;

bool contested_run()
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
// told by the lookup as the original's own run will tell it, with the
// palette state of the file being put back kept.
int images_of(noted &n)
{
	if (n.images >= 0)
		return n.images;
	n.images = 0;
	std::string name = upper(n.name);
	if (kind_of(name) == kind_background)
		return n.images = 1;
	FILE *f = open_input(n.path());
	size_t len = 0;
	bool known = f && file_length(f, len);
	if (f)
		fclose(f);
	if (!known)
		return 0;  // the run cannot read it: it writes nothing
	unsigned char palette[palette_bytes];
	memcpy(palette, palette_buffer, palette_bytes);
	size_t held = palette_held;
	bool loaded = palette_loaded;
	std::string shown = palette_shown;
	size_list sizes;
	n.images = lookup_texture_sizes(sizes, source_dir_of(n.path()), name, len);
	memcpy(palette_buffer, palette, palette_bytes);
	palette_held = held;
	palette_loaded = loaded;
	palette_shown = shown;
	return n.images;
}

// Whether the original n writes the bitmap called stem: a background or a
// one-image texture its own stem, a texture of more its stem and a suffix.
bool writes(noted &n, const std::string &stem)
{
	std::string own = n.stem;
	int images = images_of(n);
	if (stem == own)
		return images == 1;
	if (images < 2 || stem.size() != own.size() + 1 || stem.compare(0, own.size(), own) != 0)
		return false;
	for (int k = 0; k < images && k < int(max_sizes); k++)
		if (image_suffix(k) == stem.back())
			return true;
	return false;
}

// Calls f with each other original of the run that could write the bitmap
// called stem: one of that stem (its single image), or of that stem but
// its last character (one of its images); until f returns true.
template <typename F>
void candidates(const std::string &stem, const std::string &self, F f)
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

}  // namespace

// Another original of the run that writes the bitmap called stem: one put
// back already by the names it claimed, one still to come by its layout.
bool sharer(const std::string &stem, const std::string &self, std::string &other)
{
	bool found = false;
	candidates(stem, self, [&](noted &n) {
		other = n.path();
		return found = n.done ? claimed.count({stem, other}) != 0 : writes(n, stem);
	});
	return found;
}

// Notes that the original at path writes the bitmap called stem, where
// another original could write it too.
void claim(const std::string &stem, const std::string &path)
{
	bool contested = false;
	candidates(stem, path, [&](noted &) { return contested = true; });
	if (contested)
		claimed.insert({stem, path});
}

void mark_put_back(const std::string &stem, const std::string &path)
{
	if (contested_run()) {
		auto r = noted_as(stem);
		for (auto it = r.first; it != r.second; ++it)
			it->done = it->done || it->at(path);
	}
}

bool noted_at(const std::string &stem, const std::string &path)
{
	auto r = noted_as(stem);
	for (auto it = r.first; it != r.second; ++it)
		if (upper(it->path()) == upper(path))
			return true;
	return false;
}

void note_rewritten(const std::string &path) { rewritten.insert(path); }
bool rewritten_by_run(const std::string &path) { return rewritten.count(path) != 0; }

void clear_ledger()
{
	originals.clear(), blocks.clear(), claimed.clear(), rewritten.clear();
	kept_dir = nullptr;
	block_at = nullptr, block_left = 0, sorted = true, contests = -1;
}

void note_original(const std::string &name, const std::string &path)
{
	// The folder as the last one noted, most often: kept once.
	std::string dir = source_dir_of(path);
	if (!kept_dir || dir != kept_dir)
		kept_dir = keep(dir);
	const char *stem = keep(stem_of(upper(name)));
	originals.push_back({stem, kept_dir, keep(path.substr(dir.size())), originals.size(), false, -1});
	sorted = false;
	contests = -1;
}
