// The game's two kinds of graphics file, told apart by name alone: the two
// characters after the first '.' of the upper-cased name. Both programs go
// by this table: qzt2bmp writes each image of a file in its pixels' kind,
// bmp2qzt maps each back the same way.
#pragma once

#include <cstddef>
#include <string>

enum class pixels : unsigned char {
	direct,   // colour15, two bytes a pixel: a 24-bit (RGB) bitmap
	indexed,  // palette indexes, a byte a pixel: an 8-bit bitmap with its palette
};

struct file_kind {
	const char *name;  // "background"
	const char *mark;  // "BG": the two characters after the first '.'
	const char *ext;   // "BG": the extension the picker offers
	pixels px;
};

extern const file_kind file_kinds[];
extern const size_t file_kind_count;
extern const file_kind &background_kind, &texture_kind;

// The kind of the upper-cased file name; null for any other file, which
// cannot convert.
const file_kind *kind_of(const std::string &name);

inline bool is_texture(const file_kind *k) { return k && k->px == pixels::indexed; }

// What the picker offers first: the kinds' extensions, ending with a null.
extern const char picker_label[];
extern const char *const picker_extensions[];
