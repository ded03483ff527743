// Palette files: each kind written and read back, what GIMP and Pillow make
// of ours, files as GIMP, Krita, Aseprite and hand edits leave them, and
// every refusal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "codec/palfile.h"
#include "helpers.h"
#include "inproc.h"

// A reader's answer as the tests ask it: whether it read the file, and why not.
static bool read_as(const pal_kind &k, const bytes &f, pal_colours &got, std::string &why)
{
	// The reader's result holds both the verdict and the reason. The reason is copied out on
	// success too, so a test can check that a good file leaves it empty.
	result r = k.read(f.data(), f.size(), got);
	why = r.why;
	return bool(r);
}

// Copies by length, not up to the first zero byte, so a file with a NUL inside stays whole as long
// as the string was built with an explicit length, as the 20-byte case in Refusals is.
static bytes text(const std::string &s) { return bytes(s.begin(), s.end()); }

static std::string hex(unsigned rgb)
{
	// '#', six digits and the closing NUL fill these 8 bytes exactly; the mask keeps a larger
	// value from needing more digits. Comparing strings rather than numbers makes a failed check
	// print its colours in hex.
	char s[8];
	snprintf(s, sizeof s, "#%06x", rgb & 0xffffff);
	return s;
}

static unsigned rgb_at(const pal_colours &c, int n)
{
	// Packs the three bytes as 0xRRGGBB, the form palette_rgb gives, so both sides of a check
	// compare directly. Entries at or past c.count can be asked for as well, which
	// ActCountsItsEntries does.
	return unsigned(c.rgb[n][0]) << 16 | unsigned(c.rgb[n][1]) << 8 | c.rgb[n][2];
}

static const pal_kind &kind(const char *option)
{
	// Hands back a reference into pal_kinds itself, hence the loop by reference: a copy would be
	// gone on return.
	for (const pal_kind &k : pal_kinds)
		if (!strcmp(k.option, option))
			return k;
	// A misspelt option ends the test with its name instead of running it on some other kind.
	throw std::runtime_error(option);
}

// 256 distinct entries, bit 15 set on the odd ones; 0 to 2 red, green, blue.
static bytes test_palette()
{
	bytes p;
	for (unsigned n = 0; n < 256; n++) {
		// Red sits in the low five bits, blue in the high ones. Multiplying by an odd number
		// modulo 0x8000 gives no value twice, so the computed entries differ from each other.
		// Entry 3 is 3 * 1237 + 17 = 3728, or 0x0E90.
		unsigned v = n == 0 ? 0x001F : n == 1 ? 0x03E0 : n == 2 ? 0x7C00 : (n * 1237 + 17) & 0x7FFF;
		// The flag must not show in a colour: entry 1 becomes 0x83E0 and is still expected as 0
		// 248 0.
		v |= (n & 1) << 15;
		// High byte first: entry 3, odd and so 0x8E90, is stored as 8E 90.
		p.push_back((unsigned char)(v >> 8));
		p.push_back((unsigned char)v);
	}
	return p;
}

// How a palette of 256 shows: 0xRRGGBB each.
static std::vector<unsigned> shown(const bytes &palette)
{
	// The palette must hold 512 bytes, two for each of the 256 entries asked for.
	std::vector<unsigned> v;
	for (unsigned n = 0; n < 256; n++)
		v.push_back(palette_rgb(palette, n));
	return v;
}

static std::vector<unsigned> colours(const pal_colours &c)
{
	// Stops at count, so comparing the result with a list checks the number of entries as well as
	// their colours.
	std::vector<unsigned> v;
	for (int n = 0; n < c.count; n++)
		v.push_back(rgb_at(c, n));
	return v;
}

static std::string gimp_console()
{
	// The callers take an empty answer to mean that GIMP was not found.
	return find_tool("gimp-console", {"--version"}, "GNU Image Manipulation Program");
}

// Fixture that runs a kind's put() into two sorts of sink: write() makes a real file and returns
// its bytes, same() compares the output with bytes already at hand. Both use the one test palette,
// so what write() returns is what same() should accept under the same name.
struct PalFiles : testing::Test {
	// Declared before p, whose initialiser reads dir.path: members are built in the order they are
	// declared and destroyed in reverse, so the folder also outlives the run that writes into it.
	temp_dir dir;
	bytes palette = test_palette();
	in_process p{dir.path + "/"};

	// The file of kind k for palette, as name + its suffix in the run's folder.
	bytes write(const pal_kind &k, const std::string &name)
	{
		sink s;
		// The folder comes from p.c.out.dir at the time of the call, so a test can send the file
		// elsewhere by changing that field first.
		sink_open(s, p.c.out, name + k.ext, line::file_create_error);
		k.put(s, palette.data(), name);
		// Closed before the file is read back, so that the bytes returned are those of the
		// finished file.
		sink_close(s);
		return read_bytes(p.c.out.dir + name + k.ext);
	}
	bool same(const pal_kind &k, const bytes &file, const std::string &name)
	{
		// Declared ahead of the sink that is given it, so it lives at least as long as the sink
		// does.
		std::vector<unsigned char> chunk;
		sink s;
		sink_compare(s, chunk, file.data(), file.size());
		k.put(s, palette.data(), name);
		// Asked after put() has finished: a file that matches so far may still be too short or too
		// long.
		return sink_same(s);
	}
};

TEST_F(PalFiles, WrittenThenReadGiveTheSameColours)
{
	struct {
		const char *option;
		// 0 leaves the size unchecked. For gpl it is the 13-byte first line plus one line per
		// entry: "248   0   0", a tab, "Index 0" and a newline make 20 bytes, and indexes of two
		// and three digits make 21 and 22, so 13 + 200 + 1890 + 3432 = 5535.
		size_t size;
		// The act head is built with an explicit length of 9, since its zero bytes would otherwise
		// end the string after the first F8.
		std::string head, tail;  // the file's first and last bytes
	} cases[] = {
		{"gpl", 13 + 20 * 10 + 21 * 90 + 22 * 156, "GIMP Palette\n"
		 "248   0   0\tIndex 0\n  0 248   0\tIndex 1\n  0   0 248\tIndex 2\n", "\tIndex 255\n"},
		{"pal", 0, "JASC-PAL\r\n0100\r\n256\r\n248 0 0\r\n0 248 0\r\n0 0 248\r\n", ""},
		{"act", 768, std::string("\xF8\0\0\0\xF8\0\0\0\xF8", 9), ""},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.option);
		const pal_kind &k = kind(c.option);
		bytes f = write(k, "K_KIHON");
		EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{std::string("K_KIHON") + k.ext});
		if (c.size) {
			EXPECT_EQ(f.size(), c.size);
		}
		// Must stop the test here: with a shorter file the iterators below would run outside it.
		ASSERT_GE(f.size(), c.head.size() + c.tail.size());
		EXPECT_EQ(std::string(f.begin(), f.begin() + c.head.size()), c.head);
		EXPECT_EQ(std::string(f.end() - c.tail.size(), f.end()), c.tail);

		pal_colours got;
		std::string why;
		ASSERT_TRUE(read_as(k, f, got, why)) << why;
		EXPECT_EQ(why, "");
		ASSERT_EQ(got.count, 256);
		std::vector<unsigned> want = shown(palette);
		for (int n = 0; n < 256; n++)
			ASSERT_EQ(hex(rgb_at(got, n)), hex(want[n])) << "entry " << n;

		// A comparing sink finds the file as written, and no other.
		EXPECT_TRUE(same(k, f, "K_KIHON"));
		// The first, a middle and the last byte, so that a difference is noticed wherever it
		// falls. Flipping the lowest bit is sure to change the byte.
		for (size_t at : {size_t(0), f.size() / 2, f.size() - 1}) {
			bytes g = f;
			g[at] ^= 0x01;
			EXPECT_FALSE(same(k, g, "K_KIHON")) << "byte " << at;
		}
		// Length counts too: a file that is a byte short, or has one byte after a full match, is
		// not the same.
		EXPECT_FALSE(same(k, bytes(f.begin(), f.end() - 1), "K_KIHON"));
		EXPECT_FALSE(same(k, join(f, bytes{'\n'}), "K_KIHON"));
		// The next kind's listing of the folder expects its own file and nothing else.
		remove((dir / (std::string("K_KIHON") + k.ext)).c_str());
	}
}

// Pillow before 11.2 counts every line after the first against its 256
// entries, fields and comments included: ours holds none, so every entry
// lands in its place there as in later versions.
TEST_F(PalFiles, PillowReadsOurGpl)
{
	// Python prints "None" when PIL cannot be found, so the word "pillow" appears only if the
	// module is there, not merely the interpreter.
	std::string python = find_tool(
		"python3", {"-c", "import importlib.util; print(importlib.util.find_spec('PIL') and 'pillow')"}, "pillow");
	NEED_TOOL(!python.empty(), "Pillow is not installed");
	write(kind("gpl"), "K_KIHON");
	// Prints the mode, a blank and the palette's bytes as hex with no line end, so the expected
	// text is "RGB " followed by six digits for each entry, beginning f80000.
	const char *script = R"(
import sys
from PIL.GimpPaletteFile import GimpPaletteFile
with open(sys.argv[1], "rb") as f:
    data, mode = GimpPaletteFile(f).getpalette()
sys.stdout.write(mode + " " + data.hex())
)";
	run_result r = run(python, {"-c", script, dir / "K_KIHON.GPL"});
	ASSERT_EQ(r.status, 0) << r;
	std::string want = "RGB ";
	char h[8];
	for (unsigned c : shown(palette)) {
		snprintf(h, sizeof h, "%06x", c);
		want += h;
	}
	EXPECT_EQ(r.out, want);
}

// GIMP in batch mode, with a profile folder of the test's own: it loads
// our file from its palettes folder, names it after the file, as the file
// names none, and writes every colour it sees.
TEST_F(PalFiles, GimpReadsOurGpl)
{
	std::string gimp = gimp_console();
	NEED_TOOL(!gimp.empty(), "GIMP (gimp-console) is not installed");
	make_dir(dir / "gimp");
	make_dir(dir / "gimp/palettes");
	// Sends write() into the folder GIMP will load from. The slash at the end is needed, because
	// write() joins folder and name with nothing between them.
	p.c.out.dir = dir / "gimp/palettes/";
	write(kind("gpl"), "K_KIHON");
	// The call returns a list of the number of colours and a vector of them, each a list of three.
	// The loop writes one line per colour, "248 0 0" for the first, and the port is closed so that
	// the text is complete before GIMP quits.
	std::string script = "(let* ((r (gimp-palette-get-colors \"K_KIHON.GPL\")) (v (cadr r)) (port (open-output-file \"" +
	                     (dir / "seen.txt") + "\")))"
	                     " (let loop ((i 0)) (if (< i (car r)) (let ((c (vector-ref v i)))"
	                     " (display (car c) port) (display \" \" port) (display (cadr c) port) (display \" \" port)"
	                     " (display (caddr c) port) (newline port) (loop (+ i 1)))))"
	                     " (close-output-port port))";
	run_opts o;
	// Both variables point into the temporary folder, which keeps the user's own GIMP profile out
	// of the test, and the test out of the profile.
	o.env = {"HOME=" + dir.path, "GIMP2_DIRECTORY=" + (dir / "gimp")};
	// Without (gimp-quit 0) GIMP would go on running after the script. There is no -d here, since
	// it would keep GIMP from loading the palettes.
	run_result r = run(gimp, {"-i", "-f", "-b", script, "-b", "(gimp-quit 0)"}, o);
	ASSERT_EQ(r.status, 0) << r;
	bytes seen = read_bytes(dir / "seen.txt");
	std::string want;
	for (unsigned c : shown(palette))
		want += std::to_string(c >> 16) + " " + std::to_string(c >> 8 & 255) + " " + std::to_string(c & 255) + "\n";
	EXPECT_EQ(std::string(seen.begin(), seen.end()), want);
}

// A palette of 256 made in GIMP's batch mode, saved by GIMP as it quits:
// names of every sort, some empty (a tab and nothing after it).
TEST_F(PalFiles, GimpWritesOneWeRead)
{
	std::string gimp = gimp_console();
	NEED_TOOL(!gimp.empty(), "GIMP (gimp-console) is not installed");
	// Entry i gets the colour (i, i * 7 mod 256, 255 - i), so a swapped channel or a shifted entry
	// shows: entry 100 is 100 188 155. Every third name is empty, beginning with entry 0.
	const char *script = R"((let ((p (car (gimp-palette-new "Made In Batch"))))
  (let loop ((i 0))
    (if (< i 256)
      (begin
        (gimp-palette-add-entry p (if (= (modulo i 3) 0) "" (string-append "Entry " (number->string i)))
                                  (list i (modulo (* i 7) 256) (- 255 i)))
        (loop (+ i 1)))))
  (gimp-palette-set-columns p 16)))";
	run_opts o;
	o.env = {"HOME=" + dir.path, "GIMP2_DIRECTORY=" + (dir / "gimp")};
	run_result r = run(gimp, {"-i", "-d", "-f", "-b", script, "-b", "(gimp-quit 0)"}, o);
	ASSERT_EQ(r.status, 0) << r;
	// GIMP makes the file name from the palette's name, with '-' for each blank. This also shows
	// that the palette was saved before the file is read.
	ASSERT_EQ(list_dir(dir / "gimp/palettes"), std::vector<std::string>{"Made-In-Batch.gpl"});
	bytes f = read_bytes(dir / "gimp/palettes/Made-In-Batch.gpl");
	pal_colours got;
	std::string why;
	ASSERT_TRUE(read_as(kind("gpl"), f, got, why)) << why;
	ASSERT_EQ(got.count, 256);
	for (unsigned i = 0; i < 256; i++)
		ASSERT_EQ(hex(rgb_at(got, int(i))), hex(i << 16 | (i * 7 & 255) << 8 | (255 - i))) << "entry " << i;
}

TEST(PalRead, AsEditorsWriteThem)
{
	struct {
		const char *name, *option;
		// Among the rules these files fix: numbers are decimal whatever their zeros, so "000 010
		// 0255" is 0x000aff; a fourth number, the alpha, is passed over; CR, LF and CRLF each end
		// a line; blanks may stand around the numbers.
		std::string file;
		std::vector<unsigned> want;
	} cases[] = {
		{"gpl edited by hand: tabs, a comment, a name, none, blanks after", "gpl",
		 "GIMP Palette\nName:\tFaces\nColumns:\t4\n#\n# skin\n255\t204\t170\tSkin tone\n\t0\t0\t0\n12 34\t56  \t\n",
		 {0xffccaa, 0x000000, 0x0c2238}},
		{"gpl with CRLF, the last line unended", "gpl",
		 "GIMP Palette\r\nName: X\r\nColumns: 0\r\n#\r\n  1   2   3\tone\r\n  4   5   6\r\n7 8 9", {0x010203, 0x040506, 0x070809}},
		{"gpl with CR line ends", "gpl", "GIMP Palette\rName: X\r1 2 3\r\r4 5 6\r", {0x010203, 0x040506}},
		{"gpl as GIMP leaves an unnamed entry: a tab, nothing after", "gpl", "GIMP Palette\nName: G\n#\n255 128   0\t\n",
		 {0xff8000}},
		{"gpl of Aseprite with alpha", "gpl",
		 "GIMP Palette\nChannels: RGBA\n#\n255   0   0 255\tUntitled\n  0 255   0 128\tUntitled\n", {0xff0000, 0x00ff00}},
		{"gpl without fields, as older files", "gpl", "GIMP Palette\n1 2 3\n", {0x010203}},
		{"gpl with a byte order mark, blank lines and comments between", "gpl",
		 "\xEF\xBB\xBFGIMP Palette\n\n  \n1 2 3\n\n  # between\n4 5 6\n", {0x010203, 0x040506}},
		{"gpl with leading zeros", "gpl", "GIMP Palette\n000 010 0255\n", {0x000aff}},
		{"gpl of no entries", "gpl", "GIMP Palette\nName: Empty\n", {}},
		{"pal with CRLF", "pal", "JASC-PAL\r\n0100\r\n3\r\n255 0 0\r\n0 255 0\r\n0 0 255\r\n",
		 {0xff0000, 0x00ff00, 0x0000ff}},
		{"pal with LF, a trailing blank line", "pal", "JASC-PAL\n0100\n2\n1 2 3\n4 5 6\n\n", {0x010203, 0x040506}},
		{"pal of Aseprite with alpha, the last line unended", "pal", "JASC-PAL\n0100\n2\n1 2 3 255\n4 5 6 0",
		 {0x010203, 0x040506}},
		{"pal with blanks around", "pal", "JASC-PAL \r\n 0100\r\n 1 \r\n\t7  8  9 \r\n", {0x070809}},
		{"pal of no entries", "pal", "JASC-PAL\r\n0100\r\n0\r\n", {}},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		pal_colours got;
		// Not empty beforehand, so the check below shows that a successful read gave an empty
		// reason.
		std::string why = "stale";
		bytes f = text(c.file);
		ASSERT_TRUE(read_as(kind(c.option), f, got, why)) << why;
		EXPECT_EQ(why, "");
		EXPECT_EQ(colours(got), c.want);
	}
}

TEST(PalRead, ActCountsItsEntries)
{
	bytes act(768);
	// Neighbouring bytes differ and no entry is three zeros, so swapped channels show, and so does
	// an entry that slips through past the count. Entry 0 is 01 0E 1B.
	for (size_t i = 0; i < act.size(); i++)
		act[i] = (unsigned char)(i * 13 + 1);
	struct {
		const char *name;
		// Two bytes of count, high byte first, then two for the transparent entry: {1, 0, ...}
		// counts 1 * 256 + 0 = 256 entries.
		bytes trailer;
		int count;
	} cases[] = {
		{"768 bytes: all", {}, 256},
		{"count 16, no transparent entry (Photoshop)", {0, 16, 0xFF, 0xFF}, 16},
		{"count 256, transparent entry 0 (Aseprite)", {1, 0, 0, 0}, 256},
		{"count 1, transparent entry 0", {0, 1, 0, 0}, 1},
		{"count 0", {0, 0, 0xFF, 0xFF}, 0},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		bytes f = join(act, c.trailer);
		pal_colours got;
		std::string why;
		ASSERT_TRUE(read_as(kind("act"), f, got, why)) << why;
		ASSERT_EQ(got.count, c.count);
		// Runs past count on purpose: with a count of 16 the file still holds colours for entries
		// 16 to 255, yet the reader must leave those at zero.
		for (int n = 0; n < 256; n++) {
			unsigned want = n < c.count ? unsigned(act[3 * n]) << 16 | act[3 * n + 1] << 8 | act[3 * n + 2] : 0;
			ASSERT_EQ(hex(rgb_at(got, n)), hex(want)) << "entry " << n;
		}
	}
}

TEST(PalRead, Refusals)
{
	std::string entries257 = "GIMP Palette\n";
	for (int n = 0; n < 257; n++)
		entries257 += "1 2 3\n";
	// Swaps the last "1 2 3\n", 6 bytes, for a line of two numbers. That line is the 258th of the
	// file, after the heading and 256 good entries, and the message must be about the line, not
	// about the number of entries.
	std::string bad_after_256 = entries257.substr(0, entries257.size() - 6) + "1 2\n";
	// 13 bytes over the limit. The rest is blank lines, which are allowed, so size is its one
	// reason to be refused.
	std::string huge = "GIMP Palette\n" + std::string(pal_file_max, '\n');
	bytes act(768, 7);
	struct {
		const char *option;
		bytes file;
		// The exact message. Line numbers count from 1 and include blank lines. The number
		// 4294967297 is 2^32 + 1, which would pass as 1 if it wrapped at 32 bits.
		const char *why;
	} cases[] = {
		{"gpl", {}, "not a GIMP palette"},
		{"gpl", text("JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n"), "not a GIMP palette"},
		{"gpl", text("GIMP Palettes\n"), "not a GIMP palette"},
		{"gpl", text("\nGIMP Palette\n"), "not a GIMP palette"},
		{"gpl", text("GIMP Palette\nName: X\n1 2 256\n"), "line 3: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\n1 2\n"), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\n1 2 3x\n"), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\n1 2 3,\n"), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\n1,2,3\n"), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\n-1 2 3\n"), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\n+1 2 3\n"), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\n1.5 2 3\n"), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\n0x10 0 0\n"), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\n99999999999999999999999 0 0\n"), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\n4294967297 0 0\n"), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\nRed 1 2 3\n"), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\n\xEF\xBC\x91 2 3\n"), "line 2: expected three numbers 0-255"},  // fullwidth 1
		{"gpl", text(std::string("GIMP Palette\n1\0 2 3\n", 20)), "line 2: expected three numbers 0-255"},
		{"gpl", text("GIMP Palette\r\n\r\n1 2\r\n"), "line 3: expected three numbers 0-255"},
		{"gpl", text(entries257), "more than 256 entries"},
		{"gpl", text(bad_after_256), "line 258: expected three numbers 0-255"},
		{"gpl", text(huge), "larger than 1 MiB"},
		{"pal", {}, "not a JASC palette"},
		{"pal", text("GIMP Palette\n1 2 3\n"), "not a JASC palette"},
		{"pal", text("JASC-PAL\n0200\n1\n1 2 3\n"), "line 2: expected the version 0100"},
		{"pal", text("JASC-PAL\n"), "line 2: expected the version 0100"},
		{"pal", text("JASC-PAL\n0100\n"), "line 3: expected the number of entries"},
		{"pal", text("JASC-PAL\n0100\n\n1 2 3\n"), "line 3: expected the number of entries"},
		{"pal", text("JASC-PAL\n0100\n16 entries\n"), "line 3: expected the number of entries"},
		{"pal", text("JASC-PAL\n0100\n-1\n"), "line 3: expected the number of entries"},
		{"pal", text("JASC-PAL\n0100\n257\n"), "more than 256 entries"},
		{"pal", text("JASC-PAL\n0100\n99999999999999999999\n"), "more than 256 entries"},
		{"pal", text("JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n"), "line 3 says 2 entries, the file holds 1"},
		{"pal", text("JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n"), "line 5: more entries than line 3 says (1)"},
		{"pal", text("JASC-PAL\n0100\n1\n1 2 3\n4 5\n"), "line 5: expected three numbers 0-255"},
		{"pal", text("JASC-PAL\n0100\n1\n300 0 0\n"), "line 4: expected three numbers 0-255"},
		{"pal", text("JASC-PAL\n0100\n1\n# comment\n"), "line 4: expected three numbers 0-255"},
		{"pal", text("JASC-PAL\n0100\n" + std::string(pal_file_max, ' ')), "larger than 1 MiB"},
		{"act", {}, "not an Adobe colour table: 0 bytes, expected 768 or 772"},
		{"act", bytes(767), "not an Adobe colour table: 767 bytes, expected 768 or 772"},
		{"act", bytes(769), "not an Adobe colour table: 769 bytes, expected 768 or 772"},
		{"act", bytes(773), "not an Adobe colour table: 773 bytes, expected 768 or 772"},
		{"act", bytes(1536), "not an Adobe colour table: 1536 bytes, expected 768 or 772"},
		{"act", join(act, {1, 1, 0xFF, 0xFF}), "more than 256 entries"},
		{"act", join(act, {0xFF, 0xFF, 0xFF, 0xFF}), "more than 256 entries"},
	};
	for (auto &c : cases) {
		// At most the first 40 bytes name the case, since some of these files are larger than 1
		// MiB.
		SCOPED_TRACE(std::string(c.option) + ": " + std::string(c.file.begin(), c.file.begin() + std::min<size_t>(c.file.size(), 40)));
		pal_colours got;
		// Set to a wrong value first, so that the 0 expected below must come from the reader: a
		// refused file leaves no entries behind, even when good lines came before the bad one.
		got.count = 5;
		std::string why;
		EXPECT_FALSE(read_as(kind(c.option), c.file, got, why));
		EXPECT_EQ(why, c.why);
		EXPECT_EQ(got.count, 0);
	}
}
