// The work folder's page as a browser shows it: headless Chromium opens a
// copy of index.html with a probe of ours (page_probe.js) appended, which
// says what every image, swatch and the filter show; a screenshot is held
// against the palettes' colours; the entries the page calls free are the
// ones bmp2qzt takes; names that are markup stay text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <set>
#include <sstream>

#include "bmpgen.h"
#include "game/naming.h"
#include "helpers.h"

namespace {

const char record[] = "qzt2bmp-record.tsv";

std::string text_of(const bytes &b) { return std::string(b.begin(), b.end()); }

std::vector<std::string> split(const std::string &line, char sep)
{
	std::vector<std::string> f;
	size_t i = 0;
	for (size_t j; (j = line.find(sep, i)) != std::string::npos; i = j + 1)
		f.push_back(line.substr(i, j - i));
	f.push_back(line.substr(i));
	return f;
}

std::vector<std::vector<std::string>> lines_of(const std::string &text, char sep = '\t')
{
	std::vector<std::vector<std::string>> rows;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		rows.push_back(split(line, sep));
	return rows;
}

int hex(char c) { return c <= '9' ? c - '0' : (c | 32) - 'a' + 10; }

std::string unpercent(const std::string &s)
{
	std::string out;
	for (size_t i = 0; i < s.size(); i++)
		if (s[i] == '%' && i + 2 < s.size()) {
			out += char(hex(s[i + 1]) << 4 | hex(s[i + 2]));
			i += 2;
		} else {
			out += s[i];
		}
	return out;
}

std::string chromium_tool() { return find_tool("chromium", {"--version"}, "Chromium"); }

// Chromium on a file of the disk, as a user's would open it: no server.
run_result browse(const std::string &chromium, const temp_dir &t, const std::string &file,
                  const std::vector<std::string> &what, int height = 900)
{
	std::vector<std::string> args = {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
	                                 "--force-device-scale-factor=1", "--no-first-run", "--disable-extensions",
	                                 "--user-data-dir=" + t / "chromium",
	                                 "--window-size=1200," + std::to_string(height)};
	args.insert(args.end(), what.begin(), what.end());
	args.push_back("file://" + file);
	run_opts o;
	o.timeout = 120;
	return run(chromium, args, o);
}

// What the page in the work folder w shows, by the probe's lines: the
// fields of each, by its first.
std::multimap<std::string, std::vector<std::string>> probe(const std::string &chromium, const temp_dir &t,
                                                           const std::string &w)
{
	std::string page = text_of(read_bytes(w + "index.html"));
	std::string js = text_of(read_bytes(std::string(QZT_SOURCE_DIR) + "/tests/page_probe.js"));
	page.insert(page.find("<head>") + 6, "<script>window.alerted=0;window.alert=function(){window.alerted++}</script>");
	page.insert(page.rfind("</body>"), "<script>" + js + "</script>");
	write_file(w + "probe.html", bytes(page.begin(), page.end()));
	run_result r = browse(chromium, t, w + "probe.html", {"--virtual-time-budget=30000", "--dump-dom"});
	std::multimap<std::string, std::vector<std::string>> found;
	size_t at = r.out.find("<pre id=\"probe\">"), end = r.out.find("</pre>", at);
	EXPECT_NE(at, std::string::npos) << r.status << r.err.substr(0, 2000);
	if (at == std::string::npos)
		return found;
	at += 16;
	for (auto &f : lines_of(r.out.substr(at, end - at))) {
		for (std::string &x : f)
			x = unpercent(x);
		found.emplace(f[0], std::vector<std::string>(f.begin() + 1, f.end()));
	}
	unlink((w + "probe.html").c_str());
	return found;
}

std::vector<std::vector<std::string>> all(const std::multimap<std::string, std::vector<std::string>> &p,
                                          const std::string &kind)
{
	std::vector<std::vector<std::string>> v;
	for (auto it = p.lower_bound(kind); it != p.upper_bound(kind); ++it)
		v.push_back(it->second);
	return v;
}

std::string one(const std::multimap<std::string, std::vector<std::string>> &p, const std::string &kind)
{
	auto v = all(p, kind);
	return v.size() == 1 && !v[0].empty() ? v[0][0] : "(" + std::to_string(v.size()) + " " + kind + " lines)";
}

// The rows of the record of kind.
std::vector<std::vector<std::string>> rows(const std::string &w, const std::string &kind)
{
	std::vector<std::vector<std::string>> v;
	for (auto &r : lines_of(text_of(read_bytes(w + record))))
		if (r[0] == kind)
			v.push_back(r);
	return v;
}

std::string name_of(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

unsigned css_rgb(const std::string &css)
{
	unsigned r = 0, g = 0, b = 0;
	sscanf(css.c_str(), "rgb(%u, %u, %u)", &r, &g, &b);
	return r << 16 | g << 8 | b;
}

// A palette's 256 entries from its colours row.
std::vector<unsigned> entries_of(const std::string &hexes)
{
	std::vector<unsigned> v;
	for (size_t i = 0; i + 4 <= hexes.size(); i += 4)
		v.push_back(unsigned(std::stoul(hexes.substr(i, 4), nullptr, 16)));
	return v;
}

struct Page : sample_work {
	std::string chromium;
	void SetUp() override
	{
		sample_work::SetUp();
		chromium = chromium_tool();
	}
};

}  // namespace

// Every image with its thumbnail loaded at its size and its own text, the
// edited and kept marks, every palette's swatches in its colours (as the
// page says and as a screenshot shows), and the filter narrowing.
TEST_F(Page, ShowsEveryImageAndPaletteInABrowser)
{
	NEED_TOOL(!chromium.empty(), "chromium is not installed");
	ASSERT_EQ(run(exe, {"-r", "-o", w, disc}).status, 0);
	bytes kface = read_bytes(w + "TEX/KFACE.BMP");
	kface[kface.size() - 1] ^= 0x80;
	write_file(w + "TEX/KFACE.BMP", kface);
	ASSERT_EQ(run(exe, {"-r", "-o", w, disc}).status, 0);
	auto p = probe(chromium, t, w);

	std::map<std::string, std::vector<std::string>> images;  // by path
	for (auto &r : rows(w, "bitmap"))
		images[r[1]] = r;
	auto figures = all(p, "figure");
	ASSERT_EQ(figures.size(), images.size());
	std::map<std::string, std::string> original_names;
	for (auto &o : all(p, "original"))
		original_names[o[0]] = o[1];
	for (auto &f : figures) {
		ASSERT_TRUE(images.count(unpercent(f[5]))) << f[5];
		auto &r = images[unpercent(f[5])];
		EXPECT_EQ(f[1], name_of(r[1]));
		EXPECT_EQ(f[4], r[6] + "x" + r[7]) << f[1] << ": the thumbnail is the bitmap";
		std::string caption = (r[4].empty() ? "" : "image " + r[4] + " · ") + "offset " + r[5] + " · " + r[6] + "×" + r[7];
		EXPECT_NE(f[2].find(caption), std::string::npos) << f[2];
		EXPECT_EQ(original_names[f[0]], name_of(r[2])) << f[1];
		EXPECT_EQ(f[3], r[1] == "TEX/KFACE.BMP" ? "edited kept" : "") << f[1];
	}

	// Each palette of the record once, its swatches its colours at 8 bits.
	std::map<std::vector<unsigned>, bool> palettes;
	for (auto &r : rows(w, "colours"))
		palettes[entries_of(r[12])] = false;
	std::map<std::string, std::vector<std::vector<std::string>>> swatches;
	for (auto &s : all(p, "swatch"))
		swatches[s[0]].push_back(s);
	EXPECT_EQ(swatches.size(), palettes.size());
	for (auto &b : swatches) {
		ASSERT_EQ(b.second.size(), 256u);
		std::vector<unsigned> values;
		for (auto &s : b.second) {
			unsigned v = 0;
			size_t x = s[4].find("0x");
			if (x != std::string::npos)
				v = unsigned(std::stoul(s[4].substr(x + 2, 4), nullptr, 16));
			values.push_back(v);
			if (s[3] != "absent") {
				EXPECT_EQ(css_rgb(s[2]), rgb_of(v)) << b.first << " " << s[1];
				EXPECT_NE(s[4].find(std::string("bit 15 ") + (v & 0x8000 ? "set" : "clear")), std::string::npos);
			}
		}
		ASSERT_TRUE(palettes.count(values)) << b.first << ": no palette of the record";
		EXPECT_FALSE(palettes[values]) << b.first << ": shown twice";
		palettes[values] = true;
	}

	EXPECT_EQ(one(p, "filterbox"), "shown");
	auto count = [&](const std::string &text) {
		size_t n = 0;
		for (auto &i : images)
			n += upper(name_of(i.first) + " " + name_of(i.second[2])).find(upper(text)) != std::string::npos;
		return std::to_string(n);
	};
	for (auto &f : all(p, "filter"))
		EXPECT_EQ(f[1], count(f[0])) << "filter " << f[0];

	// The screenshot shows each swatch of the first palette in its colour.
	int height = std::stoi(one(p, "height"));
	ASSERT_LT(height, 16000);
	ASSERT_EQ(browse(chromium, t, w + "index.html", {"--screenshot=" + t / "page.png"}, height).status, 0);
	decoded_image shot = decode(t / "page.png");
	ASSERT_EQ(shot.width, 1200);
	auto &first = swatches.begin()->second;
	for (auto &s : first) {
		if (s[3] == "absent")
			continue;
		int x = std::stoi(s[5]), y = std::stoi(s[6]);
		ASSERT_LT(y, shot.height);
		EXPECT_EQ(shot.pixel(x, y), css_rgb(s[2])) << "swatch " << s[1] << " at " << x << "," << y;
	}

	// bmp2qzt given the folder alone brings the page up to date.
	run_result back_run = run(back, {w});
	EXPECT_EQ(back_run.status, 0) << back_run;
	EXPECT_NE(text_of(read_bytes(w + "index.html")).find("written by bmp2qzt"), std::string::npos);
}

// The free entries the page shows for a texture's own palette, one its
// companion's borrower uses too, are the ones bmp2qzt then takes: the
// lowest for one new colour, and their number when there are too many.
TEST_F(Page, FreeEntriesAreThoseThePutBackTakes)
{
	NEED_TOOL(!chromium.empty(), "chromium is not installed");
	ASSERT_EQ(run(exe, {"-o", w, disc + "TEX/XYZ_A00.TEX", disc + "TEX/XYZ_AB1.TEX"}).status, 0);
	auto p = probe(chromium, t, w);
	std::string header, block;
	for (auto &o : all(p, "original"))
		if (o[1] == "XYZ_A00.TEX")
			header = o[2];
	size_t at = header.find(" free");
	ASSERT_NE(at, std::string::npos) << header;
	size_t count = std::stoul(header.substr(header.rfind(' ', at - 1) + 1));
	unsigned lowest = unsigned(std::stoul(header.substr(header.find(": ", at) + 2)));
	for (auto &o : all(p, "original"))
		if (o[1] == "XYZ_A00.TEX")
			for (auto &u : all(p, "users"))
				if ((" " + u[1] + " ").find(" #" + o[0] + " ") != std::string::npos)
					block = u[0];
	std::set<unsigned> free;
	for (auto &s : all(p, "swatch"))
		if (s[0] == block && s[3] == "free")
			free.insert(unsigned(std::stoul(s[1])));
	ASSERT_EQ(free.size(), count);
	EXPECT_EQ(*free.begin(), lowest);
	ASSERT_GE(count, 1u);

	// Colours no entry holds, painted over the first pixels of its bitmap.
	bytes head = read_bytes(disc + "TEX/XYZ_A00.TEX");
	std::set<unsigned> held;
	for (unsigned n = 0; n < 256; n++)
		held.insert((unsigned(head[2 * n]) << 8 | head[2 * n + 1]) & 0x7FFF);
	std::vector<unsigned> fresh;
	for (unsigned v = 1; fresh.size() < count + 1 && v < 0x8000; v += 37)
		if (!held.count(v))
			fresh.push_back(rgb_of(v));
	decoded_image was = decode(w + "XYZ_A00.BMP");
	auto paint = [&](size_t colours) {
		bmp_spec s;
		s.width = was.width, s.height = was.height, s.bits = 24;
		for (int i = 0; i < was.width * was.height; i++)
			s.pixels.push_back(size_t(i) < colours ? fresh[size_t(i)] : was.pixel(i % was.width, i / was.width));
		write_file(w + "XYZ_A00.BMP", make_bmp(s));
	};
	paint(1);
	run_result r = run(back, {"-o", w, disc + "TEX/XYZ_A00.TEX"});
	EXPECT_NE(r.out.find("palette entries added![" + w + "XYZ_A00.TEX]: 1 colour at index " + std::to_string(lowest) + "\n"),
	          std::string::npos) << r;
	EXPECT_NE(text_of(read_bytes(w + "index.html")).find("written by bmp2qzt"), std::string::npos);
	if (count + 1 <= size_t(was.width * was.height)) {
		paint(count + 1);
		r = run(back, {"-o", w, disc + "TEX/XYZ_A00.TEX"});
		EXPECT_NE(r.out.find(std::to_string(count + 1) + " colours new, " + std::to_string(count) + " entr"),
		          std::string::npos) << r;
	}
}

// Names that are markup, entities, quotes, spaces, '#', '%', Japanese and
// bytes that are no UTF-8: shown as the text they are, each thumbnail
// found by its link, no markup made of them and nothing run.
TEST_F(Page, NamesAreText)
{
	NEED_TOOL(!chromium.empty(), "chromium is not installed");
	std::string d = t / "names/";
	make_dir(d);
	make_dir(d + "<script>alert(1)<");
	write_file(d + "00QZT1.BIN", make_catalogue(1, {{"SCRIPT>", 8, 8, 0}}, {}));
	write_file(d + "<script>alert(1)</script>.TEX", join(make_palette(2), make_indexes(8, 8, 1)));
	std::vector<std::string> names = {"<img src=x onerror=alert(1)>.BG", "a&amp;b \"q\" 'q'.BG", "sp ace #1 %41.BG",
	                                  "ゲーム.BG", "\xE9t\xE9.BG"};
	for (const std::string &n : names)
		write_file(d + n, make_background(4, gradient));
	ASSERT_EQ(run(exe, {"-r", "-o", w, d}).status, 0);
	auto p = probe(chromium, t, w);
	std::set<std::string> shown, want = {"SCRIPT>.BMP", "<IMG SRC=X ONERROR=ALERT(1)>.BMP", "A&AMP;B \"Q\" 'Q'.BMP",
	                                     "SP ACE #1 %41.BMP", "ゲーム.BMP", "\xEF\xBF\xBDT\xEF\xBF\xBD.BMP"};
	for (auto &f : all(p, "figure")) {
		shown.insert(f[1]);
		EXPECT_NE(f[4], "broken") << f[1] << ": its link finds it";
	}
	EXPECT_EQ(shown, want);
	EXPECT_EQ(one(p, "alerted"), "0");
	EXPECT_EQ(one(p, "injected"), "0");
	EXPECT_EQ(one(p, "scripts"), "3");  // the trap, the page's, the probe
	std::string folders = text_of(read_bytes(w + "index.html"));
	EXPECT_NE(folders.find("&lt;script&gt;alert(1)&lt;/"), std::string::npos);
}

// A run that cannot write the page says so and is otherwise as it would
// be; the record says, by stamps it can trust, what is in each place, and
// an edit of the same length after them is still found.
TEST_F(Page, WrittenOrSaidAndEditsFoundByStamps)
{
	make_dir(w);
	make_dir(w + "index.html");
	run_result r = run(exe, {"-o", w, disc + "TEX/KFACE.TEX", disc + "TEX/KEXTRA.TEX"});
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_NE(r.out.find("page not written![" + w + "index.html]: it cannot be created\n"), std::string::npos) << r;
	EXPECT_TRUE(exists(w + record));
	rmdir((w + "index.html").c_str());

	sleep(2);  // past the two seconds a stamp must be older than its look
	usleep(200000);
	ASSERT_EQ(run(exe, {"-o", w, disc + "TEX/KEXTRA.TEX"}).status, 0);
	std::string seen;
	for (auto &x : rows(w, "bitmap"))
		if (x[1] == "KFACE.BMP")
			seen = x[14];
	EXPECT_EQ(seen.substr(0, 5), "same ") << seen;
	bytes b = read_bytes(w + "KFACE.BMP");
	b[b.size() - 1] ^= 1;
	write_file(w + "KFACE.BMP", b);
	ASSERT_EQ(run(exe, {"-o", w, disc + "TEX/KEXTRA.TEX"}).status, 0);
	for (auto &x : rows(w, "bitmap"))
		if (x[1] == "KFACE.BMP")
			seen = x[14];
	EXPECT_EQ(seen.substr(0, 6), "edited") << seen;
	EXPECT_NE(text_of(read_bytes(w + "index.html")).find("edited</span>"), std::string::npos);

	// A record of version 1, without the last two columns, is read and
	// written anew as version 2, the edit still told.
	std::string v1 = "qzt2bmp record\t1\n";
	auto all_rows = lines_of(text_of(read_bytes(w + record)));
	for (size_t k = 1; k < all_rows.size(); k++) {
		for (size_t i = 0; i < 13; i++)
			v1 += (i ? "\t" : "") + all_rows[k][i];
		v1 += "\n";
	}
	write_file(w + record, bytes(v1.begin(), v1.end()));
	seen.clear();
	r = run(exe, {"-o", w, disc + "TEX/KEXTRA.TEX"});
	ASSERT_EQ(r.status, 0) << r;
	EXPECT_EQ(lines_of(text_of(read_bytes(w + record)))[0][1], "2");
	EXPECT_EQ(rows(w, "bitmap").size(), 2u);
	for (auto &x : rows(w, "bitmap"))
		if (x[1] == "KFACE.BMP")
			seen = x[14];
	EXPECT_EQ(seen.substr(0, 6), "edited") << seen;
}

// An original whose rows lie apart in the record (an earlier run's rows
// kept, others between them) is one original: its images together, in
// the record's order, the originals in the order their first images come.
TEST_F(Page, AnOriginalsRowsApartAreOneOriginal)
{
	ASSERT_EQ(run(exe, {"-o", w, disc + "TEX/MULTI.TEX", disc + "TEX/KFACE.TEX"}).status, 0);
	auto lines = lines_of(text_of(read_bytes(w + record)));
	std::map<std::string, std::vector<std::string>> at;
	for (auto &l : lines)
		if (l[0] == "bitmap")
			at[l[1]] = l;
	ASSERT_EQ(at.size(), 5u);
	std::string text = "qzt2bmp record\t2\n";
	for (size_t i = 0; i < lines[1].size(); i++)
		text += (i ? "\t" : "") + lines[1][i];
	text += "\n";
	for (auto &l : lines)
		if (l[0] == "original")
			for (size_t i = 0; i < l.size(); i++)
				text += (i ? "\t" : "") + l[i] + (i + 1 == l.size() ? "\n" : "");
	for (const char *f : {"MULTI2.BMP", "KFACE.BMP", "MULTI0.BMP", "MULTI3.BMP", "MULTI1.BMP"})
		for (size_t i = 0; i < at[f].size(); i++)
			text += (i ? "\t" : "") + at[f][i] + (i + 1 == at[f].size() ? "\n" : "");
	write_file(w + record, bytes(text.begin(), text.end()));
	ASSERT_EQ(run(exe, {"-o", w, disc + "TEX/KEXTRA.TEX"}).status, 0);

	std::string page = text_of(read_bytes(w + "index.html")), shown;
	for (size_t i = 0; (i = page.find("<section class=o id=", i)) != std::string::npos; i++) {
		size_t h = page.find("<h4", i), name = page.find('>', h) + 1;
		shown += (shown.empty() ? "" : " ") + page.substr(i + 20, page.find('>', i) - i - 20) + "=" +
		         page.substr(name, page.find('<', name) - name) + ":";
		size_t end = page.find("</section>", i);
		for (size_t f = page.find("<figcaption><a", i); f < end; f = page.find("<figcaption><a", f + 1)) {
			size_t a = page.find('>', f + 13) + 1;
			shown += " " + page.substr(a, page.find('<', a) - a);
		}
	}
	EXPECT_EQ(shown, "o0=MULTI.TEX: MULTI2.BMP MULTI0.BMP MULTI3.BMP MULTI1.BMP o1=KFACE.TEX: KFACE.BMP "
	                 "o2=KEXTRA.TEX: KEXTRA.BMP");
	EXPECT_NE(page.find("<p>6 images of 3 originals"), std::string::npos);
}

// A record replaced between the page's readings (by another run in the
// folder): one original's rows gone to another, the lines' places kept.
// The page is not written; none that leaves an image out is.
TEST_F(Page, ARecordChangedBetweenItsReadingsIsSaid)
{
	if (sanitized)
		GTEST_SKIP() << "the library cannot be preloaded with a sanitizer";
	std::vector<std::string> args = {"-o", w, disc + "TEX/OP01.TEX", disc + "TEX/KFACE.TEX", disc + "TEX/MULTI.TEX"};
	ASSERT_EQ(run(exe, args).status, 0);
	std::string text = text_of(read_bytes(w + record));
	size_t at = text.find("bitmap\tMULTI3.BMP\t"), end = text.find('\n', at);
	ASSERT_NE(at, std::string::npos);
	for (size_t i; (i = text.find("MULTI.TEX", at)) < end; at = i)
		text.replace(i, 9, "KFACE.TEX");
	write_file(w + "qzt2bmp-record.next", bytes(text.begin(), text.end()));
	run_opts o;
	o.env = {std::string("LD_PRELOAD=") + QZT_SWAP_RECORD_LIB};
	run_result r = run(exe, args, o);
	EXPECT_EQ(r.status, 0) << r;
	EXPECT_NE(r.out.find("page not written![" + w + "index.html]: the record cannot be read again: it changed as it "
	                     "was read\n"),
	          std::string::npos)
	    << r;
	EXPECT_FALSE(exists(w + "qzt2bmp-record.next"));
}
