#include "convert.h"

#include "../core/digest.h"
#include "../core/sink.h"
#include "../game/entries.h"
#include "../game/naming.h"
#include "../platform/platform.h"
#include "../run/layout.h"
#include "../run/run.h"
#include "../run/walk.h"
#include "palettes.h"

static const char head[] =
	"Usage: qzt2bmp [OPTION]... [FILE | PATTERN | FOLDER]...\n"
	"Convert the game's textures (.TEX) and backgrounds (.BG) into bitmaps (.BMP,\n"
	"or .PNG with --png).\n"
#ifdef _WIN32
	"Drop files or folders on qzt2bmp.exe, or name them: qzt2bmp.exe D:\\TEX\\*.TEX\n"
	"A folder stands for every file in it. With no argument, a file is asked for.\n"
#else
	"A folder stands for every file in it; a pattern such as 'TEX/*.TEX' may be\n"
	"quoted or left to the shell. With no argument, a file is asked for.\n"
#endif
	"\n";

static const char tail[] =
	"\n"
#ifdef _WIN32
	"Without -o, bitmaps go to the folder that holds qzt2bmp.exe. The catalogue,\n"
	"00QZT1.BIN or 00QZT2.BIN, is looked for in each file's folder and every folder\n"
	"above it, up to the root of its drive: a copied disc finds its own.\n"
#else
	"Without -o, bitmaps go to the folder that holds the program, or to the current\n"
	"folder when it was started through PATH. The catalogue, 00QZT1.BIN or\n"
	"00QZT2.BIN, is looked for in each file's folder and the folders above it.\n"
#endif
	"\n"
	"Exit status: 0 when every argument named a file and the run reached its end\n"
	"(a file that cannot convert says so and is passed over); 1 when an argument\n"
	"named no file, an option was not understood, or a fatal line ended the run.\n";

const program_def qzt2bmp_program = {"qzt2bmp", 0, {&shared_options, &info_options, nullptr}, head, tail};

// Whether an image of w x h of this kind can be written in format f; when
// not, its line names it.
static bool fits(run_context &c, const image_format &f, const std::string &rel, size_t w, size_t h, bool indexed)
{
	refusal r = f.refuses(w, h, indexed);
	if (r.refused)
		say(c, r.id, {c.out.dir + rel, std::to_string(w), std::to_string(h)});
	return !r.refused;
}

// Whether the file of the work folder at rel, there already, is one this
// run may replace with what put makes: one the record says qzt2bmp wrote
// and that nobody changed since, or one this run wrote itself. Another
// (an edit, or a file from before the record) is kept when it differs from
// what put makes; then, or when it is the same, nothing is written, and
// digest gets what put makes all the same.
bool replaceable(run_context &c, const std::string &rel, const std::function<void(sink &)> &put, uint64_t &digest,
                 uint64_t &length, bool &kept, file_look &there)
{
	kept = false;
	work_folder &w = c.work;
	there = file_look();
	if (!w.on || c.opts.force)
		return true;
	there = stamp_of(c, rel);
	if (c.out.written.has(rel) || !read_in_folder(c, rel))
		return true;
	record_row row;
	if (w.before.file_row(record_path(rel), row) && digest_of(w.file.data(), w.file.size()) == row.digest)
		return true;
	std::vector<unsigned char> made;
	sink s;
	sink_collect(s, c.out.chunk, made);
	put(s);
	sink_close(s);
	digest = s.hash.value();
	length = s.length;
	kept = made != w.file;
	return false;
}

bool write_in_folder(run_context &c, const std::string &rel, const std::function<void(sink &)> &put, line create_line,
                     line twice_line, line kept_line, uint64_t &digest, uint64_t &length)
{
	bool kept;
	file_look there;
	if (replaceable(c, rel, put, digest, length, kept, there)) {
		sink s;
		sink_open(s, c.out, rel, create_line);
		put(s);
		// Replaced only if still the file found: an edit saved while this
		// one was made is kept.
		std::function<bool()> changed;
		if (c.work.on && !c.opts.force)
			changed = [&] {
				file_look now = stamp_of(c, rel);
				return now.stamped != there.stamped || now.length != there.length || now.time != there.time;
			};
		bool first = sink_close_unless(s, changed, kept);
		if (!first && !kept)
			say(c, twice_line, {s.path});
		digest = s.hash.value(), length = s.length;
	}
	if (kept) {
		say(c, kept_line, {c.out.dir + rel});
		c.counts.kept++;
	}
	return kept;
}

std::string note_written(run_context &c, const std::string &rel, bool kept)
{
	if (kept)
		c.work.kept.put(record_path(rel));
	return look_of_written(stamp_of(c, rel), !kept);
}

record_row row_of(run_context &c, row_kind kind, const std::string &rel, const std::string &path)
{
	record_row r;
	r.kind = kind;
	r.file = record_path(rel);
	r.original = path;
	r.resolved = full_path_of(path);
	r.catalogue = c.cat_path;
	return r;
}

static std::string hex_of(const unsigned char *p, size_t n)
{
	static const char hex[] = "0123456789abcdef";
	std::string s;
	for (size_t i = 0; i < n; i++)
		s += hex[p[i] >> 4], s += hex[p[i] & 15];
	return s;
}

// The palette entries a texture's image uses.
static std::string entries_used(const planned_image &p, const unsigned char *data)
{
	bool used[256] = {};
	mark_used(used, data, p.bytes);
	if (p.bytes < size_t(p.w) * size_t(p.h))
		used[0] = true;  // pixels past the file's end are index 0
	return entries_text(used);
}

void write_image(run_context &c, const image_format &f, const file_source &from, const planned_image &p,
                 const file_kind &kind, const unsigned char *data, size_t len, const unsigned char *palette)
{
	bool indexed = kind.px == pixels::indexed;
	size_t w = size_t(p.w), h = size_t(p.h);
	std::string rel = from.sub + p.base + f.ext;
	if (!fits(c, f, rel, w, h, indexed))
		return;
	image img{indexed, w, h, data, len, palette};
	make_sub(c, from.sub);
	uint64_t digest = 0, length = 0;
	// Each writer's own wording, as the BMP writers have always had it.
	bool kept = write_in_folder(c, rel, [&](sink &s) { f.put(s, img); },
	                            indexed ? line::indexed_create_error : line::file_create_error,
	                            line::bitmap_written_twice, line::edited_bitmap_kept, digest, length);
	if (!c.work.on)
		return;
	std::string seen = note_written(c, rel, kept);
	c.counts.bitmaps += !kept;
	record_row r = row_of(c, row_kind::bitmap, rel, from.path);
	r.seen = seen;
	r.image = from.images > 1 ? std::to_string(from.image) : "";
	r.offset = std::to_string(p.at), r.width = std::to_string(p.w), r.height = std::to_string(p.h);
	r.palette = from.palette;
	r.length = length, r.digest = digest;
	r.source = from.source;
	if (indexed) {
		r.entries = entries_used(p, data);
		r.colours = digest_text(digest_of(palette, palette_bytes));
	}
	c.work.rows->add(r);
}

// The palette of a texture, once a run for each source and content.
static void record_colours(run_context &c, const texture_layout &t, const std::string &from)
{
	if (!c.work.on)
		return;
	std::string source = full_path_of(from);
	uint64_t d = digest_of(t.palette, palette_bytes);
	if (!c.colours_recorded.put(source + "\t" + digest_text(d)))
		return;
	record_row r;
	r.kind = row_kind::colours;
	r.palette = source;
	r.length = t.held;
	r.digest = d;
	r.entries = hex_of(t.palette, palette_bytes);
	c.work.rows->add(r);
}

// The row of the original converted; a texture whose palette is its own
// adds the entries the put-back rule counts in use.
static void record_original(run_context &c, const file_source &from, const std::string &name, const unsigned char *data,
                            size_t size, const texture_layout *t)
{
	if (!c.work.on)
		return;
	record_row r = row_of(c, row_kind::original, from.sub + from.disk_name, from.path);
	r.length = size, r.digest = digest_of(data, size);
	if (t && t->embedded()) {
		bool used[256];
		own_entries_in_use(c, from.dir, name, data, size, t->offset, used);
		r.entries = entries_text(used);
	}
	c.work.rows->add(r);
}

void convert_file(run_context &c, palette_files &pf, const file_source &from, const std::string &name,
                  const file_kind &kind, const unsigned char *data, size_t size)
{
	const image_format &f = image_formats[c.opts.format];
	std::string stem = stem_of(name);
	file_source image_from = from;
	if (c.work.on)
		image_from.source = digest_text(digest_of(data, size));
	if (kind.px == pixels::direct) {
		record_original(c, from, name, data, size, nullptr);
		image_from.images = 1;
		for (const planned_image &p : plan_background(stem, size).images)
			write_image(c, f, image_from, p, kind, data, size, nullptr);
		return;
	}
	texture_layout t;
	bool laid_out = lay_out_texture(c, from.dir, name, data, size, t);
	record_original(c, from, name, data, size, laid_out ? &t : nullptr);
	if (!laid_out)
		return;
	image_from.palette = t.embedded() ? "own" : t.palette_path;
	record_colours(c, t, t.embedded() ? from.path : t.palette_path);
	write_palette_file(c, pf, t, name, image_from);
	file_plan plan = plan_of(t, stem, size);
	image_from.images = plan.count;
	for (size_t k = 0; k < plan.images.size(); k++) {
		const planned_image &p = plan.images[k];
		image_from.image = k;
		write_image(c, f, image_from, p, kind, data + p.at, p.bytes, t.palette);
	}
	tell_too_many(c, plan, name);
}

// Whether the file at path is one bmp2qzt rebuilt in this run's work
// folder from an original elsewhere: converted into the folder, it would
// replace the bitmaps it was made of.
static bool rebuilt_here(run_context &c, const std::string &path)
{
	if (!c.work.on)
		return false;
	std::string full = full_path_of(path), dir = full_path_of(c.out.dir);
	record_row row;
	return full.compare(0, dir.size(), dir) == 0 && c.work.before.file_row(record_path(full.substr(dir.size())), row) &&
	       row.kind == row_kind::rebuilt && row.resolved != full;
}

static std::string plural(size_t n) { return n == 1 ? "" : "s"; }

int run_batch(int argc, char **argv)
{
	run_context c(qzt2bmp_program);
	return guarded_run(c, [&] {
		std::vector<std::string> inputs;
		int status;
		if (!read_command_line(c, argc, argv, inputs, status))
			return status;
		enter_run(c);
		if (!c.opts.output.empty() && !open_work_folder(c))
			return 1;
		palette_files pf;
		input_walk in(c);
		for (const std::string &input : inputs) {
			open_walk(in, input);
			std::string name, path;
			while (next_file(in, name, path)) {
				// The kind, and whether its bitmap can be written at all, are
				// known from the name and length: nothing is read in vain.
				std::string up = upper(name);
				const file_kind *kind = kind_of(up);
				if (!kind) {
					say(c, line::cannot_convert);
					continue;
				}
				if (rebuilt_here(c, path)) {
					say(c, line::rebuilt_passed_over, {path});
					continue;
				}
				size_t len;
				FILE *f = open_file(c, path, len);
				if (kind->px == pixels::direct && !fits(c, image_formats[c.opts.format], in.sub + stem_of(up) +
				                                        image_formats[c.opts.format].ext,
				                                        background_width(len), bg_rows, false)) {
					fclose(f);
					continue;
				}
				unsigned char *data = read_whole(c, f, path, len);
				file_source from;
				from.path = path, from.dir = in.source_dir, from.sub = in.sub, from.disk_name = name;
				convert_file(c, pf, from, up, *kind, data, len);
			}
		}
		if (c.work.on) {
			close_work_folder(c);
			const work_counts &n = c.counts;
			say(c, line::work_folder,
			    {c.out.dir, std::to_string(n.bitmaps), plural(n.bitmaps), std::to_string(n.palettes),
			     plural(n.palettes), std::to_string(n.kept), plural(n.kept)});
		}
		return c.unmatched ? 1 : 0;
	});
}
