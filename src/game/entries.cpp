/*
 * Marks palette entries in a table of 256 flags, lists the unmarked ones and tells from names
 * which textures share a palette. Marking only ever sets flags, so calls for several textures add
 * up in one table.
 */
#include "entries.h"

#include "colour.h"
#include "kinds.h"
#include "palettes.h"

void mark_used(bool used[256], const unsigned char *p, size_t n)
{
	for (size_t i = 0; i < n; i++)
		used[p[i]] = true;
}

void mark_changed(bool used[256], const unsigned char *was, const unsigned char *now)
{
	for (unsigned n = 0; n < 256; n++)
		used[n] = used[n] || colour15(was + 2 * n) != colour15(now + 2 * n);
}

std::vector<unsigned> free_of(const bool used[256], size_t held)
{
	std::vector<unsigned> free;
	for (unsigned n = 0; n < held && n < 256; n++)
		if (!used[n])
			free.push_back(n);
	return free;
}

bool borrows_palette_of(const std::string &name, const std::string &holder)
{
	return name != holder && is_texture(kind_of(name)) && &unnamed_palette_source(name) == &companion_palette &&
	       palette_file(companion_palette, name) == holder;
}

std::string borrowers_prefix(const std::string &holder)
{
	// A borrower's companion is its name up to its first '_' (at most its
	// fourth character), then "_A00.TEX".
	static const char suffix[] = "_A00.TEX";
	size_t n = holder.size(), k = sizeof suffix - 1;
	if (n < k || holder.compare(n - k, k, suffix) != 0)
		return "";
	// "XYZ_A00.TEX" has 11 characters, 8 of them suffix: cut is 3, where its first '_' stands,
	// giving "XYZ_". An earlier '_', as in "A_B_A00.TEX", gives "".
	size_t cut = n - k;
	return cut <= 3 && holder.find('_') == cut ? holder.substr(0, cut + 1) : "";
}
