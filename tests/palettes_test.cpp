// Palettes as files users edit: qzt2bmp --palettes writes each palette a
// run uses once, under the name of the file that holds it; bmp2qzt reads
// them back, changes exactly the entries that differ, recolours every image
// that uses the palette, and refuses what it cannot read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codec/palfile.h"
#include "bmpgen.h"
#include "helpers.h"

// 256 distinct colours, bit 15 set on every third entry.
static bytes distinct_palette(unsigned seed)
{
	bytes p;
	for (unsigned n = 0; n < 256; n++)
		put15(p, ((n * 1237 + seed) & 0x7FFF) | (n % 3 == 0 ? 0x8000 : 0));
	return p;
}

static std::string text_of(const bytes &b) { return std::string(b.begin(), b.end()); }
static bytes bytes_of(const std::string &s) { return bytes(s.begin(), s.end()); }

// A .gpl of the colours (0xRRGGBB), written as a hand edit may leave it:
// fields, a comment, tabs.
static std::string gpl(const std::vector<unsigned> &colours)
{
	std::string s = "GIMP Palette\nName: Edited\nColumns: 16\n#\n# by hand\n";
	for (unsigned c : colours)
		s += std::to_string(c >> 16) + "\t" + std::to_string(c >> 8 & 255) + "\t" + std::to_string(c & 255) + "\tcolour\n";
	return s;
}

static std::vector<unsigned> shown(const bytes &palette, unsigned count = 256)
{
	std::vector<unsigned> v;
	for (unsigned n = 0; n < count; n++)
		v.push_back(palette_rgb(palette, n));
	return v;
}

// palette with entry n given colour rgb, its bit 15 kept.
static bytes with(bytes palette, unsigned n, unsigned rgb)
{
	unsigned v = rgb15(rgb >> 16, rgb >> 8 & 255, rgb & 255) | (palette[2 * n] & 0x80) << 8;
	palette[2 * n] = (unsigned char)(v >> 8);
	palette[2 * n + 1] = (unsigned char)v;
	return palette;
}

struct Palettes : installed {
	std::string back, disc;
	bytes k_pal = distinct_palette(17), own = distinct_palette(5001), z_pal = distinct_palette(9000);
	bytes ka = make_indexes(8, 4, 0), kb = make_indexes(8, 4, 3), a00, ab1 = make_indexes(8, 4, 2);
	void SetUp() override
	{
		installed::SetUp();
		back = install_rebuild(t);
		disc = t / "disc/";
		make_dir(disc);
		write_file(disc + "00QZT1.BIN", make_catalogue(1, {{"KA.TEX", 8, 4, 0}, {"KB.TEX", 8, 4, 0},
		                                                   {"XYZ_A00.TEX", 8, 4, 0}, {"XYZ_AB1.TEX", 8, 4, 0}},
		                                               {}));
		a00 = join(own, make_indexes(8, 4, 1));
		write_file(disc + "K_KIHON.PL", k_pal);
		write_file(disc + "KA.TEX", ka);
		write_file(disc + "KB.TEX", kb);
		write_file(disc + "XYZ_A00.TEX", a00);
		write_file(disc + "XYZ_AB1.TEX", ab1);
		write_file(disc + "Z73A.PL", z_pal);
		write_file(disc + "Z73A.TEX", make_indexes(64, 864, 4));
	}
	std::string path(const std::string &name) { return disc + name + "\n"; }
	// The files of the program's folder that are neither bitmaps nor the
	// programs.
	std::vector<std::string> written()
	{
		std::vector<std::string> names;
		for (const std::string &n : list_dir(out))
			if (n != "qzt2bmp" && n != "bmp2qzt" && n.find(".BMP") == std::string::npos)
				names.push_back(n);
		return names;
	}
	void remove_all(const std::vector<std::string> &names)
	{
		for (const std::string &n : names)
			unlink((out + n).c_str());
	}
};

static std::string summary(int written, int unchanged, int failed)
{
	return std::to_string(written) + " written, " + std::to_string(unchanged) + " unchanged, " +
	       std::to_string(failed) + " failed\n";
}

TEST_F(Palettes, EachPaletteWrittenOnceUnderItsOwnName)
{
	for (const pal_kind &k : pal_kinds) {
		SCOPED_TRACE(k.option);
		std::string ext = k.ext;
		run_result r = run(exe, {std::string("--palettes=") + k.option, disc + "*.TEX"});
		ASSERT_EQ(r.status, 0) << r;
		// Only the progress lines: nothing written twice, though two
		// textures use K_KIHON.PL and two XYZ_A00's palette.
		EXPECT_EQ(r.out, path("KA.TEX") + path("KB.TEX") + path("XYZ_A00.TEX") + path("XYZ_AB1.TEX") + path("Z73A.TEX"));
		std::vector<std::string> names = written();
		EXPECT_EQ(names, (std::vector<std::string>{"K_KIHON" + ext, "XYZ_A00" + ext, "Z73A" + ext}));
		// All 256 entries in order, at the bitmaps' values.
		for (auto &c : std::vector<std::pair<std::string, bytes>>{{"K_KIHON", k_pal}, {"XYZ_A00", own}, {"Z73A", z_pal}}) {
			bytes f = read_bytes(out + c.first + ext);
			pal_colours got;
			result read = k.read(f.data(), f.size(), got);
			ASSERT_TRUE(read) << c.first << read.why;
			ASSERT_EQ(got.count, 256);
			for (unsigned n = 0; n < 256; n++)
				ASSERT_EQ(unsigned(got.rgb[n][0]) << 16 | got.rgb[n][1] << 8 | got.rgb[n][2], palette_rgb(c.second, n))
					<< c.first << " entry " << n;
		}
		// Untouched, they change nothing; bmp2qzt takes the same command line.
		r = run(back, {std::string("--palettes=") + k.option, disc + "*.TEX"});
		EXPECT_EQ(r.status, 0) << r;
		EXPECT_EQ(r.out, path("KA.TEX") + path("KB.TEX") + path("XYZ_A00.TEX") + path("XYZ_AB1.TEX") + path("Z73A.TEX") +
		                     summary(0, 5, 0));
		EXPECT_EQ(written(), names);
		remove_all(names);
	}
	// Without the option none is written; a kind not known is refused
	// before anything is.
	ASSERT_EQ(run(exe, {disc + "*.TEX"}).status, 0);
	EXPECT_EQ(written(), std::vector<std::string>{});
	unlink((out + "KA.BMP").c_str());
	run_result r = run(exe, {"--palettes=bmp", disc + "KA.TEX"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "qzt2bmp: option '--palettes' takes gpl, pal or act\nTry 'qzt2bmp --help'.\n");
	EXPECT_FALSE(exists(out + "KA.BMP"));
}

// K_KIHON.GPL edited in an editor: both textures that use it convert to
// the new colours once the new K_KIHON.PL is in the tree, and an RGB edit
// of one of them, put back in the same run, keeps its untouched pixels'
// indexes though their colours are no longer in the palette.
TEST_F(Palettes, ASharedPaletteRecoloursEveryTextureThatUsesIt)
{
	ASSERT_EQ(run(exe, {"--palettes", disc + "K*.TEX"}).status, 0);
	std::vector<unsigned> c = shown(k_pal);
	// Entries 0 and 4 used by KA, 111 by KB, 3 by neither (bit 15 set on 0,
	// 3 and 111); entry 5 given a colour at 8 bits that is the same at 5.
	unsigned red = 0xF80000, green = 0x00F800, blue = 0x0000F8;
	c[0] = red, c[3] = red, c[4] = green, c[111] = blue, c[5] |= 0x030201;
	write_file(out + "K_KIHON.GPL", bytes_of(gpl(c)));
	// KA.BMP in RGB mode: one pixel painted in entry 4's new colour.
	decoded_image ka_img = decode(out + "KA.BMP");
	bmp_spec s;
	s.width = 8, s.height = 4, s.bits = 24;
	for (int i = 0; i < 32; i++)
		s.pixels.push_back(ka_img.pixel(i % 8, i / 8));
	s.pixels[31] = green;
	write_file(out + "KA.BMP", make_bmp(s));

	run_result r = run(back, {disc + "K*.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, path("KA.TEX") + "palette changed![" + out + "K_KIHON.GPL]: 4 entries\n" + path("KB.TEX") +
	                     summary(1, 1, 0));
	bytes want_pal = with(with(with(with(k_pal, 0, red), 3, red), 4, green), 111, blue);
	EXPECT_EQ(read_bytes(out + "K_KIHON.PL"), want_pal);
	bytes want_ka = ka;
	want_ka[31] = 4;
	EXPECT_EQ(read_bytes(out + "KA.TEX"), want_ka);
	EXPECT_FALSE(exists(out + "KB.TEX"));

	// In the tree, both convert to the new colours; put back again with
	// the same palette file, nothing changes.
	write_file(disc + "K_KIHON.PL", want_pal);
	write_file(disc + "KA.TEX", want_ka);
	remove_all({"K_KIHON.PL", "KA.TEX"});
	ASSERT_EQ(run(exe, {disc + "K*.TEX"}).status, 0);
	for (auto &f : std::vector<std::pair<std::string, bytes>>{{"KA", want_ka}, {"KB", kb}}) {
		decoded_image im = decode(out + f.first + ".BMP");
		for (int i = 0; i < 32; i++)
			ASSERT_EQ(im.pixel(i % 8, i / 8), palette_rgb(want_pal, f.second[size_t(i)])) << f.first << " pixel " << i;
	}
	r = run(back, {disc + "K*.TEX"});
	EXPECT_EQ(r.out, path("KA.TEX") + path("KB.TEX") + summary(0, 2, 0)) << r;
	EXPECT_EQ(written(), std::vector<std::string>{"K_KIHON.GPL"});
	// A K_KIHON.PL of an earlier run that differs is kept, and said once.
	write_file(out + "K_KIHON.PL", k_pal);
	r = run(back, {disc + "K*.TEX"});
	EXPECT_EQ(r.out, path("KA.TEX") + "older file kept![" + out + "K_KIHON.PL]\n" + path("KB.TEX") + summary(0, 2, 0)) << r;
	EXPECT_EQ(read_bytes(out + "K_KIHON.PL"), k_pal);
}

// A texture's own palette, edited as a JASC file with CRLF line ends that
// holds fewer than 256 entries: the texture's first 512 bytes change, and
// its borrower, put back with it or alone, maps against the new palette.
TEST_F(Palettes, AnOwnPaletteChangesInItsTextureAndItsBorrowersFollow)
{
	ASSERT_EQ(run(exe, {"--palettes=pal", disc + "XYZ_*.TEX"}).status, 0);
	std::string jasc = "JASC-PAL\r\n0100\r\n4\r\n";
	std::vector<unsigned> c = shown(own, 4);
	c[3] = 0x102030;
	for (unsigned v : c)
		jasc += std::to_string(v >> 16) + " " + std::to_string(v >> 8 & 255) + " " + std::to_string(v & 255) + "\r\n";
	write_file(out + "XYZ_A00.PAL", bytes_of(jasc));
	bytes want = with(a00, 3, 0x102030);

	for (std::string pattern : {"XYZ_*.TEX", "XYZ_AB1.TEX"}) {
		SCOPED_TRACE(pattern);
		run_result r = run(back, {disc + pattern});
		EXPECT_EQ(r.status, 0) << r;
		bool both = pattern == "XYZ_*.TEX";
		// Alone, the borrower writes its companion anew, palette only.
		std::string changed = "palette changed![" + out + "XYZ_A00.PAL]: 1 entry\n";
		EXPECT_EQ(r.out, both ? path("XYZ_A00.TEX") + changed + path("XYZ_AB1.TEX") + summary(1, 1, 0)
		                      : path("XYZ_AB1.TEX") + changed + summary(0, 1, 0));
		EXPECT_EQ(read_bytes(out + "XYZ_A00.TEX"), want);
		EXPECT_FALSE(exists(out + "XYZ_AB1.TEX"));
		unlink((out + "XYZ_A00.TEX").c_str());
	}
	// A pixel of the borrower painted in the new colour takes entry 3.
	bmp_spec s;
	s.width = 8, s.height = 4, s.bits = 24;
	decoded_image im = decode(out + "XYZ_AB1.BMP");
	for (int i = 0; i < 32; i++)
		s.pixels.push_back(im.pixel(i % 8, i / 8));
	s.pixels[0] = 0x102030;
	write_file(out + "XYZ_AB1.BMP", make_bmp(s));
	run_result r = run(back, {disc + "XYZ_*.TEX"});
	EXPECT_EQ(r.out, path("XYZ_A00.TEX") + "palette changed![" + out + "XYZ_A00.PAL]: 1 entry\n" + path("XYZ_AB1.TEX") +
	                     summary(2, 0, 0)) << r;
	bytes ab1_want = ab1;
	ab1_want[0] = 3;
	EXPECT_EQ(read_bytes(out + "XYZ_AB1.TEX"), ab1_want);
	EXPECT_EQ(read_bytes(out + "XYZ_A00.TEX"), want);
}

// Whatever cannot be taken back fails every texture of that palette, with
// a line naming the file, and writes nothing.
TEST_F(Palettes, RefusalsFailThePalettesFiles)
{
	std::vector<unsigned> c = shown(k_pal);
	std::vector<unsigned> c2 = c, c3 = c;
	c2[7] = 0x808080;
	c3[7] = 0x404040;
	bytes act2(768), act3(768);
	for (unsigned n = 0; n < 256; n++)
		for (int k = 0; k < 3; k++)
			act2[3 * n + k] = (unsigned char)(c2[n] >> (16 - 8 * k)), act3[3 * n + k] = (unsigned char)(c3[n] >> (16 - 8 * k));
	std::vector<unsigned> more = c;
	more.push_back(0);
	std::string ka_line = path("KA.TEX"), kb_line = path("KB.TEX");
	struct {
		const char *what;
		std::vector<std::pair<std::string, bytes>> files;
		std::string lines;  // for each texture, after its progress line; PATH for out
		int status;
	} cases[] = {
		{"malformed", {{"K_KIHON.GPL", bytes_of("GIMP Palette\n1 2\n")}},
		 "palette read error![PATHK_KIHON.GPL]: line 2: expected three numbers 0-255\n", 2},
		{"more than 256 entries", {{"K_KIHON.GPL", bytes_of(gpl(more))}},
		 "palette read error![PATHK_KIHON.GPL]: more than 256 entries\n", 2},
		{"not an Adobe table", {{"k_kihon.act", bytes(700)}},
		 "palette read error![PATHk_kihon.act]: not an Adobe colour table: 700 bytes, expected 768 or 772\n", 2},
		{"two edited that differ", {{"K_KIHON.GPL", bytes_of(gpl(c2))}, {"k_kihon.act", act3}},
		 "palette edited twice![PATHk_kihon.act]: PATHK_KIHON.GPL is edited too; keep one of them\n", 2},
		{"two edited alike", {{"K_KIHON.GPL", bytes_of(gpl(c2))}, {"K_KIHON.ACT", act2}}, "", 0},
		{"one edited, one untouched", {{"K_KIHON.GPL", bytes_of(gpl(c))}, {"k_kihon.gpl", bytes_of(gpl(c3))}}, "", 0},
	};
	for (auto &k : cases) {
		SCOPED_TRACE(k.what);
		for (auto &f : k.files)
			write_file(out + f.first, f.second);
		std::string lines = k.lines;
		for (size_t at; (at = lines.find("PATH")) != std::string::npos;)
			lines.replace(at, 4, out);
		run_result r = run(back, {disc + "KA.TEX", disc + "KB.TEX"});
		EXPECT_EQ(r.status, k.status) << r;
		std::vector<std::string> names;
		for (auto &f : k.files)
			names.push_back(f.first);
		std::sort(names.begin(), names.end());
		if (k.status) {
			EXPECT_EQ(r.out, ka_line + lines + kb_line + lines + summary(0, 0, 2));
			EXPECT_EQ(written(), names);
		} else {
			EXPECT_NE(r.out.find("palette changed!"), std::string::npos) << r.out;
			names.push_back("K_KIHON.PL");
			std::sort(names.begin(), names.end());
			EXPECT_EQ(written(), names);
		}
		remove_all(written());
	}
}

// The whole route in GIMP, in batch mode with a profile folder of the
// test's own whose palettes folder is the work folder: GIMP loads our
// K_KIHON.GPL, an entry is changed there, GIMP saves it in place as it
// quits (with its own "Name:" and "Columns:" lines), and bmp2qzt takes it.
TEST_F(Palettes, EditedInGimpAndPutBack)
{
	std::string gimp = find_tool("gimp-console", {"--version"}, "GNU Image Manipulation Program");
	NEED_TOOL(!gimp.empty(), "GIMP (gimp-console) is not installed");
	std::string work = t / "gimp/palettes";
	ASSERT_EQ(run(exe, {"--palettes", "-o", work, disc + "KA.TEX"}).status, 0);
	run_opts o;
	o.env = {"HOME=" + t.path, "GIMP2_DIRECTORY=" + (t / "gimp")};
	run_result r = run(gimp, {"-i", "-f", "-b", "(gimp-palette-entry-set-color \"K_KIHON.GPL\" 4 '(0 248 0))", "-b",
	                          "(gimp-quit 0)"},
	                   o);
	ASSERT_EQ(r.status, 0) << r;
	std::string saved = text_of(read_bytes(work + "/K_KIHON.GPL"));
	ASSERT_NE(saved.find("\nName: "), std::string::npos) << saved;
	r = run(back, {"-o", work, disc + "KA.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, path("KA.TEX") + "palette changed![" + work + "/K_KIHON.GPL]: 1 entry\n" + summary(0, 1, 0));
	EXPECT_EQ(read_bytes(work + "/K_KIHON.PL"), with(k_pal, 4, 0x00F800));
}

// A shared palette file of 64 bytes holds 32 entries: the file's other
// entries are none of the game's, so an edit there changes nothing, and an
// edit of its own entries writes the 64 bytes anew.
TEST_F(Palettes, OnlyTheEntriesOfAShortPaletteCount)
{
	bytes short_pal(k_pal.begin(), k_pal.begin() + 64);
	write_file(disc + "K_KIHON.PL", short_pal);
	ASSERT_EQ(run(exe, {"--palettes", disc + "KA.TEX"}).status, 0);
	bytes f = read_bytes(out + "K_KIHON.GPL");
	pal_colours as_written;
	ASSERT_TRUE(read_gpl(f.data(), f.size(), as_written));
	std::vector<unsigned> c;
	for (auto &e : as_written.rgb)
		c.push_back(unsigned(e[0]) << 16 | e[1] << 8 | e[2]);
	c[100] = 0x102030;
	write_file(out + "K_KIHON.GPL", bytes_of(gpl(c)));
	run_result r = run(back, {disc + "KA.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out, path("KA.TEX") + summary(0, 1, 0));
	EXPECT_EQ(written(), std::vector<std::string>{"K_KIHON.GPL"});
	c[5] = 0x102030;
	write_file(out + "K_KIHON.GPL", bytes_of(gpl(c)));
	r = run(back, {disc + "KA.TEX"});
	EXPECT_EQ(r.out, path("KA.TEX") + "palette changed![" + out + "K_KIHON.GPL]: 1 entry\n" + summary(0, 1, 0)) << r;
	EXPECT_EQ(read_bytes(out + "K_KIHON.PL"), with(short_pal, 5, 0x102030));
}

// Two folders' K_KIHON.PL that differ, in one run: the palette file is
// the later one's, as its bitmaps are, and a line says the earlier one is
// gone; the same palette twice is written once.
TEST_F(Palettes, APaletteOfANameWrittenBeforeIsReplaced)
{
	std::string two = t / "two/";
	bytes other = distinct_palette(4321);
	make_dir(two);
	for (const char *dir : {"a", "b", "c"}) {
		std::string d = two + dir + "/";
		make_dir(d);
		std::string tex = dir == std::string("a") ? "KA.TEX" : "KB.TEX";
		write_file(d + "00QZT1.BIN", make_catalogue(1, {{tex.substr(0, 7), 8, 4, 0}}, {}));
		write_file(d + tex, ka);
		write_file(d + "K_KIHON.PL", dir == std::string("a") ? k_pal : other);
	}
	run_result r = run(exe, {"-r", "--palettes", two});
	EXPECT_EQ(r.status, 0) << r;
	auto others = [&](const std::string &dir) {
		return two + dir + "/K_KIHON.PL\nThis file cannot convert!\n";
	};
	auto catalogue = [&](const std::string &dir) {
		return two + dir + "/00QZT1.BIN\nThis file cannot convert!\n";
	};
	EXPECT_EQ(r.out, catalogue("a") + two + "a/KA.TEX\n" + others("a") + catalogue("b") + two +
	                     "b/KB.TEX\npalette written twice![" + out + "K_KIHON.GPL]\n" + others("b") + catalogue("c") +
	                     two + "c/KB.TEX\nbitmap written twice![" + out + "KB.BMP]\n" + others("c"));
	bytes f = read_bytes(out + "K_KIHON.GPL");
	pal_colours got;
	ASSERT_TRUE(read_gpl(f.data(), f.size(), got));
	ASSERT_EQ(got.count, 256);
	for (unsigned n = 0; n < 256; n++)
		ASSERT_EQ(unsigned(got.rgb[n][0]) << 16 | got.rgb[n][1] << 8 | got.rgb[n][2], palette_rgb(other, n)) << n;
}
