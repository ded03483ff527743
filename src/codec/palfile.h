// Palette files that editors read and write as swatches: GIMP's .gpl,
// JASC's .pal and Adobe's .act. The writers put the 256 entries of a
// palette (256 colour15 values) into a sink, at the same 8-bit values as a
// bitmap's colour table; the readers take a file from memory as the
// editors write it, with any input that is not one refused with a reason.
// The formats are described in palfile.cpp.
#pragma once

#include <cstddef>
#include <string>

#include "../core/error.h"

struct sink;

// The colours a palette file holds, entry 0 first.
struct pal_colours {
	int count = 0;                   // 0-256
	unsigned char rgb[256][3] = {};  // r, g, b; zero past count
};

// No palette file is longer: a reader refuses more, so a caller need read
// no more than one byte past it.
enum : size_t { pal_file_max = 1 << 20 };

// The writers. name is the palette's own; none of the formats as written
// holds it (a palette takes its file's name in the editors).
void put_gpl(sink &s, const unsigned char *palette, const std::string &name);
void put_jasc(sink &s, const unsigned char *palette, const std::string &name);
void put_act(sink &s, const unsigned char *palette, const std::string &name);

// The readers of the n bytes at p. On failure out.count is 0 and the
// result holds one short reason in plain words ("line 7: expected three
// numbers 0-255", "more than 256 entries", "not a GIMP palette").
result read_gpl(const unsigned char *p, size_t n, pal_colours &out);
result read_jasc(const unsigned char *p, size_t n, pal_colours &out);
result read_act(const unsigned char *p, size_t n, pal_colours &out);

// Every kind of palette file, the default first.
struct pal_kind {
	const char *option;  // "gpl": what users call it
	const char *ext;     // ".GPL": the file's suffix, in upper case as ".BMP"
	void (*put)(sink &s, const unsigned char *palette, const std::string &name);
	result (*read)(const unsigned char *p, size_t n, pal_colours &out);
};
enum : size_t { pal_kind_count = 3 };
extern const pal_kind pal_kinds[pal_kind_count];
