// The work folder's record: what the runs into a folder (-o) wrote there,
// a row a file, so that edits are told from what was written and every
// image can be traced to where it came from. Its format is described at
// the top of record.cpp and in the user's guide.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <deque>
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

// Kinds of rows, one bit each (1 << kind), for a reader that takes some.
enum : unsigned { every_kind = 0x3F };
inline unsigned kind_bit(row_kind k) { return 1u << unsigned(k); }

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

struct line_reader;

// A record's rows read again one at a time by where their lines start (as
// each_record_row_at gave it), for a reader that holds only that.
class record_rows {
public:
	record_rows();
	record_rows(const record_rows &) = delete;
	~record_rows();
	// False with why for a record that cannot be opened or is of another
	// version; none() tells where there is no record at all. held: read as
	// it is now for the whole run (open_snapshot).
	bool open(fs &sys, const std::string &dir, std::string &why, bool held = false);
	bool none() const { return absent; }
	// Calls row for each row from the first with where it starts; false
	// with why (and the line's number) for one not well formed.
	bool each_row(const std::function<void(const record_row &, uint64_t)> &row, std::string &why);
	// From now on a smaller block at a time: rows read by place in any order.
	void read_small();
	// The line that starts at at, without its end; false when there is none.
	bool line_at(uint64_t at, std::string &line);
	bool row_at(uint64_t at, record_row &r, std::string &why);
	// The row after the one read last, blank lines and rows of other kinds
	// than those of kinds passed over unread, and where it starts; false at
	// the end, or with why when it cannot be read.
	bool next_row(record_row &r, uint64_t &at, std::string &why, unsigned kinds = every_kind);
	// Where the line after the one read last starts, and a move there.
	uint64_t next_place() const;
	bool move_to(uint64_t at, std::string &why);

private:
	FILE *f = nullptr;
	bool absent = false;
	size_t columns = 0;
	std::unique_ptr<line_reader> in;
};

// Where rows of the record lie, found by their key: of each row 24 bits
// of its key and where its line starts, in one word, so that a row costs
// 8 bytes; a key's rows are in the record's order.
class row_places {
public:
	void add(uint64_t key, uint64_t at)
	{
		if (!words)
			words.reset(new std::deque<uint64_t>);
		words->push_back(key >> 40 << 40 | at);
	}
	void sort()
	{
		if (words)
			std::sort(words->begin(), words->end());
	}
	// Calls f(at, k) for each row whose key shares the 24 bits of key, the
	// last first, until f says it is done: at where it lies, k its number
	// here once sorted.
	template <typename F>
	void each_last_first(uint64_t key, F f) const
	{
		if (!words)
			return;
		uint64_t top = key >> 40 << 40;
		auto it = std::upper_bound(words->begin(), words->end(), top | place_bits);
		while (it != words->begin() && (*--it & ~place_bits) == top)
			if (f(*it & place_bits, size_t(it - words->begin())))
				return;
	}
	size_t size() const { return words ? words->size() : 0; }

private:
	static constexpr uint64_t place_bits = (uint64_t(1) << 40) - 1;
	// Made at the first row: an empty index asks for no memory.
	std::unique_ptr<std::deque<uint64_t>> words;
};

// What a run looks up in the record of the runs before: the row of each
// file by its path in the folder, of each original by its place there (the
// path it is rebuilt at) and by its full path. The rows stay in the record,
// held open while the index lasts and read again where a row lies as it is
// asked for; a row that cannot be read then is fatal ("record read
// error!"). A later row of the same file or place is the one that holds.
class record_index {
public:
	bool present = false;
	std::string path;  // the record's, as shown
	// The last row of the file (a bitmap's, palette file's, rebuilt or kept
	// file's) at its path in the folder; false when the record has none.
	// k, when given, gets the row's number among the index's rows of files.
	bool file_row(const std::string &file, record_row &r, size_t *k = nullptr) const;
	bool has_file(const std::string &file) const
	{
		record_row r;
		return file_row(file, r);
	}
	size_t file_rows() const { return files.size(); }
	// The number of the row of file that starts at at, as a reading of the
	// record found it, without reading it again; false when the index has
	// no row of that file there.
	bool file_number(const std::string &file, uint64_t at, size_t &k) const;
	// Whether r, as a reading of the record found it at at, is the row the
	// index has there, to the byte: the same record, or one that holds the
	// same row in the same place.
	bool holds_row(const record_row &r, uint64_t at) const;
	// The last row of an original of the place.
	bool original_row(const std::string &place, record_row &r) const;
	// The places the record holds the original at full (a full path) in,
	// each once, in the record's order.
	std::vector<std::string> places_of(const std::string &full) const;
	// The last copy the record says was kept of the original at full.
	bool kept_copy(const std::string &full, std::string &file) const;
	// Its rows of originals, in the record's order: each read by going on
	// from the one before, k counting up from 0.
	size_t originals() const { return original_count; }
	void original(size_t k, record_row &r) const;

private:
	friend bool read_record(fs &, const std::string &, record_index &, std::string &);
	std::unique_ptr<record_rows> rows;
	uint64_t first = 0, last = 0;  // where its first row and its last started when it was read
	size_t original_count = 0;
	row_places files;             // of other files by their path in the folder
	row_places places;            // of originals by their place
	// Of originals and kept copies by their original's full path: a run
	// given a work folder alone seldom asks, so they are found the first
	// time they are.
	mutable row_places full;
	mutable bool full_read = false;
	mutable size_t cursor = SIZE_MAX;  // the original read last by original(), and where
	mutable uint64_t cursor_at = 0, cursor_next = 0;
	void read_at(uint64_t at, record_row &r) const;
	// The row after the one at at (of those kinds), at moved to it; false
	// after the last.
	bool read_next(record_row &r, uint64_t &at, unsigned kinds = every_kind) const;
	const row_places &by_full_path() const;
	template <typename F>
	bool last_row(const row_places &p, const std::string &text, record_row &r, F fits) const;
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
	// this run added it (and if not, where it lies in the record read), and
	// may fill in what the run found.
	void finish(const std::function<void(record_row &, bool ours, uint64_t at)> &look = nullptr);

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
