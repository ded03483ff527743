// A file as both programs lay it out: its kind and its image plan, and for
// a texture the palette from its source (game/palettes.h), read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "../game/colour.h"
#include "../game/palettes.h"
#include "../game/plan.h"
#include "context.h"

struct texture_layout {
	texture_sizes found;
	const palette_source *source = nullptr;  // where its palette lies
	std::string palette_path;                // the file it was read from, as shown; "" for the texture's own
	unsigned char palette[palette_bytes] = {};
	size_t held = 0;         // bytes of palette the source filled; the rest are zero
	size_t offset = 0;       // where the pixels start in the file
	bool palette_missing = false;  // laid out in vain: its palette file could not be read
	bool embedded() const { return source && source->lies == palette_lies::in_texture; }
};

// Reads the first palette_bytes of file in dir into palette; a shorter file
// fills only the bytes it holds. False, after "file open error!", when the
// file cannot be opened or read. shown gets its path.
bool read_palette(run_context &c, const std::string &dir, const std::string &file, unsigned char *palette,
                  size_t &held, std::string &shown);

// Lays out the texture name (upper-cased) of size bytes in source_dir, of
// which head holds at least the first palette_bytes (or all, when fewer):
// its sizes from the catalogue, its palette read. False when no image can
// be made of it, after the lines that say why ("not found!").
bool lay_out_texture(run_context &c, const std::string &source_dir, const std::string &name,
                     const unsigned char *head, size_t size, texture_layout &t);

// The texture's image plan, once laid out.
file_plan plan_of(const texture_layout &t, const std::string &stem, size_t size);

// Says "too many images!" for the texture name when its layout names more
// images than are made.
void tell_too_many(run_context &c, const file_plan &p, const std::string &name);

// Marks the indexes that the textures of the folder source_dir which
// borrow the palette of name (their _A00 companion) use: every byte of
// each, read from path_of(folder, file). One that cannot be read, or a
// folder that cannot be listed, leaves no entry free.
void mark_borrowers(fs &sys, const std::string &source_dir, const std::string &name, bool used[256],
                    const std::function<std::string(const std::string &, const std::string &)> &path_of);

// The palette entries in use in the texture name, of size bytes at data,
// whose palette is its own, by the rule of game/entries.h (no palette file
// counted): its pixels and its borrowers' in source_dir as they lie.
void own_entries_in_use(run_context &c, const std::string &source_dir, const std::string &name,
                        const unsigned char *data, size_t size, size_t offset, bool used[256]);
