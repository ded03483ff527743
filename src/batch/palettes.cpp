// The palette files qzt2bmp writes with --palettes.
#include "palettes.h"

#include <cstring>
#include <map>
#include <vector>

#include "../bitmap/palfile.h"
#include "../bitmap/sink.h"
#include "../catalogue/lookup.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "batch.h"
#include "options.h"

std::string palette_name(const texture_layout &t, const std::string &stem)
{
	if (t.embedded)
		return stem;
	return stem_of(upper(palette_shown.substr(source_dir_of(palette_shown).size())));
}

const char *set_palettes(const char *value)
{
	for (size_t k = 0; k < pal_kind_count; k++)
		if (!value || !strcmp(value, pal_kinds[k].option)) {
			settings.palettes = int(k);
			return nullptr;
		}
	return "gpl, pal or act";
}

// The palettes this run wrote, by file name: a palette that many textures
// use is written once. Another palette under a name written before (two
// folders' K_KIHON.PL that differ) replaces it, and the line says so.
static std::map<std::string, std::vector<unsigned char>> written;

void forget_palette_files() { written.clear(); }

void write_palette_file(const texture_layout &t, const std::string &stem)
{
	if (settings.palettes < 0)
		return;
	const pal_kind &k = pal_kinds[settings.palettes];
	std::string name = palette_name(t, stem);
	std::vector<unsigned char> palette(palette_buffer, palette_buffer + palette_bytes);
	auto it = written.find(name + k.ext);
	if (it != written.end() && it->second == palette)
		return;
	written[name + k.ext] = palette;
	sink s;
	sink_open(s, name + k.ext, "file create error![%s]\n");
	k.put(s, palette_buffer, name);
	sink_close(s, "palette written twice![%s]\n");
}
