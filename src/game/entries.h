// Which entries of a texture's own palette are in use, and so not free for
// a new colour: the one rule bmp2qzt puts new colours back by and the work
// folder's page shows. An entry is in use when any byte of the texture's
// pixels holds it (every image, those past the 36th, the bytes between and
// after them), any byte of a texture that borrows the palette as its _A00
// companion, or when a palette file changes it; entries past those the
// palette holds are never free.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Marks every index the n bytes at p hold.
void mark_used(bool used[256], const unsigned char *p, size_t n);

// Marks every entry whose colour (bit 15 and all) differs between the
// palettes was and now.
void mark_changed(bool used[256], const unsigned char *was, const unsigned char *now);

// The entries not in use among the first held, lowest first.
std::vector<unsigned> free_of(const bool used[256], size_t held);

// Whether the texture name (upper-cased) borrows the palette of holder, its
// companion, by its name: "XYZ_AB1.TEX" borrows "XYZ_A00.TEX"'s.
bool borrows_palette_of(const std::string &name, const std::string &holder);

// The start of every name that can borrow holder's palette ("XYZ_"), or ""
// when no name can: holder is not named as a companion.
std::string borrowers_prefix(const std::string &holder);
