// The work folder, as a modder keeps one for months: the record of where
// every image came from, edits never lost to a reconversion, -r's tree,
// the folder alone enough to put everything back, every file written
// named, a put-back that finds nothing failing, originals replaced in
// place kept, and a way out of a shared palette.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "bmpgen.h"
#include "core/digest.h"
#include "game/naming.h"
#include "helpers.h"

static const char record[] = "qzt2bmp-record.tsv";

static std::string text_of(const bytes &b) { return std::string(b.begin(), b.end()); }

// The record's rows as a spreadsheet reads them: fields apart by tabs.
static std::vector<std::vector<std::string>> rows_of(const std::string &path)
{
	std::vector<std::vector<std::string>> rows;
	std::istringstream in(text_of(read_bytes(path)));
	std::string line;
	while (std::getline(in, line)) {
		std::vector<std::string> f;
		size_t i = 0;
		for (size_t j; (j = line.find('\t', i)) != std::string::npos; i = j + 1)
			f.push_back(line.substr(i, j - i));
		f.push_back(line.substr(i));
		rows.push_back(f);
	}
	return rows;
}

// The row of the record whose kind and file are these; empty when none.
static std::vector<std::string> row(const std::string &path, const std::string &kind, const std::string &file)
{
	std::vector<std::string> found;
	for (auto &r : rows_of(path))
		if (r.size() > 1 && r[0] == kind && r[1] == file)
			found = r;
	return found;
}

static size_t count_lines(const std::string &out, const std::string &start)
{
	size_t n = 0;
	std::istringstream in(out);
	for (std::string l; std::getline(in, l);)
		n += l.compare(0, start.size(), start) == 0;
	return n;
}

// An edit: the byte at at with bits flipped. The top bit of an index lands
// on another colour in the samples' ramps; a neighbour may hold the same.
static void flip(const std::string &path, size_t at, unsigned char bits)
{
	bytes b = read_bytes(path);
	ASSERT_LT(at, b.size()) << path;
	b[at] ^= bits;
	write_file(path, b);
}

static std::string summary(int written, int unchanged, int failed)
{
	return std::to_string(written) + " written, " + std::to_string(unchanged) + " unchanged, " +
	       std::to_string(failed) + " failed\n";
}

static std::string tail_line(const std::string &out)
{
	size_t end = out.size() > 0 && out.back() == '\n' ? out.size() - 1 : out.size();
	size_t at = out.rfind('\n', end ? end - 1 : 0);
	return out.substr(at == std::string::npos ? 0 : at + 1);
}

struct Work : sample_work {
	run_result qzt(std::vector<std::string> args) { return run(exe, args); }
	run_result bmp(std::vector<std::string> args, const std::string &cwd = "")
	{
		run_opts o;
		o.cwd = cwd;
		return run(back, args, o);
	}
};

// The record: a version line, the columns, a row for every file written
// and every original, the digest of each file's bytes (as xxhsum gives
// it), merged over runs with the newest row of a file winning.
TEST_F(Work, RecordOfEveryFileWritten)
{
	run_result r = qzt({"-o", w, disc + "TEX/*.TEX"});
	ASSERT_EQ(r.status, 0) << r;
	EXPECT_EQ(tail_line(r.out), "work folder![" + w + "]: 35 bitmaps and 0 palette files written, 0 edited files kept\n");
	auto rows = rows_of(w + record);
	ASSERT_GE(rows.size(), 3u);
	EXPECT_EQ(rows[0], (std::vector<std::string>{"qzt2bmp record", "2"}));
	EXPECT_EQ(rows[1][0], "kind");
	for (auto &x : rows)
		EXPECT_EQ(x.size(), rows[0].size() == 2 && &x == &rows[0] ? 2u : 16u) << x[0];
	auto kface = row(w + record, "bitmap", "KFACE.BMP");
	ASSERT_FALSE(kface.empty());
	EXPECT_EQ(kface[2], disc + "TEX/KFACE.TEX");  // as given, and full
	EXPECT_EQ(kface[3], disc + "TEX/KFACE.TEX");
	EXPECT_EQ((std::vector<std::string>{kface[4], kface[5], kface[6], kface[7]}),
	          (std::vector<std::string>{"", "0", "48", "48"}));
	EXPECT_EQ(kface[8], disc + "TEX/K_KIHON.PL");
	EXPECT_EQ(kface[9], disc + "00QZT1.BIN");
	EXPECT_EQ(kface[10], std::to_string(read_bytes(w + "KFACE.BMP").size()));
	EXPECT_EQ(kface[12].size(), 64u);  // the entries it uses
	auto multi2 = row(w + record, "bitmap", "MULTI2.BMP");
	ASSERT_FALSE(multi2.empty());
	EXPECT_EQ(multi2[4], "2");
	EXPECT_EQ(multi2[5], std::to_string(512 + 2 * 32 * 32));
	EXPECT_EQ(row(w + record, "original", "XYZ_A00.TEX")[10], std::to_string(read_bytes(disc + "TEX/XYZ_A00.TEX").size()));
	EXPECT_EQ(row(w + record, "bitmap", "XYZ_AB1.BMP")[8], disc + "TEX/XYZ_A00.TEX");
	EXPECT_EQ(row(w + record, "bitmap", "XYZ_A00.BMP")[8], "own");

	std::string xxhsum = find_tool("xxhsum", {"-H1", "/dev/null"}, "ef46db3751d8e999");
	NEED_TOOL(!xxhsum.empty(), "xxhsum is not installed");
	for (std::string f : {"KFACE.BMP", "MULTI0.BMP", "Z73A.BMP"}) {
		run_result h = run(xxhsum, {"-H1", w + f});
		EXPECT_EQ(h.out.substr(0, 16), row(w + record, "bitmap", f)[11]) << f;
	}
	run_result h = run(xxhsum, {"-H1", disc + "TEX/KFACE.TEX"});
	EXPECT_EQ(h.out.substr(0, 16), row(w + record, "original", "KFACE.TEX")[11]);
	EXPECT_EQ(h.out.substr(0, 16), kface[15]);  // the original the bitmap was made of

	// Another run into the folder adds its rows; one again replaces them.
	ASSERT_EQ(qzt({"-o", w, "--palettes", disc + "BG/*"}).status, 0);
	ASSERT_EQ(qzt({"-o", w, disc + "BG/*"}).status, 0);
	size_t sky = 0, kface_rows = 0;
	for (auto &x : rows_of(w + record)) {
		sky += x[0] == "bitmap" && x[1] == "SKY01.BMP";
		kface_rows += x[0] == "bitmap" && x[1] == "KFACE.BMP";
	}
	EXPECT_EQ(sky, 1u);
	EXPECT_EQ(kface_rows, 1u);
	// Without -o, no record anywhere.
	ASSERT_EQ(qzt({disc + "BG/SKY01.BG"}).status, 0);
	EXPECT_FALSE(exists(out + record));
}

// Names of every kind come back exact: a tab, a line break, a '%', bytes
// that are no UTF-8, all written %XX and read back.
TEST_F(Work, NamesThatAreNotPlainTextComeBackExact)
{
	std::string d = t / "names/";
	make_dir(d);
	write_file(d + "00QZT1.BIN", make_catalogue(1, {}, {}));
	// A ':' and a '\\' are parts of a name on Linux, never a drive or a folder.
	std::vector<std::string> names = {"A\tB.BG", "C\nD.BG", "100%.BG", "\xE9t\xE9.BG", "ゲーム.BG", "E:F.BG", "G\\H.BG"};
	for (const std::string &n : names)
		write_file(d + n, make_background(4, gradient));
	ASSERT_EQ(qzt({"-o", w, d}).status, 0);
	std::string rec = text_of(read_bytes(w + record));
	EXPECT_NE(rec.find("A%09B.BG"), std::string::npos);
	EXPECT_NE(rec.find("C%0AD.BG"), std::string::npos);
	EXPECT_NE(rec.find("100%25.BG"), std::string::npos);
	EXPECT_NE(rec.find("%E9t%E9.BG"), std::string::npos);
	EXPECT_NE(rec.find("ゲーム.BG"), std::string::npos);
	// Each put back from the folder alone, found by its exact name.
	for (const std::string &n : names)
		flip(w + upper(stem_of(n)) + ".BMP", 54, 0x80);
	run_result r = bmp({w});
	EXPECT_EQ(r.status, 0) << r;
	for (const std::string &n : names)
		EXPECT_TRUE(exists(w + n)) << n;
}

// Two bitmap names of one XXH64 (the second's last 8 bytes worked back from
// the first's) are two files: each written once, and an edit of either
// kept over a reconversion that writes the other again.
TEST_F(Work, NamesOfOneDigestAreTwoFiles)
{
	std::string d = t / "alike/";
	make_dir(d);
	write_file(d + "00QZT1.BIN", make_catalogue(1, {}, {}));
	const std::string names[] = {"COLLIDE_NAME_ONE", "KMCCKTOD\xC7\x39\xF5\xF3\xA6\xDA\xB3\xD0"};
	ASSERT_EQ(digest_of((const unsigned char *)(names[0] + ".BMP").data(), 20),
	          digest_of((const unsigned char *)(names[1] + ".BMP").data(), 20));
	for (const std::string &n : names)
		write_file(d + n + ".BG", make_background(4, gradient));
	for (int k = 0; k < 2; k++) {
		std::string wk = t / ("alike" + std::to_string(k) + "/");
		run_result r = qzt({"-o", wk, d});
		ASSERT_EQ(r.status, 0) << r;
		EXPECT_EQ(count_lines(r.out, "bitmap written twice"), 0u) << r;
		flip(wk + names[k] + ".BMP", 54, 0x80);
		bytes edit = read_bytes(wk + names[k] + ".BMP");
		r = qzt({"-o", wk, d});
		EXPECT_EQ(count_lines(r.out, "edited bitmap kept![" + wk + names[k] + ".BMP]"), 1u) << r;
		EXPECT_EQ(read_bytes(wk + names[k] + ".BMP"), edit) << k;
	}
	// Two whose rows' keys (a tab between "file" and the path) have one
	// XXH64, whatever comes before the two lanes that differ: a run that
	// writes one again keeps the other's row.
	const std::string rows[] = {"REC\xAC\x80\xBF\x42\x48\xE3\x4E\xB7\xEF\x44\xDB\x90\x38\x4C\xC9\xC5",
	                            "REC\x8C\x8D\xC0\xDA\x45\x98\xC6\x96\xEF\x44\xDB\x90\xE7\x97\x56\xDC"};
	ASSERT_EQ(digest_of((const unsigned char *)("file\t" + rows[0] + ".BMP").data(), 28),
	          digest_of((const unsigned char *)("file\t" + rows[1] + ".BMP").data(), 28));
	std::string e = t / "alike-rows/";
	make_dir(e);
	write_file(e + "00QZT1.BIN", make_catalogue(1, {}, {}));
	for (const std::string &n : rows)
		write_file(e + n + ".BG", make_background(4, gradient));
	ASSERT_EQ(qzt({"-o", w, e}).status, 0);
	ASSERT_EQ(qzt({"-o", w, e + rows[0] + ".BG"}).status, 0);
	size_t bitmaps = 0;
	for (auto &x : rows_of(w + record))
		bitmaps += x[0] == "bitmap";
	EXPECT_EQ(bitmaps, 2u);
}

// Edits are never lost: a reconversion into the work folder replaces only
// what the record says it wrote and nobody changed since; an edit, or a
// file from before the record, that differs is kept and named. --force
// replaces them.
TEST_F(Work, EditsKeptOverReconversions)
{
	ASSERT_EQ(qzt({"-o", w, "--palettes", disc + "TEX/*.TEX"}).status, 0);
	flip(w + "KFACE.BMP", 1078 + 100, 0x80);
	bytes gpl = read_bytes(w + "K_KIHON.GPL");
	gpl[gpl.size() - 20] = '9';
	write_file(w + "K_KIHON.GPL", gpl);
	bytes kface = read_bytes(w + "KFACE.BMP");
	for (int pass = 0; pass < 2; pass++) {
		run_result r = qzt({"-o", w, "--palettes", disc + "TEX/*.TEX"});
		EXPECT_EQ(r.status, 0) << r;
		EXPECT_EQ(count_lines(r.out, "edited bitmap kept![" + w + "KFACE.BMP]"), 1u) << r;
		EXPECT_EQ(count_lines(r.out, "edited palette kept![" + w + "K_KIHON.GPL]"), 1u) << r;
		EXPECT_EQ(tail_line(r.out),
		          "work folder![" + w + "]: 34 bitmaps and 13 palette files written, 2 edited files kept\n");
		EXPECT_EQ(read_bytes(w + "KFACE.BMP"), kface);
		EXPECT_EQ(read_bytes(w + "K_KIHON.GPL"), gpl);
	}
	// The edit is still an edit to bmp2qzt, reconversions or not.
	run_result r = bmp({"-o", w, disc + "TEX/KFACE.TEX"});
	EXPECT_EQ(r.out, disc + "TEX/KFACE.TEX\npalette changed![" + w + "K_KIHON.GPL]: 1 entry\nfile written![" + w +
	                     "K_KIHON.PL]\nfile written![" + w + "KFACE.TEX]\n" + summary(2, 0, 0))
	    << r;
	r = qzt({"-o", w, "--force", "--palettes", disc + "TEX/*.TEX"});
	EXPECT_EQ(count_lines(r.out, "edited "), 0u) << r;
	EXPECT_NE(read_bytes(w + "KFACE.BMP"), kface);

	// A folder of bitmaps from before the record: what differs is kept,
	// what is the same is taken as written.
	std::string old = t / "old/";
	make_dir(old);
	ASSERT_EQ(run(exe, {disc + "BG/*"}).status, 0);  // beside the program, no record
	for (std::string n : {"SKY01.BMP", "BARS.BMP"})
		write_file(old + n, read_bytes(out + n));
	flip(old + "BARS.BMP", 60, 0x80);
	bytes bars = read_bytes(old + "BARS.BMP");
	r = qzt({"-o", old, disc + "BG/*"});
	EXPECT_EQ(count_lines(r.out, "edited bitmap kept!"), 1u) << r;
	EXPECT_EQ(count_lines(r.out, "edited bitmap kept![" + old + "BARS.BMP]"), 1u) << r;
	EXPECT_EQ(read_bytes(old + "BARS.BMP"), bars);
	// And bmp2qzt knows it for an edit: the record keeps what qzt2bmp wrote.
	r = bmp({old});
	EXPECT_EQ(count_lines(r.out, "file written![" + old + "BARS.BG]"), 1u) << r;
}

// -r keeps the disc's tree in the work folder: two folders' files of one
// name each have their own bitmaps, and bmp2qzt puts each back where its
// original's folder is. A folder an earlier -r run wrote flat still works.
TEST_F(Work, RecursiveKeepsTheTree)
{
	write_file(disc + "BG/OP01.BG", make_background(8, gradient));
	run_result r = qzt({"-r", "-o", w, disc});
	ASSERT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out.find("written twice"), std::string::npos) << r;
	EXPECT_TRUE(exists(w + "BG/OP01.BMP"));
	EXPECT_TRUE(exists(w + "TEX/OP01.BMP"));
	EXPECT_FALSE(exists(w + "OP01.BMP"));
	flip(w + "BG/OP01.BMP", 54, 0x80);
	flip(w + "TEX/OP01.BMP", 1078 + 7, 0x80);
	r = bmp({"-r", "-o", w, disc});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "file written![" + w + "BG/OP01.BG]"), 1u) << r;
	EXPECT_EQ(count_lines(r.out, "file written![" + w + "TEX/OP01.TEX]"), 1u) << r;
	// One original named alone goes back where the record has its bitmaps.
	flip(w + "TEX/KFACE.BMP", 1078 + 2, 0x80);
	r = bmp({"-o", w, disc + "TEX/KFACE.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "file written![" + w + "TEX/KFACE.TEX]"), 1u) << r;

	// Flat, as -r wrote before, and no record: found flat.
	std::string flat = t / "flat/";
	make_dir(flat);
	ASSERT_EQ(qzt({"-o", flat, disc + "TEX/KEXTRA.TEX"}).status, 0);
	unlink((flat + record).c_str());
	flip(flat + "KEXTRA.BMP", 1078 + 3, 0x80);
	r = bmp({"-r", "-o", flat, disc});
	EXPECT_EQ(count_lines(r.out, "file written![" + flat + "TEX/KEXTRA.TEX]"), 1u) << r;

	// A tree of more folders than the run keeps listings of, each bitmap
	// saved again in lower case: each still found, the one edited written.
	std::string many = t / "many/", mw = t / "manyw/";
	make_dir(many);
	write_file(many + "00QZT1.BIN", make_catalogue(1, {}, {}));
	for (int k = 0; k < 20; k++) {
		make_dir(many + "F" + std::to_string(k));
		write_file(many + "F" + std::to_string(k) + "/B" + std::to_string(k) + ".BG", make_background(8, gradient));
	}
	ASSERT_EQ(qzt({"-r", "-o", mw, many}).status, 0);
	for (int k = 0; k < 20; k++) {
		std::string dir = mw + "F" + std::to_string(k) + "/";
		ASSERT_EQ(rename((dir + "B" + std::to_string(k) + ".BMP").c_str(), (dir + "b" + std::to_string(k) + ".bmp").c_str()), 0);
	}
	flip(mw + "F17/b17.bmp", 54, 0x80);
	r = bmp({mw});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "file written!["), 1u) << r;
	EXPECT_EQ(count_lines(r.out, "file written![" + mw + "F17/B17.BG]"), 1u) << r;
	EXPECT_EQ(tail_line(r.out), summary(1, 19, 0)) << r;
}

// The work folder alone puts back everything its record lists, named or
// started in; edits of two images of one texture, made in two sessions,
// both reach the rebuilt file.
TEST_F(Work, TheFolderAloneIsEnough)
{
	ASSERT_EQ(qzt({"-r", "-o", w, disc}).status, 0);
	flip(w + "TEX/MULTI0.BMP", 1078 + 5, 0x80);
	flip(w + "TEX/KEXTRA.BMP", 1078 + 3, 0x80);
	run_result r = bmp({w});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "file written![" + w + "TEX/MULTI.TEX]"), 1u) << r;
	bytes once = read_bytes(w + "TEX/MULTI.TEX");
	flip(w + "TEX/MULTI2.BMP", 1078 + 9, 0x80);
	r = bmp({}, w);  // started in the folder, no argument: no picker
	EXPECT_EQ(r.status, 0) << r;
	bytes both = read_bytes(w + "TEX/MULTI.TEX"), original = read_bytes(disc + "TEX/MULTI.TEX");
	size_t differ = 0;
	for (size_t i = 0; i < both.size(); i++)
		differ += both[i] != original[i];
	EXPECT_EQ(differ, 2u);
	EXPECT_NE(both, once);
	// qzt2bmp on rebuilt files where they lie finds each one's catalogue by
	// the record.
	r = qzt({"-o", t / "check", w + "TEX/MULTI.TEX", w + "TEX/KEXTRA.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "catalogue from the record![" + disc + "00QZT1.BIN]\n") << r;
	EXPECT_EQ(count_lines(r.out, "catalogue from the record![" + disc + "00QZT1.BIN]"), 2u) << r;
	EXPECT_TRUE(exists(t / "check/KEXTRA.BMP")) << r;
	EXPECT_EQ(read_bytes(t / "check/MULTI0.BMP"), read_bytes(w + "TEX/MULTI0.BMP"));
}

// A put-back that finds nothing fails, naming the folder it looked in; a
// JPEG beside a bitmap, or a copy under a name an editor gave it, is named.
TEST_F(Work, NothingFoundFailsAndStraysAreNamed)
{
	make_dir(w);
	run_result r = bmp({"-o", w, disc + "TEX/*.TEX"});
	EXPECT_EQ(r.status, 2) << r;
	EXPECT_NE(r.out.find("no bitmap found![" + w + "]\n"), std::string::npos) << r;
	ASSERT_EQ(qzt({"-o", w, disc + "TEX/OP01.TEX"}).status, 0);
	write_file(w + "OP01.JPG", bytes{0xFF, 0xD8, 0xFF});
	write_file(w + "OP01 copy.PNG", bytes{1});
	write_file(w + "OP01-edit.bmp", bytes{1});
	write_file(w + "OPERA.PNG", bytes{1});  // no image's name
	r = bmp({"-o", w, disc + "TEX/OP01.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "bitmap not read![" + w + "OP01.JPG]: a JPEG is not read back"), 1u) << r;
	EXPECT_EQ(count_lines(r.out, "bitmap not read![" + w + "OP01 copy.PNG]: not an image's name: save it as OP01.PNG"), 1u)
	    << r;
	EXPECT_EQ(count_lines(r.out, "bitmap not read![" + w + "OP01-edit.bmp]: not an image's name: save it as OP01.BMP"), 1u)
	    << r;
	EXPECT_EQ(count_lines(r.out, "bitmap not read!"), 3u) << r;

	// An image whose name is another's and more is its own bitmap, not a
	// copy, though no record says so.
	std::string bare = t / "bare/";
	make_dir(bare);
	write_file(disc + "BG/ZZ.BG", make_background(8, gradient));
	write_file(disc + "BG/ZZ_B.BG", make_background(8, gradient));
	ASSERT_EQ(qzt({"-o", bare, disc + "BG/ZZ*.BG"}).status, 0);
	ASSERT_EQ(qzt({"-o", bare, disc + "TEX/MULTI.TEX"}).status, 0);
	unlink((bare + record).c_str());
	write_file(bare + "ZZ_C.BMP", bytes{1});
	write_file(bare + "MULTI1 (2).BMP", bytes{1});
	write_file(bare + "MULTI.GIF", bytes{1});  // no image is called MULTI
	r = bmp({"-o", bare, disc + "BG/ZZ*.BG", disc + "TEX/MULTI.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "bitmap not read![" + bare + "ZZ_C.BMP]: not an image's name: save it as ZZ.BMP"), 1u) << r;
	EXPECT_EQ(count_lines(r.out, "bitmap not read![" + bare + "MULTI1 (2).BMP]: not an image's name: save it as MULTI1.BMP"),
	          1u)
	    << r;
	EXPECT_EQ(count_lines(r.out, "bitmap not read!"), 2u) << r;
}

// An original replaced in place is kept first, once, where no walk takes
// it for an original again; the line names both.
TEST_F(Work, OriginalsReplacedInPlaceAreKept)
{
	std::string tex = disc + "TEX/";
	ASSERT_EQ(qzt({"-o", tex, tex + "KEXTRA.TEX"}).status, 0);
	bytes before = read_bytes(tex + "KEXTRA.TEX");
	flip(tex + "KEXTRA.BMP", 1078 + 3, 0x80);
	run_result r = bmp({"-o", tex, tex + "KEXTRA.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "file written![" + tex + "KEXTRA.TEX]: the original is kept as " + tex +
	                                 ".originals/KEXTRA.TEX"),
	          1u)
	    << r;
	EXPECT_EQ(read_bytes(tex + ".originals/KEXTRA.TEX"), before);
	bytes once = read_bytes(tex + "KEXTRA.TEX");
	// Again, with another edit: the kept copy stays the first original, and
	// the file it replaced is the one bmp2qzt wrote, not a change by anyone.
	flip(tex + "KEXTRA.BMP", 1078 + 4, 0x80);
	r = bmp({"-o", tex, tex + "KEXTRA.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(read_bytes(tex + ".originals/KEXTRA.TEX"), before);
	EXPECT_NE(read_bytes(tex + "KEXTRA.TEX"), once);
	// No walk goes into the kept copies.
	r = qzt({"-r", "-o", t / "again", tex});
	EXPECT_EQ(r.out.find(".originals"), std::string::npos) << r;
}

// A colour a shared palette lacks: refused with the remedies, or with
// --nearest put at the nearest colour the palette holds.
TEST_F(Work, NearestIsTheWayOutOfASharedPalette)
{
	ASSERT_EQ(qzt({"-o", w, disc + "TEX/YSIGN.TEX"}).status, 0);
	// Y_KIHON.PL is a green ramp: red is none of its colours.
	bmp_spec s;
	s.width = 40, s.height = 20, s.bits = 24;
	decoded_image was = decode(w + "YSIGN.BMP");
	for (int i = 0; i < 40 * 20; i++)
		s.pixels.push_back(i < 3 ? 0xF80000 : was.pixel(i % 40, i / 40));
	write_file(w + "YSIGN.BMP", make_bmp(s));
	run_result r = bmp({"-o", w, disc + "TEX/YSIGN.TEX"});
	EXPECT_EQ(r.status, 2) << r;
	EXPECT_NE(r.out.find("colour not in palette![" + w + "YSIGN.BMP]: 3 pixels, the first at 0,0: #F80000; the palette "
	                     "comes from " + disc + "TEX/Y_KIHON.PL, which lacks 1 colour: put back with --nearest, remap "
	                     "the image to that palette in the editor, or recolour the palette file\n"),
	          std::string::npos)
	    << r;
	r = bmp({"-o", w, "--nearest", disc + "TEX/YSIGN.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_NE(r.out.find("colours put at the nearest![" + w + "YSIGN.BMP]: 3 pixels of 1 colour, the farthest "),
	          std::string::npos)
	    << r;
	EXPECT_EQ(count_lines(r.out, "file written![" + w + "YSIGN.TEX]"), 1u) << r;
}

// A record damaged or crafted: its line, and nothing written into the
// folder; qzt2bmp ends with 1 before it writes anything, bmp2qzt with 2.
TEST_F(Work, ADamagedRecordWritesNothing)
{
	ASSERT_EQ(qzt({"-o", w, disc + "TEX/KEXTRA.TEX"}).status, 0);
	flip(w + "KEXTRA.BMP", 1078 + 3, 0x80);
	std::string good = text_of(read_bytes(w + record));
	std::string columns = good.substr(0, good.find('\n', good.find('\n') + 1) + 1);
	std::string a_row = "bitmap\t%s\tx\tx\t\t0\t1\t1\t\t\t1\t0000000000000000\t\t\t\t\n";
	auto with_file = [&](const std::string &f) {
		std::string r = a_row;
		return columns + r.replace(r.find("%s"), 2, f);
	};
	struct {
		std::string text, why;
	} cases[] = {
		{"qzt2bmp record\t3\n", "version 3, this program reads versions 1 and 2"},
		{"qzt2bmp record\t1\n" + columns.substr(columns.find('\n') + 1), "line 2: not the columns of version 1"},
		{"hello\n", "not a qzt2bmp record"},
		{"\xEF\xBB\xBFqzt2bmp record\t3\n", "version 3, this program reads versions 1 and 2"},  // a BOM is read past
		{with_file("../outside.BMP"), "line 3: ../outside.BMP lies outside the work folder"},
		{with_file("/etc/passwd"), "line 3: /etc/passwd lies outside the work folder"},
		{with_file("a/../../b.BMP"), "line 3: a/../../b.BMP lies outside the work folder"},
		{columns + "bitmap\tA.BMP\n", "line 3: 2 fields, expected 16"},
		{with_file("A%2.BMP"), "line 3: a % not followed by two hexadecimal digits"},
		{with_file("KEXTRA.BMP%00/x"), "line 3: a zero byte, which no name holds"},
		{with_file(std::string("KEXTRA.BMP\0/x", 14)), "line 3: a zero byte, which no name holds"},
	};
	for (auto &c : cases) {
		write_file(w + record, bytes(c.text.begin(), c.text.end()));
		std::vector<std::string> files = list_dir(w);
		run_result r = qzt({"-o", w, disc + "TEX/KEXTRA.TEX"});
		EXPECT_EQ(r.status, 1) << c.why << r;
		EXPECT_EQ(r.out, "record read error![" + w + record + "]: " + c.why + "\n") << r;
		r = bmp({"-o", w, disc + "TEX/KEXTRA.TEX"});
		EXPECT_EQ(r.status, 2) << c.why << r;
		EXPECT_EQ(r.out, "record read error![" + w + record + "]: " + c.why + "\n") << r;
		r = bmp({w});
		EXPECT_EQ(r.status, 2) << c.why << r;
		EXPECT_EQ(list_dir(w), files) << c.why;
		EXPECT_EQ(text_of(read_bytes(w + record)), c.text);
	}
}

// Another run may replace the record at any moment, even between a run's
// first reading of it and its lookups: those read the rows of the record
// the run read, never what lies at their places in the one that came
// after (here the same rows, each a byte further on).
TEST_F(Work, ARecordReplacedAsItIsReadIsNotMixedWithTheOneBefore)
{
	if (sanitized)
		GTEST_SKIP() << "the library cannot be preloaded with a sanitizer";
	ASSERT_EQ(qzt({"-o", w, disc + "TEX/KFACE.TEX"}).status, 0);
	std::string text = text_of(read_bytes(w + record));
	size_t rows_at = text.find('\n', text.find('\n') + 1) + 1;
	std::string later = text.substr(0, rows_at) + "\n" + text.substr(rows_at);
	run_opts o;
	o.env = {std::string("LD_PRELOAD=") + QZT_SWAP_RECORD_LIB, "QZT_SWAP_FROM_START=1"};
	for (const std::string &program : {exe, back}) {
		write_file(w + "qzt2bmp-record.next", bytes(later.begin(), later.end()));
		run_result r = run(program, {"-o", w, disc + "TEX/KFACE.TEX"}, o);
		EXPECT_EQ(r.status, 0) << program << r;
		EXPECT_EQ(r.out.find("record read error"), std::string::npos) << program << r;
		EXPECT_FALSE(exists(w + "qzt2bmp-record.next")) << program;  // it was replaced
	}
}

// An original changed since it was converted is named, and not rebuilt
// from bitmaps of the file it was.
TEST_F(Work, AnOriginalChangedSinceIsNotRebuilt)
{
	ASSERT_EQ(qzt({"-o", w, disc + "TEX/KEXTRA.TEX"}).status, 0);
	flip(w + "KEXTRA.BMP", 1078 + 3, 0x80);
	flip(disc + "TEX/KEXTRA.TEX", 600, 1);
	run_result r = bmp({"-o", w, disc + "TEX/KEXTRA.TEX"});
	EXPECT_EQ(r.status, 2) << r;
	EXPECT_EQ(r.out, disc + "TEX/KEXTRA.TEX\noriginal changed![" + disc +
	                     "TEX/KEXTRA.TEX]: not the file its bitmaps were made of; convert it again\n" + summary(0, 0, 1));
	EXPECT_FALSE(exists(w + "KEXTRA.TEX"));
}

// -r never walks into its own output folder below the folder named; the
// output folder named itself holds the originals, as ever. A tree of
// thousands of folders deep is walked in time linear in its folders.
TEST_F(Work, TheWalkKeepsOutOfItsOutputAndGoesDeep)
{
	std::string zout = disc + "zout/";
	run_result r = qzt({"-r", "-o", zout, disc});
	ASSERT_EQ(r.status, 0) << r;
	flip(zout + "TEX/KFACE.BMP", 1078 + 3, 0x80);
	r = bmp({"-r", "-o", zout, disc});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(r.out.find(zout + "TEX/KFACE.TEX\n"), std::string::npos) << r;  // never an original
	r = qzt({"-r", "-o", zout, disc});
	EXPECT_EQ(count_lines(r.out, zout), 0u) << r;

	// Longer than a path the system takes: made a folder at a time.
	std::string deep = t / "deep";
	make_dir(deep);
	write_file(deep + "/00QZT1.BIN", make_catalogue(1, {}, {}));
	write_file(t / "S.BG", make_background(2, gradient));
	ASSERT_EQ(run("/usr/bin/python3", {"-c", "import os, shutil\nos.chdir('" + deep + "')\nfor i in range(1, 3001):\n"
	                                  "    os.mkdir('d'); os.chdir('d')\n"
	                                  "    if i % 500 == 0: shutil.copy('" + t / "S.BG" + "', 'S.BG')"})
	              .status,
	          0);
	run_opts o;
	o.timeout = 60;  // quadratic, it took minutes
	// Each folder opened from its parent, not by its path from the top: a
	// few opens a level (the output's folders made for each file among
	// them), where the path's way takes thousands.
	std::string count = t / "count";
	if (!sanitized)
		o.env = {std::string("LD_PRELOAD=") + QZT_COUNT_DIRS_LIB, "QZT_COUNT_DIRS=" + count};
	r = run(exe, {"-r", "-o", t / "deep-out", deep}, o);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(count_lines(r.out, deep), 7u);  // six backgrounds and the catalogue, which cannot convert
	if (!sanitized) {
		std::ifstream in(count);
		unsigned long listed = 0, opened = 0;
		EXPECT_TRUE(in >> listed >> opened);
		EXPECT_LE(opened, 10u * 3000) << "folders opened for a tree 3,000 deep";
	}
}

// The output folder is known by what it is, not by how it is named: by
// another spelling, through a link, from the disc's own folder. Named
// itself, its files are the run's originals, converted and put back.
TEST_F(Work, TheOutputFolderIsKnownByItselfNotByItsName)
{
	struct {
		const char *name;
		std::string disc, cwd;
		std::vector<std::string> args;
		std::string walked;  // how a line names a file the walk met in the output folder
	} cases[] = {
		{"another spelling", t / "a/", "", {"-r", "-o", t / "a/./zout", t / "a"}, t / "a/zout/"},
		{"a link", t / "b/", "", {"-r", "-o", t / "zlink", t / "b"}, t / "b/zout/"},
		{"relative to the disc", t / "c/", t / "c", {"-r", "-o", "zout", "."}, "./zout/"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		make_dir(c.disc);
		write_sample_tree(c.disc.substr(0, c.disc.size() - 1));
		make_dir(c.disc + "zout");
		ASSERT_EQ(symlink((c.disc + "zout").c_str(), (t / "zlink").c_str()), 0);
		run_opts o;
		o.cwd = c.cwd;
		for (int pass = 0; pass < 2; pass++) {  // the second with the bitmaps there
			run_result r = run(exe, c.args, o);
			EXPECT_EQ(r.status, 0) << r;
			EXPECT_EQ(count_lines(r.out, c.walked), 0u) << r;
		}
		EXPECT_TRUE(exists(c.disc + "zout/TEX/KFACE.BMP"));
		unlink((t / "zlink").c_str());
	}

	ASSERT_EQ(qzt({"-r", "-o", disc, disc}).status, 0);
	flip(disc + "TEX/KFACE.BMP", 1078 + 3, 0x80);
	run_result r = bmp({"-r", "-o", disc, disc});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_NE(r.out.find("file written![" + disc + "TEX/KFACE.TEX]"), std::string::npos) << r;
}

// A texture's tree edit stays an edit when the same original is converted
// again in the other layout: flat after -r, or -r after flat. The folder's
// put-back reaches it, or at least names it.
TEST_F(Work, AnEditSurvivesConvertingAgainInTheOtherLayout)
{
	std::string tree = t / "tree/", flat = t / "flat/";
	struct {
		std::string dir;
		std::vector<std::string> first, second;
		std::string edited, rebuilt;
	} cases[] = {
		{tree, {"-r", "-o", tree, disc}, {"-o", tree, disc + "TEX/KFACE.TEX"}, "TEX/KFACE.BMP", "TEX/KFACE.TEX"},
		{flat, {"-o", flat, disc + "TEX/KFACE.TEX"}, {"-r", "-o", flat, disc}, "KFACE.BMP", "KFACE.TEX"},
	};
	for (auto &c : cases) {
		ASSERT_EQ(qzt(c.first).status, 0);
		flip(c.dir + c.edited, 1078 + 3, 0x80);
		ASSERT_EQ(qzt(c.second).status, 0);
		run_result r = bmp({c.dir});
		EXPECT_TRUE(exists(c.dir + c.rebuilt) || r.out.find(c.dir + c.edited) != std::string::npos)
		    << "the edit in " << c.edited << " passed over in silence\n" << r;
	}
}

// One original reached by two paths (a link to the disc, as a drive letter
// in another case is on Windows) is one original: the folder's put-back
// takes its edit once, and fails neither.
TEST_F(Work, OneOriginalByTwoPathsIsPutBack)
{
	ASSERT_EQ(symlink((t / "disc").c_str(), (t / "link").c_str()), 0);
	ASSERT_EQ(qzt({"-o", w, disc + "TEX/KFACE.TEX"}).status, 0);
	flip(w + "KFACE.BMP", 1078 + 3, 0x80);
	ASSERT_EQ(qzt({"-o", w, t / "link/TEX/KFACE.TEX"}).status, 0);
	run_result r = bmp({w});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "file written![" + w + "KFACE.TEX]"), 1u) << r;
}

// On a file system that folds case (a share, a USB stick), a name in
// another case than its folder lists it is that very file: an original so
// named, for both programs and for the record that names it so; a bitmap
// an editor saved in lower case, one bitmap, not two.
TEST_F(Work, ANameInAnotherCaseWhereCaseIsFolded)
{
	if (sanitized)
		GTEST_SKIP() << "the folding library cannot be preloaded with a sanitizer";
	run_opts o;
	o.env = {std::string("LD_PRELOAD=") + QZT_FOLD_CASE_LIB};
	std::string named = disc + "TEX/kface.tex";
	run_result r = run(exe, {"-o", w, named}, o);
	ASSERT_EQ(r.status, 0) << r;
	flip(w + "KFACE.BMP", 1078 + 3, 0x80);
	for (const std::vector<std::string> &args : {std::vector<std::string>{"-o", w, named}, std::vector<std::string>{w}}) {
		r = run(back, args, o);
		EXPECT_EQ(r.status, 0) << r;
		EXPECT_EQ(count_lines(r.out, "file written![" + w + "kface.tex]"), 1u) << r;
	}
	ASSERT_EQ(rename((w + "KFACE.BMP").c_str(), (w + "kface.bmp").c_str()), 0);
	flip(w + "kface.bmp", 1078 + 4, 0x80);
	r = run(back, {w}, o);
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "file written![" + w + "kface.tex]"), 1u) << r;
}

// A rebuilt file converted into its own work folder (to look at an edit)
// is no original of the folder: later edits still go back, without
// "original changed!" on every run after.
TEST_F(Work, ARebuiltFileConvertedIntoItsFolderKeepsThePutBack)
{
	ASSERT_EQ(qzt({"-o", w, disc + "TEX/KFACE.TEX"}).status, 0);
	flip(w + "KFACE.BMP", 1078 + 3, 0x80);
	ASSERT_EQ(bmp({w}).status, 0);
	run_result look = qzt({"-o", w, w + "KFACE.TEX"});
	ASSERT_EQ(look.status, 0) << look;
	EXPECT_EQ(count_lines(look.out, "rebuilt file passed over![" + w + "KFACE.TEX]"), 1u) << look;
	for (int session = 0; session < 2; session++) {
		flip(w + "KFACE.BMP", 1078 + 10 + session, 0x80);
		run_result r = bmp({w});
		EXPECT_EQ(r.status, 0) << "session " << session << "\n" << r;
		EXPECT_EQ(count_lines(r.out, "original changed!"), 0u) << r;
	}
}

// A bitmap put back to what qzt2bmp first wrote (the copy kept before the
// edit, restored) is an edit too: the file goes back to it, in place or in
// the work folder.
TEST_F(Work, ABitmapRestoredIsPutBack)
{
	std::string tex = disc + "TEX/";
	bytes before = read_bytes(tex + "KEXTRA.TEX");
	ASSERT_EQ(qzt({"-o", tex, tex + "KEXTRA.TEX"}).status, 0);
	bytes as_written = read_bytes(tex + "KEXTRA.BMP");
	flip(tex + "KEXTRA.BMP", 1078 + 3, 0x80);
	ASSERT_EQ(bmp({tex}).status, 0);
	ASSERT_NE(read_bytes(tex + "KEXTRA.TEX"), before);
	write_file(tex + "KEXTRA.BMP", as_written);
	run_result r = bmp({tex});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_TRUE(read_bytes(tex + "KEXTRA.TEX") == before) << "the restored bitmap is not put back\n" << r;

	// Out of place, the file bmp2qzt wrote for the edit is stale once the
	// bitmap is restored: it is written anew, as the original.
	ASSERT_EQ(qzt({"-o", w, disc + "TEX/KFACE.TEX"}).status, 0);
	as_written = read_bytes(w + "KFACE.BMP");
	flip(w + "KFACE.BMP", 1078 + 3, 0x80);
	ASSERT_EQ(bmp({w}).status, 0);
	write_file(w + "KFACE.BMP", as_written);
	r = bmp({w});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "file written![" + w + "KFACE.TEX]"), 1u) << r;
	EXPECT_TRUE(read_bytes(w + "KFACE.TEX") == read_bytes(disc + "TEX/KFACE.TEX"));
	// A file of that name that bmp2qzt did not write is kept, and said so.
	write_file(w + "KFACE.TEX", bytes{1, 2, 3});
	r = bmp({w});
	EXPECT_EQ(count_lines(r.out, "older file kept![" + w + "KFACE.TEX]"), 1u) << r;
	EXPECT_EQ(read_bytes(w + "KFACE.TEX"), (bytes{1, 2, 3}));
}

// A put-back in place ended by a signal after it replaced an original: the
// next run does not take that write for a change by someone else.
TEST_F(Work, AnInterruptedPutBackInPlaceIsNoOutsideChange)
{
	std::string tex = disc + "TEX/";
	bytes before = read_bytes(tex + "KEXTRA.TEX");
	ASSERT_EQ(qzt({"-o", tex, tex + "KEXTRA.TEX"}).status, 0);
	flip(tex + "KEXTRA.BMP", 1078 + 3, 0x80);
	// Files that only say they cannot convert, after KEXTRA.TEX in the walk:
	// more lines than a pipe holds, so the run waits on its output once the
	// original is replaced, until the signal comes.
	for (int i = 0; i < 600; i++)
		write_file(tex + "Z" + std::string(200, 'x') + std::to_string(i) + ".TXT", bytes{});
	child c = start(back, {"-o", tex, tex});
	bool replaced = false;
	for (int i = 0; i < 30000 && !replaced; i++) {
		replaced = read_bytes(tex + "KEXTRA.TEX") != before;
		if (!replaced)
			usleep(1000);
	}
	kill(c.pid, SIGTERM);
	run_result r = finish(c);
	ASSERT_TRUE(replaced) << r;
	EXPECT_EQ(r.status, 128 + SIGTERM) << r;
	flip(tex + "KEXTRA.BMP", 1078 + 4, 0x80);
	r = bmp({"-o", tex, tex + "KEXTRA.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "original changed!"), 0u) << r;
}

// The record gives each original's exact name back: a name with a '?' is
// that file alone, not a pattern that takes another with it.
TEST_F(Work, RecordedNamesAreNoPatterns)
{
	std::string d = t / "q/";
	make_dir(d);
	write_file(d + "00QZT1.BIN", make_catalogue(1, {}, {}));
	write_file(d + "Q?.BG", make_background(4, gradient));
	write_file(d + "QA.BG", make_background(4, gradient));
	ASSERT_EQ(qzt({"-o", w, d}).status, 0);
	flip(w + "QA.BMP", 54, 0x80);
	run_result r = bmp({w});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "file written"), 1u) << r;
	EXPECT_EQ(tail_line(r.out), summary(1, 1, 0)) << r;
}

// A work folder whose record lists no original (its first conversion named
// nothing that matched) puts nothing back: that fails, as a put-back that
// finds nothing does.
TEST_F(Work, AFolderWhoseRecordListsNothingFails)
{
	ASSERT_EQ(qzt({"-o", w, disc + "TEX/NONE.TEX"}).status, 1);
	ASSERT_TRUE(exists(w + record));
	for (bool started_in : {false, true}) {
		run_result r = started_in ? bmp({}, w) : bmp({w});
		EXPECT_EQ(r.status, 2) << r;
		EXPECT_NE(r.out.find("no bitmap found!"), std::string::npos) << r;
	}
}

// Noise, which a PNG takes its time over.
static unsigned noise(int x, int y, int)
{
	uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
	h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
	return rgb15(h & 255, h >> 8 & 255, h >> 16 & 255);
}

// An edit saved while qzt2bmp makes the file that would replace it is
// kept: the file in its place is looked at again just before the rename.
TEST_F(Work, AnEditSavedDuringTheConversionIsKept)
{
	make_dir(w);
	std::string d = t / "big/";
	make_dir(d);
	write_file(d + "00QZT1.BIN", make_catalogue(1, {}, {}));
	write_file(d + "BIG.BG", make_background(16384, noise));
	ASSERT_EQ(qzt({"--png", "-o", w, d + "BIG.BG"}).status, 0);
	child c = start(exe, {"--png", "-o", w, d + "BIG.BG"});
	ASSERT_TRUE(wait_for_file(w, ".qzt2bmp", 20));
	bytes edit = {'e', 'd', 'i', 't'};
	write_file(w + "BIG.PNG", edit);
	run_result r = finish(c);
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_EQ(count_lines(r.out, "edited bitmap kept![" + w + "BIG.PNG]"), 1u) << r;
	EXPECT_EQ(read_bytes(w + "BIG.PNG"), edit);
	std::vector<std::string> left = list_dir(w);
	EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const std::string &n) { return n[0] == '.'; }));
}
