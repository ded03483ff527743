#include "work.h"

#include "../core/error.h"
#include "../platform/platform.h"
#include "context.h"

bool open_work_folder(run_context &c, bool create)
{
	work_folder &w = c.work;
	std::string why;
	if (!read_record(*c.sys, c.out.dir, w.before, why)) {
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

void close_work_folder(run_context &c)
{
	if (c.work.rows)
		c.work.rows->finish();
	c.work.rows.reset();
}
