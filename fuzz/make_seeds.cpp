// fuzz_seeds DIR: writes a seed corpus for fuzz_convert, one case for every
// route of the conversion, made with the sample generator.
// fuzz_seeds --bmp DIR: one bitmap of every kind the BMP reader takes, for
// fuzz_bmp.
// fuzz_seeds --pal DIR: palette files of every kind as this program writes
// them and as editors do, for fuzz_palfile.
// fuzz_seeds --png DIR: our writers' two kinds of PNG, and one PNG of every
// other colour type, depth and interlacing the PNG reader takes, for
// fuzz_png.
#include <cstdio>
#include <cstring>

#include "bmpgen.h"
#include "case.h"
#include "codec/palfile.h"
#include "codec/png.h"
#include "convert/convert.h"
#include "core/sink.h"
#include "pnggen.h"
#include "run/run.h"
#include "samples.h"

// Cuts a whole generated catalogue down to the part a case carries. The order is fixed by
// stage::begin, which copies the first 156 bytes to the extra table's place and everything after
// them to the main table's. 156 bytes are six entries of 26, kept even when extra is shorter, so
// the main table starts at the same point in each case.
static bytes tables(int variant, const std::vector<cat_entry> &main_table, const std::vector<cat_entry> &extra)
{
	bytes cat = make_catalogue(variant, main_table, extra);
	size_t main_at = variant == 2 ? 252840 : 254504;
	bytes out(cat.begin() + 46012, cat.begin() + 46012 + 156);
	// One entry beyond those given is copied too: eight entries make 9 * 26 = 234 bytes, and 390
	// with the extra table.
	out.insert(out.end(), cat.begin() + main_at, cat.begin() + main_at + 26 * (main_table.size() + 1));
	return out;
}

// 7 x 3 bitmaps: odd rows, so that every kind has padding.
static void write_bmp_seeds(const std::string &dir)
{
	struct {
		const char *name;
		int header, bits, compression;
		bool top_down;
		std::vector<uint32_t> masks;
		// The rle8 stream sets three pixels to 1, then 4, 5, 6 literally with a padding byte,
		// jumps one right and one up, ends that line, fills the third row with seven 2s and gives
		// one pixel more than the row holds. The second row and the first row's last pixel are
		// never set. The rle4 stream takes the same path, its last run being 8 pixels in a row of
		// 7.
		bytes rle;
	} kinds[] = {
		{"1bit", 40, 1, 0, false, {}, {}},
		{"4bit", 40, 4, 0, false, {}, {}},
		{"8bit", 40, 8, 0, false, {}, {}},
		{"8bit-topdown", 40, 8, 0, true, {}, {}},
		{"8bit-v5", 124, 8, 0, false, {}, {}},
		{"rle8", 124, 8, 1, false, {}, {3, 1, 0, 3, 4, 5, 6, 0, 0, 2, 1, 1, 0, 0, 7, 2, 1, 9, 0, 1}},
		{"rle4", 40, 4, 2, false, {}, {3, 0x12, 0, 3, 0x45, 0x60, 0, 2, 1, 1, 0, 0, 8, 0x77, 0, 1}},
		{"16bit-555", 40, 16, 0, false, {}, {}},
		{"16bit-565", 40, 16, 3, false, {0xf800, 0x7e0, 0x1f}, {}},
		{"16bit-565-v5", 124, 16, 3, true, {0xf800, 0x7e0, 0x1f}, {}},
		{"24bit", 40, 24, 0, false, {}, {}},
		{"24bit-topdown", 40, 24, 0, true, {}, {}},
		{"32bit", 40, 32, 0, false, {}, {}},
		{"32bit-fields-v4", 108, 32, 3, false, {0xff, 0xff00, 0xff0000, 0xff000000}, {}},
	};
	make_dir(dir);
	for (auto &k : kinds) {
		bmp_spec s;
		s.header = k.header, s.width = 7, s.height = 3, s.top_down = k.top_down;
		s.bits = k.bits, s.compression = k.compression, s.masks = k.masks, s.data = k.rle;
		// The test of bits comes first, so the shift is never done with 32. An 8-bit bitmap gets a
		// short table of 16 colours, a 1-bit one 2.
		for (uint32_t i = 0; k.bits <= 8 && i < (1u << k.bits) && i < 16; i++)
			s.table.push_back(i * 0x110b05);
		// Indexes wrap at the table's length, so none points past it; deeper pixels take a
		// wrapping product that varies their bits.
		for (uint32_t i = 0; i < 21; i++)
			s.pixels.push_back(k.bits <= 8 ? i % s.table.size() : i * 0x9e3779b9u);
		write_file(dir + "/" + k.name + ".bmp", make_bmp(s));
	}
}

// A run's folder to write seeds into, as the programs write their files.
struct seed_folder {
	run_context c{qzt2bmp_program};
	explicit seed_folder(const std::string &dir)
	{
		enter_run(c);
		// The slash is needed because file names are appended to the folder as it stands.
		c.out.dir = dir + "/";
	}
	~seed_folder() { leave_run(c); }
};

static void write_pal_seeds(const std::string &dir)
{
	make_dir(dir);
	seed_folder out(dir);
	bytes pal = make_palette(2);
	for (const pal_kind &k : pal_kinds) {
		sink s;
		sink_open(s, out.c.out, std::string("K_KIHON") + k.ext, line::file_create_error);
		k.put(s, pal.data(), "K_KIHON");
		sink_close(s);
	}
	// Between them the texts have CRLF, lone CR and LF line ends, a byte order mark, blank lines,
	// a fourth value after a colour and a last line left unended.
	const char *texts[] = {
		"GIMP Palette\r\nName:\tFaces\r\nColumns: 4\r\n#\r\n# skin\r\n255\t204\t170\tSkin\r\n\t0 0 0\r\n\r\n1 2 3",
		"\xEF\xBB\xBFGIMP Palette\rChannels: RGBA\r#\r255   0   0 255\tUntitled\r",
		"JASC-PAL\n0100\n3\n255 0 0\n0 255 0 128\n\n0 0 255",
	};
	int n = 0;
	for (const char *t : texts)
		write_file(dir + "/text" + std::to_string(n++), bytes(t, t + strlen(t)));
	// 768 bytes of colours, then the count, high byte first: 0 and 16 give 16 colours, within the
	// 256 that fuzz_palfile accepts for this length.
	bytes act(772, 0x5A);
	act[768] = 0, act[769] = 16, act[770] = 0xFF, act[771] = 0xFF;
	write_file(dir + "/counted.act", act);
}

static void write_png_seeds(const std::string &dir)
{
	make_dir(dir);
	bytes pal = make_palette(2), idx = make_indexes(7, 3, 1), px = make_background(7, gradient);
	{
		// The block ends the run before the plain files below are written.
		seed_folder out(dir);
		for (int indexed = 0; indexed < 2; indexed++) {
			sink s;
			sink_open(s, out.c.out, indexed ? "ours-indexed.png" : "ours-rgb.png", line::file_create_error);
			const bytes &data = indexed ? idx : px;
			put_png(s, image{indexed != 0, 7, 3, data.data(), data.size(), pal.data()});
			sink_close(s);
		}
	}
	struct {
		int colour;
		std::vector<int> depths;
	} kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
	// Fifteen pairs of type and depth, each with and without interlacing, give 30 files. At 7 x 5
	// none of Adam7's seven passes is empty; with fewer than five rows the third would be.
	for (auto &k : kinds)
		for (int d : k.depths)
			for (bool adam7 : {false, true})
				write_file(dir + "/type" + std::to_string(k.colour) + "-" + std::to_string(d) + (adam7 ? "-adam7" : "") +
				           ".png", make_png(7, 5, d, k.colour, adam7));
}

int main(int argc, char **argv)
{
	if (argc == 3 && !strcmp(argv[1], "--bmp")) {
		write_bmp_seeds(argv[2]);
		return 0;
	}
	if (argc == 3 && !strcmp(argv[1], "--pal")) {
		write_pal_seeds(argv[2]);
		return 0;
	}
	if (argc == 3 && !strcmp(argv[1], "--png")) {
		write_png_seeds(argv[2]);
		return 0;
	}
	if (argc != 2) {
		fprintf(stderr, "usage: fuzz_seeds DIR, fuzz_seeds --bmp DIR, --pal DIR or --png DIR\n");
		return 2;
	}
	std::string dir = argv[1];
	make_dir(dir);
	// Names are listed by their first seven characters, so MULTI.TEX is found as MULTI.T, here
	// twice with different sizes. HUGE.TE claims 32767 x 32767 pixels, while its case below holds
	// 256 indexes.
	std::vector<cat_entry> main_table = {{"MULTI.T", 8, 8, 3}, {"KFACE.T", 8, 4, 0}, {"XYZ_AB1", 6, 5, 0},
	                                     {"MULTI.T", 4, 4, 0}, {"HUGE.TE", 32767, 32767, 0}, {"AB.TEX", 3, 3, 0},
	                                     {"YSIGN.T", 5, 2, 0}, {"A.TEX", 2, 2, 2}};
	std::vector<cat_entry> extra = {{"EXTRA1.", 5, 3, 2}};
	bytes pal = make_palette(2);
	// Each case is flags, name, tables, contents. Flag 1 selects the second catalogue variant, 2
	// writes the case's own palette files from its first 512 bytes, and 4 uses the folder without
	// shared palettes. XYZ_AB1.TEX with flag 2 thus gets XYZ_AB1.PL and XYZ_A00.TEX. Empty tables
	// leave the catalogue all zeros.
	std::vector<fuzz_case> cases = {
		{0, "SKY01.BG", {}, make_background(16, gradient)},
		{0, "bars.bg", {}, make_background(5, colour_bars)},
		{0, "NOTES.TXT", {}, {1, 2, 3}},
		{0, "MULTI.TEX", tables(1, main_table, extra), join(pal, make_indexes(8, 28, 1))},
		{1, "MULTI.TEX", tables(2, main_table, extra), join(pal, make_indexes(8, 28, 1))},
		{0, "KFACE.TEX", tables(1, main_table, extra), make_indexes(8, 4, 2)},
		{4, "KFACE.TEX", tables(1, main_table, extra), make_indexes(8, 4, 2)},  // no K_KIHON.PL
		{0, "YSIGN.TEX", tables(1, main_table, extra), make_indexes(5, 2, 2)},
		{4, "YSIGN.TEX", tables(2, main_table, extra), make_indexes(5, 2, 2)},
		{0, "AB.TEX", tables(1, main_table, extra), join(pal, make_indexes(3, 3, 2))},  // a short name, matched whole
		{0, "A.TEX", tables(1, main_table, extra), join(pal, make_indexes(2, 4, 2))},
		{2, "XYZ_AB1.TEX", tables(1, main_table, extra), join(pal, make_indexes(6, 5, 3))},
		{0, "EXTRA1.TEX", tables(1, main_table, extra), join(pal, make_indexes(5, 6, 4))},
		{0, "HUGE.TEX", tables(1, main_table, extra), join(pal, make_indexes(16, 16, 5))},
		{2, "Z73A.TEX", {}, make_indexes(64, 20, 6)},
		{2, "Z71A.TEX", {}, make_indexes(32, 20, 7)},
		{0, "Z5ABC0.TEX", {}, join(pal, make_indexes(16, 16, 8))},
		{0, "Z5ABC1.TEX", {}, join(pal, make_indexes(16, 16, 9))},
		{0, "ZB01.TEX", {}, join(pal, make_indexes(16, 16, 10))},
		{0, "BG01.TEX", {}, join(pal, make_indexes(32, 32, 11))},
		{0, "OP01.TEX", {}, join(pal, make_indexes(240, 168, 12))},
		{0, "OP03.TEX", {}, join(pal, make_indexes(320, 224, 12))},
		{0, "OP04.TEX", {}, join(pal, make_indexes(240, 336, 12))},
		{0, "OP02.TEX", {}, bytes(300, 1)},
		{0, "QQQ.TEX", {}, bytes(16, 1)},
	};
	// Seeds are numbered by position, so a case inserted above renames those after it.
	int n = 0;
	for (const fuzz_case &c : cases)
		write_file(dir + "/seed" + std::to_string(n++), encode_case(c));
	return 0;
}
