// The run's ledger of originals, for bmp2qzt: every original of the run,
// noted before the first is put back, which of them could write one bitmap
// name, and which have been put back or written anew. A bitmap name that
// two originals write stands for neither.
#pragma once

#include <string>

// Forgets what an earlier run noted (note_original, in rebuild.h, notes).
void clear_ledger();

// Whether another original of the run than the one at self writes the
// bitmap called stem (less its extension): one put back already by the
// names it claimed, one still to come by its layout. other gets its path.
bool sharer(const std::string &stem, const std::string &self, std::string &other);

// Notes that the original at path writes the bitmap called stem, where
// another original could write it too.
void claim(const std::string &stem, const std::string &path);

// Notes that the original of stem at path is being put back.
void mark_put_back(const std::string &stem, const std::string &path);

// Whether the run notes an original of stem at path, the path's case
// aside.
bool noted_at(const std::string &stem, const std::string &path);

// The originals this run wrote anew into output_dir.
void note_rewritten(const std::string &path);
bool rewritten_by_run(const std::string &path);
