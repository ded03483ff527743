// Palette files: 256 entries written, up to 256 read, 8 bits a channel.
//
// GIMP palette (.gpl), text read by GIMP, Krita, Inkscape and Aseprite.
// GIMP writes LF line ends; CRLF and CR are read as well.
//
//   GIMP Palette                the first line
//   Name: K_KIHON               fields, "Word: text" (GIMP: Name, Columns;
//   Columns: 16                 Aseprite: Channels), skipped when read
//   #                           a comment: '#' first; blank lines skipped
//     0   0 248<TAB>Index 0     an entry: red, green, blue, decimal 0-255,
//   248   0   0<TAB>Index 1     apart by spaces or tabs, then either the
//   ...                         line's end or a blank and a name (ignored)
//
// The entries are written as GIMP writes them, "%3d %3d %3d\t%s", named
// "Index N" as GIMP names the entries of an indexed image's palette. No
// field or comment line is written: Pillow before 11.2 counts every line
// against its 256 entries, and would lose the last ones to them, while
// GIMP, Krita, Inkscape and Aseprite take the file's name for the
// palette's when there is no "Name:".
// Aseprite's RGBA palettes put alpha after blue: read as part of the name.
//
// JASC palette (.pal), Paint Shop Pro's, read by Aseprite, GraphicsGale and
// Pro Motion. Paint Shop Pro writes CRLF line ends; LF and CR are read too.
//
//   JASC-PAL                    the first line
//   0100                        the version
//   256                         how many entries follow, 0-256
//   0 0 248                     an entry: red green blue, decimal 0-255,
//   ...                         exactly as many as line 3 says; blank lines
//                               skipped, and anything after a blank past
//                               blue (Aseprite's alpha) ignored
//
// In both text formats blanks may lead and trail a line, and a UTF-8 byte
// order mark (as Windows Notepad saves) may come first.
//
// Adobe colour table (.act), Photoshop's, read by Aseprite and GIMP:
//
//   offset size
//   0      768  256 x red, green, blue
//   768    2    (772-byte files) how many entries count, big-endian, 0-256
//   770    2    (772-byte files) the transparent entry, 0xFFFF for none;
//               ignored, as the game's palettes hold no transparency
//
// It is written in 768 bytes: every entry counts, and that size is read
// everywhere.
#include "palfile.h"

#include <cstdio>
#include <cstring>

#include "../core/sink.h"
#include "../game/colour.h"

// Entry n of palette as r, g, b, at the bitmaps' values.
static void entry_rgb(const unsigned char *palette, int n, unsigned char *rgb)
{
	colour15_rgb(colour15(palette + 2 * n), rgb);
}

static void put_text(sink &s, const std::string &text) { sink_bytes(s, (const unsigned char *)text.data(), text.size()); }

// Lines of 256 entries, each as fmt makes it from r, g, b and the index.
static void put_entries(sink &s, const unsigned char *palette, const char *fmt)
{
	for (int n = 0; n < 256; n++) {
		unsigned char c[3];
		entry_rgb(palette, n, c);
		char line[48];
		int len = snprintf(line, sizeof line, fmt, c[0], c[1], c[2], n);
		sink_bytes(s, (const unsigned char *)line, size_t(len));
	}
}

void put_gpl(sink &s, const unsigned char *palette, const std::string &)
{
	put_text(s, "GIMP Palette\n");
	put_entries(s, palette, "%3d %3d %3d\tIndex %d\n");
}

void put_jasc(sink &s, const unsigned char *palette, const std::string &)
{
	put_text(s, "JASC-PAL\r\n0100\r\n256\r\n");
	put_entries(s, palette, "%d %d %d\r\n");
}

void put_act(sink &s, const unsigned char *palette, const std::string &)
{
	unsigned char *p = sink_room(s, 768);
	for (int n = 0; n < 256; n++)
		entry_rgb(palette, n, p + 3 * n);
}

static result fail(pal_colours &out, const std::string &reason)
{
	out = pal_colours();
	return failed(fault::unreadable, reason);
}

// A text file taken line by line; each line without its end.
struct text {
	const char *p, *end;    // what is left
	const char *line, *eol;  // the current line
	int number;              // its number, from 1
};

static text open_text(const unsigned char *p, size_t n)
{
	const char *s = (const char *)p;
	if (n >= 3 && !memcmp(s, "\xEF\xBB\xBF", 3))
		s += 3, n -= 3;
	return {s, s + n, s, s, 0};
}

static bool next_line(text &t)
{
	if (t.p == t.end)
		return false;
	const char *e = t.p;
	while (e < t.end && *e != '\n' && *e != '\r')
		e++;
	t.line = t.p, t.eol = e, t.number++;
	t.p = e == t.end ? e : e + (*e == '\r' && e + 1 < t.end && e[1] == '\n' ? 2 : 1);
	return true;
}

static bool blank(char c) { return c == ' ' || c == '\t'; }
static bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool digit(char c) { return c >= '0' && c <= '9'; }

static const char *skip_blanks(const char *p, const char *end)
{
	while (p < end && blank(*p))
		p++;
	return p;
}

// Whether the line, blanks around it aside, starts with word and holds
// nothing else.
static bool line_is(const text &t, const char *word)
{
	const char *p = skip_blanks(t.line, t.eol);
	size_t n = strlen(word);
	return size_t(t.eol - p) >= n && !memcmp(p, word, n) && skip_blanks(p + n, t.eol) == t.eol;
}

// A decimal number at p, moved past it: false without a digit. The value
// stops growing past 99999, so any run of digits is safe.
static bool decimal(const char *&p, const char *end, unsigned &v)
{
	const char *s = p;
	for (v = 0; p < end && digit(*p); p++)
		v = v > 99999 ? v : v * 10 + unsigned(*p - '0');
	return p > s;
}

// An entry from p to end: three numbers 0-255 apart by blanks, then the
// end or a blank and anything.
static bool entry(const char *p, const char *end, unsigned char *rgb)
{
	p = skip_blanks(p, end);
	for (int k = 0; k < 3; k++) {
		if (k) {
			if (p == end || !blank(*p))
				return false;
			p = skip_blanks(p, end);
		}
		unsigned v;
		if (!decimal(p, end, v) || v > 255)
			return false;
		rgb[k] = (unsigned char)v;
	}
	return p == end || blank(*p);
}

// A field line from p: a word of letters, digits and '_', first a letter,
// then ':'.
static bool field(const char *p, const char *end)
{
	if (p == end || !letter(*p))
		return false;
	while (p < end && (letter(*p) || digit(*p) || *p == '_'))
		p++;
	return p < end && *p == ':';
}

static std::string at_line(const text &t, const std::string &what) { return "line " + std::to_string(t.number) + ": " + what; }

result read_gpl(const unsigned char *p, size_t n, pal_colours &out)
{
	out = pal_colours();
	if (n > pal_file_max)
		return fail(out, "larger than 1 MiB");
	text t = open_text(p, n);
	if (!next_line(t) || !(size_t(t.eol - t.line) >= 12 && !memcmp(t.line, "GIMP Palette", 12)) ||
	    skip_blanks(t.line + 12, t.eol) != t.eol)
		return fail(out, "not a GIMP palette");
	while (next_line(t)) {
		const char *s = skip_blanks(t.line, t.eol);
		if (s == t.eol || *s == '#' || field(s, t.eol))
			continue;
		unsigned char rgb[3];
		if (!entry(s, t.eol, rgb))
			return fail(out, at_line(t, "expected three numbers 0-255"));
		if (out.count == 256)
			return fail(out, "more than 256 entries");
		memcpy(out.rgb[out.count++], rgb, 3);
	}
	return {};
}

result read_jasc(const unsigned char *p, size_t n, pal_colours &out)
{
	out = pal_colours();
	if (n > pal_file_max)
		return fail(out, "larger than 1 MiB");
	text t = open_text(p, n);
	if (!next_line(t) || !line_is(t, "JASC-PAL"))
		return fail(out, "not a JASC palette");
	if (!next_line(t) || !line_is(t, "0100"))
		return fail(out, "line 2: expected the version 0100");
	unsigned count = 0;
	const char *s = nullptr;
	if (next_line(t))
		s = skip_blanks(t.line, t.eol);
	if (!s || !decimal(s, t.eol, count) || skip_blanks(s, t.eol) != t.eol)
		return fail(out, "line 3: expected the number of entries");
	if (count > 256)
		return fail(out, "more than 256 entries");
	while (next_line(t)) {
		s = skip_blanks(t.line, t.eol);
		if (s == t.eol)
			continue;
		unsigned char rgb[3];
		if (!entry(s, t.eol, rgb))
			return fail(out, at_line(t, "expected three numbers 0-255"));
		if (unsigned(out.count) == count)
			return fail(out, at_line(t, "more entries than line 3 says (" + std::to_string(count) + ")"));
		memcpy(out.rgb[out.count++], rgb, 3);
	}
	if (unsigned(out.count) < count)
		return fail(out, "line 3 says " + std::to_string(count) + " entries, the file holds " + std::to_string(out.count));
	return {};
}

result read_act(const unsigned char *p, size_t n, pal_colours &out)
{
	out = pal_colours();
	if (n != 768 && n != 772)
		return fail(out, "not an Adobe colour table: " + std::to_string(n) + " bytes, expected 768 or 772");
	unsigned count = n == 772 ? unsigned(p[768]) << 8 | p[769] : 256;
	if (count > 256)
		return fail(out, "more than 256 entries");
	memcpy(out.rgb, p, 3 * size_t(count));
	out.count = int(count);
	return {};
}

const pal_kind pal_kinds[pal_kind_count] = {
	{"gpl", ".GPL", put_gpl, read_gpl},
	{"pal", ".PAL", put_jasc, read_jasc},
	{"act", ".ACT", put_act, read_act},
};
