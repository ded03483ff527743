/*
 * Puts the palette of a laid-out texture into the run's folder in the format the options choose,
 * unless the bytes last noted under that path are the same. With a work folder, the outcome also
 * becomes a row of the record.
 */
#include "palettes.h"

#include "../codec/palfile.h"
#include "../core/digest.h"
#include "../core/sink.h"
#include "../run/layout.h"
#include "convert.h"

void write_palette_file(run_context &c, palette_files &pf, const texture_layout &t, const std::string &name,
                        const file_source &from)
{
	if (c.opts.palettes < 0)
		return;
	const pal_kind &k = pal_kinds[c.opts.palettes];
	std::string base = palette_name(*t.source, name) + k.ext, rel = from.sub + base;
	std::vector<unsigned char> palette(t.palette, t.palette + palette_bytes);
	auto it = pf.written.find(rel);
	if (it != pf.written.end() && it->second == palette)
		return;
	pf.written[rel] = palette;
	make_sub(c, from.sub);
	uint64_t digest = 0, length = 0;
	bool kept = write_in_folder(c, rel, [&](sink &s) { k.put(s, t.palette, base); }, line::file_create_error,
	                            line::palette_written_twice, line::edited_palette_kept, digest, length);
	if (!c.work.on)
		return;
	std::string seen = note_written(c, rel, kept);
	// A kept edit adds 0 here, yet still gets its row below.
	c.counts.palettes += !kept;
	record_row r = row_of(c, row_kind::palette, rel, from.path);
	r.seen = seen;
	r.palette = t.embedded() ? "own" : t.palette_path;
	r.length = length, r.digest = digest;
	// Taken over the raw palette, whereas r.digest covers the bytes of the file.
	r.colours = digest_text(digest_of(t.palette, palette_bytes));
	c.work.rows->add(r);
}
