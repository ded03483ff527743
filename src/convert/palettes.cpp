#include "palettes.h"

#include "../codec/palfile.h"
#include "../core/sink.h"
#include "../run/layout.h"

void write_palette_file(run_context &c, palette_files &pf, const texture_layout &t, const std::string &name)
{
	if (c.opts.palettes < 0)
		return;
	const pal_kind &k = pal_kinds[c.opts.palettes];
	std::string file = palette_name(*t.source, name) + k.ext;
	std::vector<unsigned char> palette(t.palette, t.palette + palette_bytes);
	auto it = pf.written.find(file);
	if (it != pf.written.end() && it->second == palette)
		return;
	pf.written[file] = palette;
	sink s;
	sink_open(s, c.out, file, line::file_create_error);
	k.put(s, t.palette, file);
	if (!sink_close(s))
		say(c, line::palette_written_twice, {s.path});
}
