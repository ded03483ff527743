#include "output.h"

#include "../core/error.h"
#include "../core/sink.h"
#include "../platform/platform.h"
#include "../run/record.h"
#include "../run/walk.h"
#include "../run/work.h"

// A row of the record for a file bmp2qzt wrote at rel, from the original at
// path; at once into the record itself when now.
static void record_written(rebuild_run &r, row_kind kind, const std::string &rel, const std::string &path,
                           const sink &s, bool now = false)
{
	if (!r.c.work.on)
		return;
	record_row row;
	row.kind = kind;
	row.file = record_path(rel);
	row.original = path;
	row.resolved = full_path_of(path);
	row.catalogue = r.c.cat_path;
	row.length = s.length;
	row.digest = s.hash.value();
	if (now)
		r.c.work.rows->add_now(row);
	else
		r.c.work.rows->add(row);
}

// Keeps the original at path, which the file about to be written replaces,
// as kept_folder/SUB/NAME in the run's folder, once: a copy there already,
// or the one the record says was kept of it (by a run of the other
// layout), is never replaced. Where neither program takes it for an
// original again: no walk goes into that folder. Its path, as shown.
static std::string keep_original(rebuild_run &r, const std::string &path, const std::string &disk_name)
{
	std::string rel = as_dir(kept_folder) + r.sub + disk_name, shown;
	std::string recorded;
	if (r.c.work.before.kept_copy(full_path_of(path), recorded)) {
		std::string was = local_path(recorded);
		if (derived_exists(*r.c.sys, r.c.out.dir + source_dir_of(was), was.substr(source_dir_of(was).size()), shown))
			return shown;
	}
	if (derived_exists(*r.c.sys, r.c.out.dir + source_dir_of(rel), disk_name, shown) && shown == r.c.out.dir + rel)
		return shown;
	make_sub(r.c, source_dir_of(rel));
	FILE *f = open_input(*r.c.sys, path);
	if (!f)
		fail_run(line::file_read_error, path);
	sink s;
	try {
		sink_open(s, r.c.out, rel, line::file_create_error);
		unsigned char buf[1 << 14];
		for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
			sink_bytes(s, buf, n);
	} catch (...) {
		fclose(f);
		throw;
	}
	bool ok = !ferror(f);
	fclose(f);
	if (!ok)
		fail_run(line::file_read_error, path);
	sink_close(s);  // told on the line of the file that replaces it
	r.written++;
	record_written(r, row_kind::kept, rel, path, s, true);
	return s.path;
}

void write_output(rebuild_run &r, const std::string &source_dir, const std::string &disk_name, const std::string &path,
                  const unsigned char *data, size_t n)
{
	std::string rel = r.sub + disk_name, kept;
	folder_id from = folder_identity(*r.c.sys, source_dir), to = folder_identity(*r.c.sys, r.here());
	bool in_place = !path.empty() && from.known && to.known && from.a == to.a && from.b == to.b;
	if (in_place)
		kept = keep_original(r, path, disk_name);
	make_sub(r.c, r.sub);
	sink s;
	sink_open(s, r.c.out, rel, line::file_create_error);
	sink_bytes(s, data, n);
	bool again;
	if (in_place) {
		// The original replaced, and the record told so first: its own
		// write, not a change by anyone else, however the run ends.
		sink_flush(s);
		interrupts_held hold;
		record_written(r, row_kind::rebuilt, rel, path, s, true);
		record_written(r, row_kind::original, rel, path, s, true);
		again = !sink_close(s);
	} else {
		again = !sink_close(s);
		record_written(r, row_kind::rebuilt, rel, path, s);
	}
	if (again)
		say(r.c, line::file_written_twice, {s.path});
	if (in_place)
		say(r.c, line::file_written_kept, {s.path, kept});
	else
		say(r.c, line::file_written, {s.path});
	r.written++;
}
