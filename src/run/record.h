// The work folder's record: what the runs into a folder (-o) wrote there,
// a row a file, so that edits are told from what was written and every
// image can be traced to where it came from. Its format is described at
// the top of record.cpp and in the user's guide.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../core/keys.h"
#include "../core/names.h"
#include "../core/sink.h"

struct fs;

extern const char record_name[];  // "qzt2bmp-record.tsv"

enum class row_kind : unsigned char {
	original,  // a file converted: where its rebuilt file goes, its length and digest
	bitmap,    // an image's bitmap written by qzt2bmp
	palette,   // a palette file written by qzt2bmp --palettes
	colours,   // a palette of the run: its source and its 256 entries
	rebuilt,   // a file bmp2qzt wrote: an original rebuilt, a .PL or companion written anew
	kept,      // a copy of an original, kept before bmp2qzt replaced it in place
};

struct record_row {
	row_kind kind = row_kind::bitmap;
	std::string file;                 // its path in the folder, parts apart by '/'
	std::string original, resolved;   // the original it came from: as given, and its full path
	std::string image;                // its number among the file's images; "" for a file of one
	std::string offset, width, height;  // where its pixels lie in the original, and its size
	std::string palette;              // the palette's source: the file read, or "own"
	std::string catalogue;            // the catalogue used
	uint64_t length = 0, digest = 0;  // of the file's bytes
	std::string entries;              // hexadecimal: palette entries in use (a bitmap's, an own palette's), a colours row's palette
	std::string colours;              // a bitmap's or palette file's palette: its digest as text
	std::string seen;                 // what a run last found in the file's place (record.cpp)
	std::string source;               // a bitmap's or palette file's original: its digest when written from it
};

// What a run looks up in the record: the digest of each file it lists by
// its path in the folder; each original's by its place there (the path
// it is rebuilt at), and its places and kept copy by its full path.
struct record_index {
	bool present = false;
	std::string path;       // the record's, as shown
	key_rows<uint64_t> files;        // path in the folder -> digest
	key_rows<uint64_t> sources;      // a bitmap's or palette file's path -> its original's digest then
	struct original {
		uint64_t digest, length;
	};
	key_rows<original> originals;    // an original's place -> its digest and length
	keyed_texts places;     // key of a full path -> an original's places
	keyed_texts kept;       // key of a full path -> its kept copies, the last the one that holds
	key_rows<uint64_t> rebuilt;      // a file bmp2qzt rebuilt, its path in the folder -> key of its original's full path
	// The places the record holds the original at full (a full path) in.
	std::vector<std::string> places_of(const std::string &full) const;
};

// Reads the record of the folder dir (ending in its separator) into idx:
// a folder without one has an empty record. False, with why, for a record
// that cannot be read, is of another version or is not well formed, or
// that places a file outside the folder.
bool read_record(fs &sys, const std::string &dir, record_index &idx, std::string &why);

// Calls row for each row of the record of dir, in order; false with why as
// read_record. A folder without one has no rows.
bool each_record_row(fs &sys, const std::string &dir, const std::function<void(const record_row &)> &row,
                     std::string &why);

// The same, with where each row's line starts in the record.
bool each_record_row_at(fs &sys, const std::string &dir,
                        const std::function<void(const record_row &, uint64_t)> &row, std::string &why);

struct line_reader;

// A record's rows read again one at a time by where their lines start (as
// each_record_row_at gave it), for a reader that holds only that.
class record_rows {
public:
	record_rows();
	record_rows(const record_rows &) = delete;
	~record_rows();
	bool open(fs &sys, const std::string &dir, std::string &why);
	bool row_at(uint64_t at, record_row &r, std::string &why);

private:
	FILE *f = nullptr;
	size_t columns = 0;
	std::unique_ptr<line_reader> in;
};

// The key a row is superseded by: a later row of the same key wins.
std::string row_key(const record_row &r);

// The rows a run writes, kept as the run goes in a scratch file that is
// gone however the run ends; finish() writes the record anew in the
// folder: the rows of the record before that no row of this run
// supersedes, then this run's, through a temporary file and a rename.
class record_writer {
public:
	explicit record_writer(out_folder &out_) : out(out_) {}
	record_writer(const record_writer &) = delete;
	~record_writer();
	void add(const record_row &r);
	// The same, and at once at the end of the record itself, so that the
	// row holds however the run ends: for an original replaced in place,
	// which a record that did not know it would take for a change by
	// someone else. A blank line before it, which the reader passes over.
	void add_now(const record_row &r);
	// look, when given, sees each row before it is written, with whether
	// this run added it, and may fill in what the run found.
	void finish(const std::function<void(record_row &, bool ours)> &look = nullptr);

private:
	out_folder &out;
	FILE *rows = nullptr;
	key_set keys;  // of this run's rows, by row_key: 8 bytes a slot
	[[noreturn]] void fail();
};

// A path in the folder as the record holds it, parts apart by '/', and
// back as the system writes it.
std::string record_path(const std::string &local);
std::string local_path(const std::string &record);

// A set of 256 palette entries as the record holds it: 64 hexadecimal
// digits, entry 0 the top bit of the first; and back (false for anything
// else).
std::string entries_text(const bool used[256]);
bool entries_from_text(const std::string &s, bool used[256]);

// Whether the n bytes at p start with a whole UTF-8 sequence, and how long
// it is; 0 when not.
size_t utf8_length(const unsigned char *p, size_t n);

// Escaping of a field: '%', tab, line breaks and bytes that are not UTF-8
// as %XX, so that every name comes back exact.
std::string escape_field(const std::string &s);
bool unescape_field(const std::string &s, std::string &out);
