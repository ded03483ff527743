// The run's ledger of originals, for bmp2qzt: every original of the run,
// noted before the first is put back, which of them could write one bitmap
// name, and which have been put back or written anew. A bitmap name that
// two originals write stands for neither.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

	// The originals this run wrote anew into its folder.
	void note_rewritten(const std::string &path) { rewritten.insert(path); }
	bool rewritten_by_run(const std::string &path) const { return rewritten.count(path) != 0; }

private:
	// A run may name tens of thousands: their strings are packed into blocks
	// that never move, and the list is sorted by stem, in the order noted,
	// once all are noted.
	struct noted {
		const char *stem;        // upper-cased, its sub in front
		const char *dir, *name;  // its path, in two: the folders of a run are few
		size_t order;            // noted as the order-th
		bool done;
		int images;  // how many bitmaps its layout writes; -1 until asked
		std::string path() const { return std::string(dir) + name; }
		bool at(const std::string &p) const;
	};
	typedef std::deque<noted>::iterator iter;

	std::deque<noted> originals;
	bool sorted = true;
	std::vector<std::unique_ptr<char[]>> blocks;
	const char *kept_dir = nullptr;  // the folder of the last noted
	char *block_at = nullptr;
	size_t block_left = 0;
	// The bitmap names that originals put back so far write, with their
	// paths: only names that another original may write as well.
	std::set<std::pair<std::string, std::string>> claimed;
	std::set<std::string> rewritten;
	// Whether any two originals of the run could write one bitmap name:
	// most runs have none, and then nothing more is looked up for any
	// file. Worked out once all are noted; -1 until then.
	int contests = -1;

	const char *keep(const std::string &s);
	std::pair<iter, iter> noted_as(const std::string &stem);
	bool contested_run();
	int images_of(fs &sys, const catalogue &cat, noted &n);
	bool writes(fs &sys, const catalogue &cat, noted &n, const std::string &stem);
	template <typename F>
	void candidates(const std::string &stem, const std::string &self, F f);
};
