// A folder's listing as POSIX systems keep it: front-coded runs read in
// chunks and merged, against a plain sort of the same names.
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <random>

#include "helpers.h"
#include "platform/name_table.h"
#include "platform/platform.h"

namespace {

struct entry {
	std::string name;
	unsigned char type;
};

std::string numbered(const char *format, int i)
{
	char buf[64];
	snprintf(buf, sizeof buf, format, i);
	return buf;
}

// Names that share long and short starts and ends, 255 bytes long (a few hundred
// of them fill a chunk's bytes before its count), equal but for case, of
// any byte but NUL and '/', and of every type, in mixed order.
std::vector<entry> mixed_names()
{
	std::vector<entry> v;
	for (int i = 0; i < 5000; i++) {
		v.push_back({numbered("S%06d.BG", i), DT_REG});
		if (i % 7 == 0)
			v.push_back({numbered("s%06d.bg", i), DT_REG});
	}
	for (int i = 0; i < 1500; i++)
		v.push_back({numbered("T%d.BG", i), DT_REG});  // T1.BG, T10.BG, T100.BG: a shared end moves both ways
	for (int i = 0; i < 600; i++)
		v.push_back({std::string(240, i % 2 ? 'x' : 'X') + numbered("%015d", i / 2), (unsigned char)(i % 3 ? DT_REG : DT_DIR)});
	for (int c = 1; c < 256; c++)
		if (c != '/')
			v.push_back({std::string(1, char(c)) + "_", (unsigned char)c});  // the types the format spells out too
	for (int mask = 0; mask < 16; mask++) {
		std::string n = "abcd";
		for (int b = 0; b < 4; b++)
			if (mask >> b & 1)
				n[b] = char(n[b] - 32);
		v.push_back({n, DT_UNKNOWN});
		v.push_back({n + "_a_prefix_longer_than_fifteen_bytes" + n, DT_LNK});
	}
	std::shuffle(v.begin(), v.end(), std::mt19937(7));
	return v;
}

// n names like S000001.BMP, listed in no order, or newest first as tmpfs
// lists them (runs that do not interleave), or of 250 bytes and more.
enum listed { shuffled, newest_first, long_newest_first };
std::vector<entry> plain_names(int n, listed how = shuffled)
{
	std::vector<entry> v;
	for (int i = 0; i < n; i++)
		v.push_back({(how == long_newest_first ? std::string(240, 'L') : "") + numbered("S%06d.BMP", i), DT_REG});
	if (how == shuffled)
		std::shuffle(v.begin(), v.end(), std::mt19937(n));
	else
		std::reverse(v.begin(), v.end());
	return v;
}

void fill(name_table &t, const std::vector<entry> &names)
{
	for (const entry &e : names)
		t.add(e.name.c_str(), e.type);
	t.finish();
}

}  // namespace

TEST(NameTable, NamesInWalkOrderFoundInAnyCase)
{
	// Chunks end at 4,096 names or 64 KB: exactly one, one more, runs of
	// unequal size left to merge at the end, runs that do not interleave
	// and whose groups go whole, from chunks of a multiple of 16 names and
	// not.
	struct {
		const char *what;
		std::vector<entry> names;
	} cases[] = {{"none", {}},
	             {"one", {{"a", DT_REG}}},
	             {"4,096", plain_names(4096)},
	             {"4,097", plain_names(4097)},
	             {"mixed", mixed_names()},
	             {"newest first", plain_names(9000, newest_first)},
	             {"long, newest first", plain_names(1000, long_newest_first)}};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		name_table t;
		fill(t, c.names);
		std::vector<entry> want = c.names;
		std::sort(want.begin(), want.end(),
		          [](const entry &a, const entry &b) { return posixpath::walk_before(a.name, b.name); });
		ASSERT_EQ(t.size(), want.size());
		EXPECT_EQ(t.error, 0);
		for (size_t i = 0; i < want.size(); i++) {
			ASSERT_EQ(t.name(i), want[i].name) << i;
			ASSERT_EQ(t.type(i), want[i].type) << i;
		}
		std::vector<size_t> places(want.size());
		for (size_t i = 0; i < places.size(); i++)
			places[i] = i;
		std::shuffle(places.begin(), places.end(), std::mt19937(1));
		for (size_t i : places)
			ASSERT_EQ(t.name(i), want[i].name) << i;

		auto less = [](const entry &e, const std::string &n) { return posixpath::compare_upper(e.name.c_str(), n.c_str()) < 0; };
		auto more = [](const std::string &n, const entry &e) { return posixpath::compare_upper(n.c_str(), e.name.c_str()) < 0; };
		std::vector<std::string> asked = {"", "0", "S0000005.BG", "S004999.BG~", "\xff\xff", "zzz"};
		for (size_t i = 0; i < want.size(); i += 1 + i % 5) {
			std::string lower = want[i].name, upper = lower;
			for (char &ch : lower)
				ch = ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch;
			for (char &ch : upper)
				ch = ch >= 'a' && ch <= 'z' ? char(ch - 32) : ch;
			asked.insert(asked.end(), {want[i].name, lower, upper, want[i].name + "!"});
		}
		for (const std::string &n : asked) {
			auto first = std::lower_bound(want.begin(), want.end(), n, less);
			auto last = std::upper_bound(first, want.end(), n, more);
			auto got = t.nocase(n.c_str());
			ASSERT_EQ(got.first, size_t(first - want.begin())) << n;
			ASSERT_EQ(got.second, size_t(last - want.begin())) << n;
			bool exact = std::any_of(first, last, [&](const entry &e) { return e.name == n; });
			EXPECT_EQ(t.may_hold(n), first != last) << n;
			EXPECT_EQ(t.may_hold(n, false), exact) << n;
		}
	}
}

// A name longer than the table keeps is left out of the walk; the rest is
// listed, and no name is ruled out.
TEST(NameTable, ANameTooLongIsLeftOutAndRulesNothingOut)
{
	name_table t;
	t.add(std::string(255, 'a').c_str(), DT_REG);
	t.add(std::string(256, 'b').c_str(), DT_REG);
	t.add("C.BG", DT_REG);
	t.finish();
	EXPECT_EQ(t.error, 0);
	ASSERT_EQ(t.size(), 2u);
	EXPECT_EQ(std::string(t.name(0)), std::string(255, 'a'));
	EXPECT_EQ(std::string(t.name(1)), "C.BG");
	EXPECT_TRUE(t.may_hold("anything"));
}

// What a listing of 100,000 names holds once read, and at most while it
// is read: the runs packed and one chunk, never the names unpacked.
TEST(NameTable, AHundredThousandNamesCostAFewBytesEach)
{
	if (sanitized)
		GTEST_SKIP() << "the sanitizer's allocator keeps no count mallinfo2 reads";
	std::vector<entry> names = plain_names(100000);
	size_t before = mallinfo2().uordblks, held, peak = 0;
	{
		name_table t;
		for (size_t i = 0; i < names.size(); i++) {
			t.add(names[i].name.c_str(), names[i].type);
			if (i % 512 == 0)
				peak = std::max(peak, mallinfo2().uordblks);
		}
		t.finish();
		held = mallinfo2().uordblks - before;
		peak = std::max(peak, mallinfo2().uordblks) - before;
		EXPECT_EQ(t.name(99999), std::string("S099999.BMP"));
	}
	EXPECT_LT(mallinfo2().uordblks - before, 16384u);  // all given back, but what the thread's cache keeps
	printf("100,000 names: %.1f bytes a name held, %.1f at most while read\n", held / 1e5, peak / 1e5);
	EXPECT_LT(held, 100000u * 4);
	EXPECT_LT(peak, 100000u * 5 + 80000u);  // and one chunk
}

// A folder of a few thousand files on disc, as a walk gives it and as a
// name in another case finds its files.
TEST(NameTable, AFolderOfThousandsWalkedAndLookedUp)
{
	temp_dir t;
	std::vector<std::string> want;
	for (int i = 0; i < 3000; i++) {
		want.push_back(numbered("S%06d.BG", i));
		if (i % 1000 == 7)
			want.push_back(numbered("s%06d.bg", i));
	}
	for (const std::string &n : want)
		write_file(t / n, bytes(1, 0));
	make_dir(t / "SUB");
	want.push_back("SUB");
	std::sort(want.begin(), want.end(), posixpath::walk_before);

	fs *sys = fs_open();
	walk *w = walk_open(*sys, t / "*");
	ASSERT_TRUE(w);
	std::vector<std::string> got;
	std::string name;
	bool dir;
	while (walk_next(w, name, dir)) {
		got.push_back(name);
		EXPECT_EQ(dir, name == "SUB") << name;
	}
	walk_close(w);
	EXPECT_EQ(got, want);

	std::string shown, in = t.path + "/";
	EXPECT_TRUE(derived_exists(*sys, in, "s002999.Bg", shown));
	EXPECT_EQ(shown, in + "S002999.BG");
	EXPECT_FALSE(derived_exists(*sys, in, "S003000.BG", shown));
	std::vector<derived_entry> found = open_variants(*sys, in, "S001007.bg");
	std::vector<std::string> shown_all;
	for (derived_entry &e : found) {
		shown_all.push_back(e.shown);
		EXPECT_TRUE(e.f);
		if (e.f)
			fclose(e.f);
	}
	EXPECT_EQ(shown_all, (std::vector<std::string>{in + "S001007.BG", in + "s001007.bg"}));
	FILE *f = open_derived(*sys, in, "sub", shown);
	EXPECT_FALSE(f);  // a folder, not a file
	f = open_derived(*sys, in, "s000000.bg", shown);
	EXPECT_TRUE(f);
	if (f)
		fclose(f);
	fs_close(sys);
}

// Random names against a plain sort: every length from 1 to 255, long
// shared starts and ends, any byte but NUL and '/', names equal but for
// case, every type; at and either side of each group, chunk and merge
// size, listed sorted, reversed, newest first and shuffled.
TEST(NameTable, RandomListingsAgainstAPlainSort)
{
	std::mt19937 rng(11);
	auto random_name = [&rng](const std::vector<std::string> &starts) {
		std::string s = rng() % 2 ? starts[rng() % starts.size()] : "";
		size_t len = 1 + rng() % 255;
		while (s.size() < len) {
			int c = rng() % 3 ? "aAbB.0_"[rng() % 7] : int(1 + rng() % 255);
			s += c == '/' ? 'z' : char(c);
		}
		s.resize(len);
		if (rng() % 4 == 0 && len < 250)
			s += ".BMP";
		return s;
	};
	auto walk_less = [](const entry &a, const entry &b) { return posixpath::walk_before(a.name, b.name); };
	auto upper_less = [](const entry &e, const std::string &n) { return posixpath::compare_upper(e.name.c_str(), n.c_str()) < 0; };
	auto upper_more = [](const std::string &n, const entry &e) { return posixpath::compare_upper(n.c_str(), e.name.c_str()) < 0; };
	const size_t sizes[] = {15, 16, 17, 255, 4095, 4096, 4097, 8192, 12289};
	for (size_t n : sizes) {
		std::vector<std::string> starts;
		for (int i = 0; i < 8; i++)
			starts.push_back(std::string(rng() % 200, "xXyY"[rng() % 4]));
		std::vector<entry> names;
		std::vector<std::string> seen;
		while (names.size() < n) {
			std::string s = n % 2 ? random_name(starts) : numbered("S%06d.BG", int(names.size()));
			if (!seen.empty() && rng() % 4 == 0) {
				s = seen[rng() % seen.size()];
				for (char &c : s)
					c = rng() % 2 && isalpha((unsigned char)c) ? char(c ^ 32) : c;
			}
			names.push_back({s, (unsigned char)(rng() % 4 ? unsigned(DT_REG) : rng() % 256)});
			seen.push_back(s);
		}
		std::sort(names.begin(), names.end(), [](const entry &a, const entry &b) { return a.name < b.name; });
		names.erase(std::unique(names.begin(), names.end(), [](const entry &a, const entry &b) { return a.name == b.name; }),
		            names.end());
		std::vector<entry> want = names;
		std::sort(want.begin(), want.end(), walk_less);
		for (int order = 0; order < 4; order++) {
			SCOPED_TRACE(testing::Message() << n << " names, order " << order);
			if (order == 0)
				names = want;
			else if (order == 1)
				std::reverse(names.begin(), names.end());
			else if (order == 2)
				std::sort(names.begin(), names.end(), [](const entry &a, const entry &b) { return a.name > b.name; });
			else
				std::shuffle(names.begin(), names.end(), rng);
			name_table t;
			fill(t, names);
			ASSERT_EQ(t.size(), want.size());
			for (size_t i = 0; i < want.size(); i++)
				ASSERT_TRUE(t.name(i) == want[i].name && t.type(i) == want[i].type) << i;
			for (size_t i = want.size(); i-- > 0;)
				ASSERT_TRUE(t.name(i) == want[i].name && t.type(i) == want[i].type) << i;
			for (int k = 0; k < 300; k++) {
				size_t i = rng() % want.size();
				ASSERT_EQ(t.name(i), want[i].name) << i;
				std::string q = k % 3 ? want[i].name : random_name(starts);
				for (char &c : q)
					c = k % 2 && isalpha((unsigned char)c) ? char(c ^ 32) : c;
				auto first = std::lower_bound(want.begin(), want.end(), q, upper_less);
				auto last = std::upper_bound(first, want.end(), q, upper_more);
				auto got = t.nocase(q.c_str());
				ASSERT_EQ(got.first, size_t(first - want.begin())) << q;
				ASSERT_EQ(got.second, size_t(last - want.begin())) << q;
				EXPECT_EQ(t.may_hold(q), first != last) << q;
				EXPECT_EQ(t.may_hold(q, false), std::any_of(first, last, [&](const entry &e) { return e.name == q; })) << q;
			}
		}
	}
}

// A folder of names a walk and a look by name may trip on: patterns'
// own characters, bytes past ASCII, control bytes, 255 bytes, and names
// equal but for case.
TEST(NameTable, AFolderOfTrickyNamesWalkedAndLookedUp)
{
	temp_dir t;
	std::vector<std::string> want = {"a*b", "?", "[x]", "\\", "\xff\xfe", "\xc3\xa9.BG", "\t\n", " ", "-", ".hidden",
	                                 std::string(255, 'Q'), std::string(254, 'q') + "Q", "ABC", "abc", "Abc", "abC~"};
	for (const std::string &n : want)
		write_file(t / n, bytes(1, 0));
	std::sort(want.begin(), want.end(), posixpath::walk_before);
	fs *sys = fs_open();
	walk *w = walk_open(*sys, t / "*");
	ASSERT_TRUE(w);
	std::vector<std::string> got;
	std::string name, shown, in = t.path + "/";
	bool dir;
	while (walk_next(w, name, dir))
		got.push_back(name);
	walk_close(w);
	EXPECT_EQ(got, want);
	for (const std::string &n : want) {
		std::string upper = n;
		for (char &c : upper)
			c = c >= 'a' && c <= 'z' ? char(c - 32) : c;
		EXPECT_TRUE(derived_exists(*sys, in, upper, shown)) << n;
		std::vector<derived_entry> found = open_variants(*sys, in, n);
		ASSERT_FALSE(found.empty()) << n;
		EXPECT_EQ(found[0].shown, in + n);
		for (derived_entry &e : found) {
			EXPECT_TRUE(e.f) << e.shown;
			if (e.f)
				fclose(e.f);
		}
	}
	std::vector<derived_entry> found = open_variants(*sys, in, "aBc");
	std::vector<std::string> shown_all;
	for (derived_entry &e : found) {
		shown_all.push_back(e.shown);
		if (e.f)
			fclose(e.f);
	}
	EXPECT_EQ(shown_all, (std::vector<std::string>{in + "ABC", in + "Abc", in + "abc"}));
	EXPECT_FALSE(derived_exists(*sys, in, "ab", shown));
	EXPECT_FALSE(derived_exists(*sys, in, std::string(255, 'Q') + "Q", shown));
	fs_close(sys);
}
