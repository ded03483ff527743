#include "work.h"

#include "../core/digest.h"
#include "../core/error.h"
#include "../platform/platform.h"
#include "context.h"
#include "page.h"

bool open_work_folder(run_context &c, bool create)
{
	work_folder &w = c.work;
	std::string why;
	if (!w.indexed && !read_record(*c.sys, c.out.dir, w.before, why)) {
		say(c, line::record_read_error, {w.before.path, why});
		return false;
	}
	w.on = create || w.before.present;
	if (w.on)
		w.rows.reset(new record_writer(c.out));
	return true;
}

void make_sub(run_context &c, const std::string &sub)
{
	if (sub.empty() || sub == c.work.made)
		return;
	if (!make_dirs(c.out.dir + sub))
		fail_run(line::file_create_error, c.out.dir + sub);
	c.work.made = sub;
}

bool read_in_folder(run_context &c, const std::string &rel)
{
	FILE *f = open_input(*c.sys, c.out.dir + rel);
	if (!f)
		return false;
	size_t len = 0;
	bool ok = file_length(f, len);
	try {
		c.work.file.resize(ok ? len : 0);
	} catch (...) {
		fclose(f);
		throw;
	}
	ok = ok && (!len || fread(c.work.file.data(), 1, len, f) == len);
	fclose(f);
	if (!ok)
		fail_run(line::file_read_error, c.out.dir + rel);
	return true;
}

file_look stamp_of(run_context &c, const std::string &rel)
{
	file_look l;
	l.stamped = file_stamp(*c.sys, c.out.dir + rel, l.length, l.time);
	return l;
}

file_look stamp_of(FILE *f)
{
	file_look l;
	l.stamped = file_stamp(f, l.length, l.time);
	return l;
}

void note_look(run_context &c, const std::string &rel, file_look l, bool same, const record_row &row, size_t k)
{
	work_folder &w = c.work;
	l.state = same ? file_look::same : file_look::edited;
	if (same && l.stamped && l.length == row.length && l.time && k < w.before.file_rows()) {
		if (!w.looked_same)
			w.looked_same.reset(new uint64_t[w.before.file_rows()]());
		w.looked_same[k] = l.time;
		return;
	}
	w.looked.add(record_path(rel), kept_look(l));
}

static const char *const state_words[] = {"same", "edited", "missing"};

std::string look_of_written(file_look l, bool same)
{
	l.state = same ? file_look::same : file_look::edited;
	std::string s = state_words[size_t(l.state)];
	if (l.stamped)
		s += " " + std::to_string(l.length) + " " + std::to_string(l.time);
	return s;
}

namespace {

// A seen field back: its state, and its stamp when it has one; false when
// it is neither.
bool look_from_text(const std::string &seen, file_look &l)
{
	char word[8];
	unsigned long long length, time;
	int n = sscanf(seen.c_str(), "%7s %llu %llu", word, &length, &time);
	for (char k = 0; (n == 3 || n == 1) && k < 3; k++)
		if (std::string(word) == state_words[size_t(k)]) {
			l = n == 3 ? file_look{file_look::state_of(k), true, length, time} : file_look{file_look::state_of(k)};
			return true;
		}
	return false;
}

// A look is trusted later only when the file was last changed well before
// it: a change within the same tick of a coarse clock (two seconds on
// FAT) would leave its stamp as it was.
std::string look_text(const file_look &l, uint64_t now)
{
	std::string s = state_words[size_t(l.state)];
	if (l.stamped && l.state != file_look::missing && l.time + 2000000000ull < now)
		s += " " + std::to_string(l.length) + " " + std::to_string(l.time);
	return s;
}

// Whether the file open in f holds the bytes of digest d.
bool has_digest(FILE *f, uint64_t d)
{
	digest64 h;
	unsigned char buf[1 << 16];
	for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
		h.add(buf, n);
	return !ferror(f) && h.value() == d;
}

// What is in the place of the file of row r, which lies at at in the
// record: as this run found it (by the row's number in the index, where
// the row there is the one indexed), as the record says when the stamp is
// the one it trusts, else read now. A look by path is the one to take
// where there are both: a file found edited stays edited.
file_look look_at(run_context &c, const record_row &r, uint64_t at)
{
	const record_index &idx = c.work.before;
	kept_look seen;
	size_t k;
	if (c.work.looked.find(r.file, seen))
		return seen.look();
	if (c.work.looked_same && idx.file_number(r.file, at, k) && c.work.looked_same[k] && idx.holds_row(r, at))
		return file_look{file_look::same, true, r.length, c.work.looked_same[k]};
	FILE *f = open_input(*c.sys, c.out.dir + local_path(r.file));
	if (!f)
		return file_look();
	file_look now = stamp_of(f), before;
	if (now.stamped && look_from_text(r.seen, before) && before.stamped && before.length == now.length &&
	    before.time == now.time) {
		fclose(f);
		return before;
	}
	now.state = has_digest(f, r.digest) ? file_look::same : file_look::edited;
	fclose(f);
	return now;
}

// The page, from the record just written. One that cannot be written is
// said, and the run goes on as it was: the record holds everything.
void write_folder_page(run_context &c)
{
	std::string path = c.out.dir + page_name, why;
	try {
		page_run run;
		run.program = c.program.name;
		run.kept = &c.work.kept;
		if (!write_page(c.out, run, why))
			say(c, line::page_not_written, {path, "the record cannot be read again: " + why});
	} catch (const fatal &f) {
		say(c, line::page_not_written,
		    {path, f.id == line::file_write_error ? "it could not be written whole" : "it cannot be created"});
	}
}

}  // namespace

void close_work_folder(run_context &c)
{
	if (!c.work.rows)
		return;
	uint64_t now = time_now();
	// The index holds the record it read (or a copy), never the file in
	// the folder, which is written anew.
	c.work.rows->finish([&](record_row &r, bool ours, uint64_t at) {
		file_look l;
		if (r.kind == row_kind::bitmap || r.kind == row_kind::palette)
			r.seen = look_text(ours && look_from_text(r.seen, l) ? l : look_at(c, r, at), now);
	});
	c.work.rows.reset();
	c.work.before = record_index();
	c.work.looked_same.reset();
	c.work.looked = key_rows<kept_look>();
	write_folder_page(c);
}
