// The record, qzt2bmp-record.tsv in the work folder: plain UTF-8 text, a
// line a row, fields apart by tabs, so that a spreadsheet opens it as it is.
//
//   qzt2bmp record<TAB>2           the first line: what it is, its version
//   kind<TAB>file<TAB>...          the second: the columns' names
//   bitmap<TAB>TEX/KFACE.BMP<TAB>...  then a row a file
//
// Columns, in order (empty where they do not apply):
//   kind       original, bitmap, palette, colours, rebuilt or kept
//   file       the file's path in the work folder, parts apart by '/'
//              (an original's: where bmp2qzt writes it rebuilt)
//   original   the original it came from, as the run was given it
//   resolved   the same as a full path
//   image      the image's number among its file's images; empty for one
//   offset     where its pixels start in the original
//   width, height
//   palette    where its palette came from: the file read, or "own"
//   catalogue  the catalogue used
//   length     the file's length in bytes
//   digest     XXH64 of its bytes, 16 hexadecimal digits (core/digest.h)
//   entries    a bitmap's palette entries in use, 256 bits as 64
//              hexadecimal digits, entry 0 the top bit of the first; an
//              original's whose palette is its own, the same of the
//              entries the put-back rule counts in use (game/entries.h);
//              a colours row's palette, its 512 bytes as 1024 digits
//   colours    a bitmap's or palette file's palette: the digest of its 512
//              bytes, as a colours row of the record holds it
//   seen       a bitmap's or palette file's state when a run last looked:
//              "same" (the bytes the digest says), "edited" or "missing";
//              then, when the look can be trusted later, the file's length
//              and modification time (platform's file_stamp), so that the
//              next run that finds both as they were need not read it
//   source     a bitmap's or palette file's original: the digest of the
//              original's bytes when the file was written from it, so
//              that a bitmap as written still counts as untouched only
//              while its original is that file
// Version 1 had none of the last three columns; it is read as if empty.
// A '%', a tab, a line break or a byte that is not part of UTF-8 in a field
// is written %XX, its value in two hexadecimal digits. A later row of the
// same file (for an original, of the same place; for colours, of the same
// source and digest) replaces an earlier one: the newest wins.
#include "record.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "../core/digest.h"
#include "../core/error.h"
#include "../platform/platform.h"

const char record_name[] = "qzt2bmp-record.tsv";

static const char version_line[] = "qzt2bmp record\t2", version_1_line[] = "qzt2bmp record\t1";
static const char columns_1_line[] =
	"kind\tfile\toriginal\tresolved\timage\toffset\twidth\theight\tpalette\tcatalogue\tlength\tdigest\tentries";
static const char columns_line[] =
	"kind\tfile\toriginal\tresolved\timage\toffset\twidth\theight\tpalette\tcatalogue\tlength\tdigest\tentries"
	"\tcolours\tseen\tsource";
static const char *const kind_names[] = {"original", "bitmap", "palette", "colours", "rebuilt", "kept"};
enum : size_t { column_count = 16, columns_1 = 13 };

size_t utf8_length(const unsigned char *p, size_t n)
{
	unsigned c = p[0];
	size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
	if (!len || len > n || (len == 2 && c < 0xC2))
		return 0;
	for (size_t i = 1; i < len; i++)
		if ((p[i] & 0xC0) != 0x80)
			return 0;
	if (len == 3) {
		unsigned v = (c & 15) << 12 | (p[1] & 63u) << 6 | (p[2] & 63u);
		if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))
			return 0;
	}
	if (len == 4) {
		unsigned v = (c & 7) << 18 | (p[1] & 63u) << 12 | (p[2] & 63u) << 6 | (p[3] & 63u);
		if (v < 0x10000 || v > 0x10FFFF)
			return 0;
	}
	return len;
}

// Whether s holds nothing that escaping changes: plain ASCII, no '%'.
static bool plain(const std::string &s)
{
	for (unsigned char c : s)
		if (c >= 0x80 || c == '%' || c == '\t' || c == '\n' || c == '\r')
			return false;
	return true;
}

std::string escape_field(const std::string &s)
{
	if (plain(s))
		return s;
	static const char hex[] = "0123456789ABCDEF";
	std::string out;
	const unsigned char *p = (const unsigned char *)s.data();
	for (size_t i = 0, n = s.size(); i < n;) {
		size_t len = utf8_length(p + i, n - i);
		if (len && p[i] != '%' && p[i] != '\t' && p[i] != '\n' && p[i] != '\r') {
			out.append(s, i, len);
			i += len;
		} else {
			out += '%';
			out += hex[p[i] >> 4];
			out += hex[p[i] & 15];
			i++;
		}
	}
	return out;
}

static int hex_digit(char c)
{
	return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool unescape_field(const std::string &s, std::string &out)
{
	if (s.find('%') == std::string::npos) {
		out = s;
		return true;
	}
	out.clear();
	for (size_t i = 0; i < s.size(); i++) {
		if (s[i] != '%') {
			out += s[i];
			continue;
		}
		int a = i + 2 < s.size() ? hex_digit(s[i + 1]) : -1, b = i + 2 < s.size() ? hex_digit(s[i + 2]) : -1;
		if (a < 0 || b < 0)
			return false;
		out += char(a << 4 | b);
		i += 2;
	}
	return true;
}

// The record parts a path by '/' on every system; Windows by '\\'.
static std::string with_separator(std::string path, char from, char to)
{
#ifdef _WIN32
	for (char &c : path)
		if (c == from)
			c = to;
#else
	(void)from, (void)to;
#endif
	return path;
}

std::string record_path(const std::string &local) { return with_separator(local, '\\', '/'); }

std::string local_path(const std::string &record) { return with_separator(record, '/', '\\'); }

std::string row_key(const record_row &r)
{
	std::string k = kind_names[size_t(r.kind)];
	switch (r.kind) {
	case row_kind::original:
		return k + "\t" + r.file;
	case row_kind::colours:
		return k + "\t" + r.palette + "\t" + digest_text(r.digest);
	default:
		return "file\t" + r.file;
	}
}

// Whether a path of the record stays inside the folder: relative, and no
// part of it leads up or names a drive or another folder. A name that is
// one name here ("A:B.TEX" on Linux) is a file like any other.
static bool inside(const std::string &p)
{
	if (p.empty() || p[0] == '/')
		return false;
	for (size_t i = 0; i <= p.size();) {
		size_t j = p.find('/', i);
		j = j == std::string::npos ? p.size() : j;
		std::string part = p.substr(i, j - i);
		if (part.empty() || part == "." || part == ".." || !is_one_name(part))
			return false;
		i = j + 1;
	}
	return true;
}

static bool number(const std::string &s, bool may_be_empty)
{
	if (s.empty())
		return may_be_empty;
	if (s.size() > 19)
		return false;
	for (char c : s)
		if (c < '0' || c > '9')
			return false;
	return true;
}

static bool to_u64(const std::string &s, uint64_t &v)
{
	v = 0;
	for (char c : s)
		v = v * 10 + unsigned(c - '0');
	return true;
}

// One line of the record, of columns fields, into r; false with why.
static bool parse_row(const std::string &line, size_t number_of_line, size_t columns, record_row &r,
                      std::string &why)
{
	std::vector<std::string> f;
	f.reserve(column_count);
	for (size_t i = 0;;) {
		size_t j = line.find('\t', i);
		std::string raw = line.substr(i, j == std::string::npos ? std::string::npos : j - i), field;
		if (raw.find('%') == std::string::npos)
			field = std::move(raw);
		else if (!unescape_field(raw, field)) {
			why = "line " + std::to_string(number_of_line) + ": a % not followed by two hexadecimal digits";
			return false;
		}
		if (field.find('\0') != std::string::npos) {  // the system would cut the name there
			why = "line " + std::to_string(number_of_line) + ": a zero byte, which no name holds";
			return false;
		}
		f.push_back(std::move(field));
		if (j == std::string::npos)
			break;
		i = j + 1;
	}
	auto at = [&] { return "line " + std::to_string(number_of_line) + ": "; };
	if (f.size() != columns) {
		why = at() + std::to_string(f.size()) + " fields, expected " + std::to_string(columns);
		return false;
	}
	f.resize(column_count);
	size_t k = 0;
	while (k < sizeof kind_names / sizeof *kind_names && f[0] != kind_names[k])
		k++;
	if (k == sizeof kind_names / sizeof *kind_names) {
		why = at() + "no kind of row called " + f[0];
		return false;
	}
	r.kind = row_kind(k);
	r.file = std::move(f[1]), r.original = std::move(f[2]), r.resolved = std::move(f[3]), r.image = std::move(f[4]);
	r.offset = std::move(f[5]), r.width = std::move(f[6]), r.height = std::move(f[7]), r.palette = std::move(f[8]);
	r.catalogue = std::move(f[9]), r.entries = std::move(f[12]), r.colours = std::move(f[13]);
	r.seen = std::move(f[14]), r.source = std::move(f[15]);
	if (r.kind != row_kind::colours && !inside(r.file)) {
		why = at() + (r.file.empty() ? std::string("no file named") : r.file + " lies outside the work folder");
		return false;
	}
	if (!number(r.image, true) || !number(r.offset, true) || !number(r.width, true) || !number(r.height, true) ||
	    !number(f[10], false) || !to_u64(f[10], r.length) || !digest_from_text(f[11], r.digest)) {
		why = at() + "a number or digest that is none";
		return false;
	}
	return true;
}

// The record's lines, read a large block at a time: an input is opened
// unbuffered (one read of what is asked), and a record of a whole disc
// holds megabytes.
struct line_reader {
	FILE *f;
	std::vector<char> block;
	line_reader(FILE *f_, size_t size = size_t(1) << 16) : f(f_), block(size) {}
	size_t at = 0, end = 0;
	uint64_t start = 0;  // where the block lies in the file
	uint64_t line_at = 0;  // where the line last read starts

	// One line, without its end; false at the end of the file.
	bool next(std::string &line)
	{
		line.clear();
		line_at = start + at;
		for (;;) {
			if (at == end) {
				start += end;
				at = 0, end = fread(block.data(), 1, block.size(), f);
				if (end == 0)
					return !line.empty();
			}
			const char *from = block.data() + at, *nl = (const char *)memchr(from, '\n', end - at);
			size_t n = nl ? size_t(nl - from) : end - at;
			line.append(from, n);
			at += n + (nl ? 1 : 0);
			if (nl) {
				if (!line.empty() && line.back() == '\r')
					line.pop_back();
				return true;
			}
		}
	}

	// Moves to the line that starts at to, kept in the block when it lies
	// there; false when the file cannot be moved in.
	bool seek(uint64_t to)
	{
		if (to >= start && to < start + end) {
			at = size_t(to - start);
			return true;
		}
		start = to, at = end = 0;
		return seek_file(f, to);
	}
};

// The first two lines: the version, and the columns of that version;
// false with why for another.
static bool read_head(line_reader &in, size_t &columns, std::string &why)
{
	std::string line;
	bool got = in.next(line);
	if (got && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
		line.erase(0, 3);  // the byte order mark an editor may have saved it with
	if (!got || line.compare(0, 15, "qzt2bmp record\t") != 0) {
		why = "not a qzt2bmp record";
		return false;
	}
	bool first = line == version_1_line;
	if (!first && line != version_line) {
		why = "version " + line.substr(15) + ", this program reads versions 1 and 2";
		return false;
	}
	if (!in.next(line) || line != (first ? columns_1_line : columns_line)) {
		why = std::string("line 2: not the columns of version ") + (first ? "1" : "2");
		return false;
	}
	columns = first ? columns_1 : column_count;
	return true;
}

bool each_record_row(fs &sys, const std::string &dir, const std::function<void(const record_row &)> &row,
                     std::string &why)
{
	return each_record_row_at(sys, dir, [&](const record_row &r, uint64_t) { row(r); }, why);
}

bool each_record_row_at(fs &sys, const std::string &dir,
                        const std::function<void(const record_row &, uint64_t)> &row, std::string &why)
{
	record_rows rows;
	return rows.open(sys, dir, why) ? rows.each_row(row, why) : rows.none();  // no record: no rows
}

record_rows::record_rows() = default;

record_rows::~record_rows()
{
	if (f)
		fclose(f);
}

bool record_rows::open(fs &sys, const std::string &dir, std::string &why, bool held)
{
	std::string path = dir + record_name, shown;
	why.clear();
	if (!(f = held ? open_snapshot(sys, path) : open_input(sys, path))) {
		absent = !(derived_exists(sys, dir, record_name, shown) && shown == path);
		why = "cannot be opened";
		return false;
	}
	in.reset(new line_reader(f));
	return read_head(*in, columns, why);
}

bool record_rows::each_row(const std::function<void(const record_row &, uint64_t)> &row, std::string &why)
{
	std::string line;
	record_row r;
	for (size_t n = 3; in->next(line); n++) {
		if (line.empty())
			continue;
		if (!parse_row(line, n, columns, r, why))
			return false;
		row(r, in->line_at);
	}
	if (ferror(f)) {
		why = "cannot be read";
		return false;
	}
	return true;
}

void record_rows::read_small()
{
	in->block.resize(size_t(1) << 12);
	in->block.shrink_to_fit();
	in->start += in->at;  // nothing of the old block is held
	in->at = in->end = 0;
}

bool record_rows::line_at(uint64_t at, std::string &line) { return in->seek(at) && in->next(line); }

// A row read again where a row read before lay: one that no longer parses
// was written since.
static bool parse_again(const std::string &line, size_t columns, record_row &r, std::string &why)
{
	if (parse_row(line, 0, columns, r, why))
		return true;
	why = "it changed as it was read";
	return false;
}

bool record_rows::row_at(uint64_t at, record_row &r, std::string &why)
{
	std::string line;
	if (!move_to(at, why))
		return false;
	if (!in->next(line)) {
		why = ferror(f) ? "cannot be read" : "it changed as it was read";
		return false;
	}
	return parse_again(line, columns, r, why);
}

// Whether the line is a row of one of kinds, told by its first field
// alone; one of no kind is read, and found not well formed.
static bool of_kinds(const std::string &line, unsigned kinds)
{
	if (kinds == every_kind)
		return true;
	for (size_t k = 0; k < sizeof kind_names / sizeof *kind_names; k++) {
		size_t n = strlen(kind_names[k]);
		if (line.compare(0, n, kind_names[k]) == 0 && line.size() > n && line[n] == '\t')
			return kinds >> k & 1;
	}
	return true;
}

bool record_rows::next_row(record_row &r, uint64_t &at, std::string &why, unsigned kinds)
{
	std::string line;
	why.clear();
	do {
		if (!in->next(line)) {
			if (ferror(f))
				why = "cannot be read";
			return false;
		}
	} while (line.empty() || !of_kinds(line, kinds));
	at = in->line_at;
	return parse_again(line, columns, r, why);
}

uint64_t record_rows::next_place() const { return in->start + in->at; }

bool record_rows::move_to(uint64_t at, std::string &why)
{
	if (in->seek(at))
		return true;
	why = "cannot be read";
	return false;
}

static std::string row_text(const record_row &r);

// The index holds where each row lies; the rows are read again from the
// record, held open, as they are asked for, a small block at a time: they
// are asked for in the walk's order, which need not be the record's.
bool read_record(fs &sys, const std::string &dir, record_index &idx, std::string &why)
{
	idx = record_index();
	idx.path = dir + record_name;
	std::string shown;
	idx.present = derived_exists(sys, dir, record_name, shown) && shown == idx.path;
	bool huge = false, any = false;
	// The file indexed is the one read again: another run that replaces the
	// record meanwhile does not change what the index finds.
	idx.rows.reset(new record_rows);
	if (!idx.rows->open(sys, dir, why, true)) {
		bool none = idx.rows->none();
		idx.rows.reset();
		return none;
	}
	bool read = idx.rows->each_row([&](const record_row &r, uint64_t at) {
		huge = huge || at >> 40;
		if (!any)
			idx.first = at;
		any = true;
		idx.last = at;
		if (r.kind == row_kind::original) {
			idx.places.add(key_of(r.file), at);
			idx.original_count++;
		} else if (r.kind != row_kind::colours) {
			idx.files.add(key_of(r.file), at);
		}
	}, why);
	if (read && huge)
		why = "larger than a terabyte";
	if (!read || huge || !any) {
		idx.rows.reset();
		return read && !huge;
	}
	idx.files.sort();
	idx.places.sort();
	idx.rows->read_small();
	return true;
}

void record_index::read_at(uint64_t at, record_row &r) const
{
	std::string why;
	if (!rows || !rows->row_at(at, r, why))
		fail_run(line::record_read_error, path, rows ? why : "cannot be read");
}

// Only the rows the index was made of are read: the record may have grown
// since (bmp2qzt adds a row as it replaces an original in place).
bool record_index::read_next(record_row &r, uint64_t &at, unsigned kinds) const
{
	std::string why;
	if (at == last)
		return false;
	if (rows->next_row(r, at, why, kinds))
		return at <= last;
	if (kinds != every_kind && why.empty())
		return false;  // none of that kind after at
	fail_run(line::record_read_error, path, why.empty() ? "it changed as it was read" : why);
}

const row_places &record_index::by_full_path() const
{
	if (full_read || !rows)
		return full;
	record_row r;
	uint64_t at = first;
	read_at(at, r);
	unsigned kinds = kind_bit(row_kind::original) | kind_bit(row_kind::kept);
	do
		if (kind_bit(r.kind) & kinds)
			full.add(key_of(r.resolved), at);
	while (read_next(r, at, kinds));
	full.sort();
	full_read = true;
	return full;
}

template <typename F>
bool record_index::last_row(const row_places &p, const std::string &text, record_row &r, F fits) const
{
	bool found = false;
	p.each_last_first(key_of(text), [&](uint64_t at, size_t k) {
		read_at(at, r);
		found = fits(r, k);
		return found;
	});
	return found;
}

bool record_index::file_row(const std::string &file, record_row &r, size_t *k) const
{
	return last_row(files, file, r, [&](const record_row &row, size_t n) {
		if (k)
			*k = n;
		return row.file == file;
	});
}

bool record_index::file_number(const std::string &file, uint64_t at, size_t &k) const
{
	bool found = false;
	files.each_last_first(key_of(file), [&](uint64_t place, size_t n) {
		k = n;
		return found = place == at;
	});
	return found;
}

bool record_index::holds_row(const record_row &r, uint64_t at) const
{
	std::string line;
	return rows && rows->line_at(at, line) && line + "\n" == row_text(r);
}

bool record_index::original_row(const std::string &place, record_row &r) const
{
	return last_row(places, place, r, [&](const record_row &row, size_t) { return row.file == place; });
}

bool record_index::kept_copy(const std::string &original, std::string &file) const
{
	record_row r;
	if (!last_row(by_full_path(), original, r, [&](const record_row &row, size_t) {
		return row.kind == row_kind::kept && row.resolved == original;
	}))
		return false;
	file = r.file;
	return true;
}

std::vector<std::string> record_index::places_of(const std::string &original) const
{
	// Each place once, in the record's order.
	std::vector<std::string> all, out;
	record_row r;
	last_row(by_full_path(), original, r, [&](const record_row &row, size_t) {
		if (row.kind == row_kind::original && row.resolved == original)
			all.push_back(row.file);
		return false;
	});
	for (size_t k = all.size(); k-- > 0;)
		if (std::find(out.begin(), out.end(), all[k]) == out.end())
			out.push_back(all[k]);
	return out;
}

void record_index::original(size_t k, record_row &r) const
{
	// Read on from the one before, passing over the other rows unread, or
	// from the first; n: the number the next original met has.
	const row_kind kind = row_kind::original;
	std::string why;
	uint64_t at = first;
	size_t n = 0;
	bool found;
	if (k != 0 && k == cursor + 1) {
		at = cursor_at, n = k;
		if (!rows->move_to(cursor_next, why))
			fail_run(line::record_read_error, path, why);
		found = read_next(r, at, kind_bit(kind));
	} else {
		read_at(first, r);
		found = r.kind == kind && n++ == k;
	}
	while (!found && read_next(r, at, kind_bit(kind)))
		found = n++ == k;
	if (!found)
		fail_run(line::record_read_error, path, "it changed as it was read");
	cursor = k, cursor_at = at, cursor_next = rows->next_place();
}

static std::string row_text(const record_row &r)
{
	std::string fields[column_count] = {kind_names[size_t(r.kind)], r.file, r.original, r.resolved, r.image,
	                                    r.offset, r.width, r.height, r.palette, r.catalogue,
	                                    std::to_string(r.length), digest_text(r.digest), r.entries,
	                                    r.colours, r.seen, r.source};
	std::string line;
	for (size_t k = 0; k < column_count; k++)
		line += (k ? "\t" : "") + escape_field(fields[k]);
	return line + "\n";
}

record_writer::~record_writer()
{
	if (rows)
		fclose(rows);
}

// The rows wait in a scratch file: one that cannot be made or written
// fails the record.
void record_writer::fail() { fail_run(line::file_write_error, out.dir + record_name); }

void record_writer::add(const record_row &r)
{
	if (!rows && !(rows = scratch_file()))
		fail();
	std::string line = row_text(r);
	if (fwrite(line.data(), 1, line.size(), rows) != line.size())
		fail();
	keys.add(row_key(r));
}

void record_writer::add_now(const record_row &r)
{
	add(r);
	// After a blank line: a last line someone cut short ends before it.
	if (!append_to_file(*out.sys, out.dir, record_name, "\n" + row_text(r)))
		fail();
}

void record_writer::finish(const std::function<void(record_row &, bool ours, uint64_t at)> &look)
{
	sink s;
	sink_open(s, out, record_name, line::file_create_error);
	std::string head = std::string(version_line) + "\n" + columns_line + "\n";
	sink_bytes(s, (const unsigned char *)head.data(), head.size());
	auto put = [&](record_row r, bool ours, uint64_t at) {
		if (look)
			look(r, ours, at);
		std::string line = row_text(r);
		sink_bytes(s, (const unsigned char *)line.data(), line.size());
	};
	std::string why;
	// The rows before, but those this run wrote anew. A record that cannot
	// be read whole now (a disc that fails, another program writing into
	// it) is left as it is: written from what could be read, it would lose
	// the rest.
	if (!each_record_row_at(*out.sys, out.dir, [&](const record_row &r, uint64_t at) {
		if (!keys.has(row_key(r)))
			put(r, false, at);
	}, why))
		fail_run(line::record_read_error, out.dir + record_name, why);
	if (rows) {
		if (fflush(rows) != 0 || fseek(rows, 0, SEEK_SET) != 0)
			sink_fail(s);
		line_reader in{rows};
		std::string line;
		record_row r;
		for (size_t n = 1; in.next(line); n++)
			if (!parse_row(line, n, column_count, r, why))
				sink_fail(s);  // what this run wrote itself
			else
				put(r, true, 0);
		if (ferror(rows))
			sink_fail(s);
	}
	sink_close(s);
}

std::string entries_text(const bool used[256])
{
	static const char hex[] = "0123456789abcdef";
	std::string s;
	for (unsigned n = 0; n < 256; n += 4)
		s += hex[used[n] << 3 | used[n + 1] << 2 | used[n + 2] << 1 | used[n + 3]];
	return s;
}

bool entries_from_text(const std::string &s, bool used[256])
{
	if (s.size() != 64)
		return false;
	for (unsigned k = 0; k < 64; k++) {
		int d = hex_digit(s[k]);
		if (d < 0)
			return false;
		for (unsigned b = 0; b < 4; b++)
			used[4 * k + b] = d >> (3 - b) & 1;
	}
	return true;
}
