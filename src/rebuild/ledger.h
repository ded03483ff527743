// The run's ledger of originals, for bmp2qzt: every original of the run,
// noted before the first is put back, which of them could write one bitmap
// name, and which have been put back or written anew. A bitmap name that
// two originals write stands for neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../core/keys.h"
#include "../core/names.h"
#include "../game/catalogue.h"

struct fs;

class ledger {
public:
	// Forgets what an earlier run noted.
	void clear();

	// Notes an original of the run, by its name on the disc and its path,
	// its bitmaps in the folder sub below the run's. A bitmap name below
	// is sub and its stem, upper-cased.
	void note(const std::string &name, const std::string &path, const std::string &sub);

	// Names of bitmaps are taken in any case.
	// Whether another original of the run than the one at self writes the
	// bitmap called stem (less its extension): one put back already by the
	// names it claimed, one still to come by its layout, as cat and the
	// system tell it. other gets its path.
	bool sharer(fs &sys, const catalogue &cat, const std::string &stem, const std::string &self, std::string &other);

	// Notes that the original at path writes the bitmap called stem, where
	// another original could write it too.
	void claim(const std::string &stem, const std::string &path);

	// Notes that the original of stem at path is being put back.
	void mark_put_back(const std::string &stem, const std::string &path);

	// Whether the run notes an original of stem at path, the path's case aside.
	bool noted_at(const std::string &stem, const std::string &path);

	// Notes that the original of stem at path was laid out as images
	// images (at most max_images): their bitmaps were looked for.
	void laid_out(const std::string &stem, const std::string &path, size_t images);
	// Whether name (its sub in front, less its extension) is the bitmap
	// name of an image laid out so far.
	bool names_image(const std::string &name);

	// The originals this run wrote anew into its folder.
	void note_rewritten(const std::string &path) { rewritten.add(path); }
	bool rewritten_by_run(const std::string &path) const { return rewritten.has(path); }

private:
	// A run may name tens of thousands: each is 12 bytes and its file name,
	// front-coded against the one noted before (text_run: a few bytes, as
	// they come in walk order); its folder (and the folder below the run's)
	// is one of the few the run has. It is found by 32 bits of the key of
	// its stem (upper-cased, its sub in front): two stems that share them
	// only cost a look at the texts, which decide. The list is sorted by
	// them, in the order noted, once all are noted.
	struct folder {
		std::string dir, sub;  // the path up to the name, and sub upper-cased
	};
	enum : uint32_t { max_folders = 1u << 23, images_unknown = 127 };
	static_assert(max_images + 1 < images_unknown, "an original's images fit in 7 bits");
	struct noted {
		uint32_t stem;        // the low 32 bits of key_of the stem
		uint32_t name;        // its file name's number in names: the order noted
		uint32_t folder : 23; // in folders
		uint32_t images : 7;  // how many bitmaps its layout writes, at most max_images + 1; images_unknown until asked
		uint32_t done : 1;    // being put back
		uint32_t laid : 1;    // laid out by the run: images is its plan's
	};
	typedef std::deque<noted>::iterator iter;

	std::deque<noted> originals;
	std::vector<folder> folders;
	std::map<std::string, uint32_t> folder_index;  // by dir, a NUL and sub
	bool sorted = true;
	text_run names;
	// The bitmap names that originals put back so far write, each with its
	// original's path: only names that another original may write as well.
	key_set claimed;
	key_set rewritten;
	// Whether any two originals of the run could write one bitmap name:
	// most runs have none, and then nothing more is looked up for any
	// file. Worked out once all are noted; -1 until then.
	int contests = -1;

	std::string name_of(const noted &n) const;
	std::string path_of(const noted &n) const;
	std::string stem_of_noted(const noted &n) const;
	bool at(const noted &n, const std::string &path) const;
	std::pair<iter, iter> noted_as(const std::string &stem);
	bool contested_run();
	int images_of(fs &sys, const catalogue &cat, noted &n);
	bool names_bitmap(const noted &n, int images, const std::string &stem) const;
	bool writes(fs &sys, const catalogue &cat, noted &n, const std::string &stem);
	template <typename F>
	bool each_of(const std::string &stem, F f);
	template <typename F>
	bool each_of_bitmap(const std::string &stem, F f);
	template <typename F>
	void candidates(const std::string &stem, const std::string &self, F f);
};
