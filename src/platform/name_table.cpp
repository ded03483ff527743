// A folder's listing, front-coded in walk order: the format is in
// name_table.h.
#include "name_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform.h"

typedef name_table::run run;
typedef name_table::cursor cursor;

enum : size_t {
	group_names = 16,
	longest_name = 255,
	longest_group = (1 + longest_name + 1) + (group_names - 1) * (5 + longest_name),
	chunk_bytes = 65536,
	chunk_names = 4096,
};

struct name_table::chunk {
	char bytes[chunk_bytes];  // each name: its type, its bytes, NUL
	uint16_t starts[chunk_names];
	size_t used = 0, count = 0;
};

static int walk_compare(const char *a, const char *b)
{
	int c = posixpath::compare_upper(a, b);
	return c ? c : strcmp(a, b);
}

// Where group g of r is coded.
static const char *group_at(const run &r, size_t g)
{
	return r.blocks[r.groups[g] >> 16].get() + (r.groups[g] & 0xffff);
}

// Codes names given in walk order into a run.
class run_writer {
public:
	run_writer(run &out, size_t names) : out(out) { out.groups.reserve((names + group_names - 1) / group_names); }

	void put(const char *name, size_t len, unsigned char type)
	{
		if (in_group == group_names)
			place();
		char *p = group + group_len;
		if (in_group == 0) {
			*p++ = char(type);
			memcpy(p, name, len);
			p[len] = 0;
			p += len + 1;
			memcpy(prev, name, len);
		} else {
			size_t start = 0, most = std::min(len, prev_len);
			while (start < most && name[start] == prev[start])
				start++;
			size_t end = 0, ends = most - start;
			while (end < ends && name[len - 1 - end] == prev[prev_len - 1 - end])
				end++;
			size_t own = len - start - end, plain = len - start;
			bool same = type == prev_type;
			if (same && start < 16 && own == 1 && end >= 1 && end <= 4) {
				*p++ = char(0x40 | start << 2 | (end - 1));
			} else if (same && start < 16 && plain >= 1 && plain <= 4 && 1 + plain <= 2 + own) {
				*p++ = char(start << 2 | (plain - 1));
				own = plain;
			} else if (same && start < 64 && own < 16 && end < 16) {
				*p++ = char(0x80 | start);
				*p++ = char(own << 4 | end);
			} else {
				*p++ = char(0xc0 | std::min<unsigned>(type, 0x3f));
				if (type >= 0x3f)
					*p++ = char(type);
				*p++ = char(start);
				*p++ = char(own);
				*p++ = char(end);
			}
			memcpy(p, name + start, own);
			p += own;
			memcpy(prev + start, name + start, len - start);
		}
		group_len = size_t(p - group);
		in_group++;
		prev_len = len, prev_type = type;
		out.count++;
	}

	// Whether the next name starts a group.
	bool aligned() const { return in_group == 0 || in_group == group_names; }

	// A whole group, as coded, where the next name starts one.
	void put_group(const char *bytes, size_t len)
	{
		if (in_group == group_names)
			place();
		memcpy(group, bytes, len);
		group_len = len, in_group = group_names;
		out.count += group_names;
	}

	// The last group placed, and the last block cut to what it holds.
	void close()
	{
		if (in_group)
			place();
		if (room) {
			std::unique_ptr<char[]> cut(new char[used]);
			memcpy(cut.get(), out.blocks.back().get(), used);
			out.blocks.back() = std::move(cut);
			room = 0;
		}
	}

private:
	run &out;
	size_t used = 0, room = 0;  // in the last block
	char prev[longest_name];
	size_t prev_len = 0;
	unsigned char prev_type = 0;
	char group[longest_group];  // the group being coded
	size_t group_len = 0, in_group = 0;

	void place()
	{
		if (group_len > room) {
			if (out.blocks.size() >= 65536)
				throw std::bad_alloc();  // 4 GB of names
			size_t size = std::max(group_len, size_t(256) << std::min<size_t>(out.blocks.size(), 8));
			std::unique_ptr<char[]> block(new char[size]);  // held before the list may grow and throw
			out.blocks.push_back(std::move(block));
			used = 0, room = size;
		}
		out.groups.push_back(uint32_t((out.blocks.size() - 1) << 16 | used));
		memcpy(out.blocks.back().get() + used, group, group_len);
		used += group_len, room -= group_len;
		group_len = in_group = 0;
	}
};

static void start_group(cursor &c, const run &r, size_t g)
{
	const char *p = group_at(r, g);
	c.type = (unsigned char)*p++;
	c.len = strlen(p);
	memcpy(c.name, p, c.len + 1);
	c.next = p + c.len + 1;
	c.place = g * group_names;
}

// On to the next name of the group.
static void step(cursor &c)
{
	const unsigned char *p = (const unsigned char *)c.next;
	size_t start, own, end = 0;
	if (*p < 0x40) {
		start = *p >> 2, own = (*p & 3) + 1u;
		p++;
	} else if (*p < 0x80) {
		start = *p >> 2 & 15, own = 1, end = (*p & 3) + 1u;
		p++;
	} else if (*p < 0xc0) {
		start = *p++ & 0x3f;
		own = *p >> 4, end = *p & 15;
		p++;
	} else {
		unsigned char t = *p++ & 0x3f;
		c.type = t == 0x3f ? *p++ : t;
		start = *p++, own = *p++, end = *p++;
	}
	if (end)
		memmove(c.name + start + own, c.name + c.len - end, end);  // before own's bytes: they may cover it
	memcpy(c.name + start, p, own);
	c.len = start + own + end;
	c.name[c.len] = 0;
	c.next = (const char *)(p + own);
	c.place++;
}

// On to the next name of r, letting go of each block left behind; false
// past the last.
static bool step_freeing(cursor &c, run &r)
{
	size_t i = c.place + 1;
	if (i >= r.count)
		return false;
	if (i % group_names) {
		step(c);
		return true;
	}
	size_t g = i / group_names, left = r.groups[g - 1] >> 16;
	if (left != r.groups[g] >> 16)
		r.blocks[left].reset();
	start_group(c, r, g);
	return true;
}

// Whether group g of r, not its last, comes whole before the name of
// other (none if other has no more), and lies in one block with the next:
// its length is then where the next starts.
static bool group_before(const run &r, size_t g, const cursor &other, bool other_more)
{
	return g + 1 < r.groups.size() && r.groups[g] >> 16 == r.groups[g + 1] >> 16 &&
	       (!other_more || walk_compare(group_at(r, g + 1) + 1, other.name) <= 0);
}

// a and b as one run, the blocks of each let go as they are read: the
// merge holds little more than the names once. Where the two do not
// interleave (names listed in creation order, say) their groups go across
// as they are coded.
static run merge(run &a, run &b)
{
	run out;
	run_writer w(out, a.count + b.count);
	cursor x, y;
	bool more_a = a.count > 0, more_b = b.count > 0;
	if (more_a)
		start_group(x, a, 0);
	if (more_b)
		start_group(y, b, 0);
	while (more_a || more_b) {
		bool from_a = more_a && (!more_b || walk_compare(x.name, y.name) <= 0);
		cursor &c = from_a ? x : y, &other = from_a ? y : x;
		run &r = from_a ? a : b;
		bool &more = from_a ? more_a : more_b;
		size_t g = c.place / group_names;
		if (w.aligned() && c.place % group_names == 0 && group_before(r, g, other, from_a ? more_b : more_a)) {
			w.put_group(group_at(r, g), r.groups[g + 1] - r.groups[g]);
			start_group(c, r, g + 1);
		} else {
			w.put(c.name, c.len, c.type);
			more = step_freeing(c, r);
		}
	}
	w.close();
	out.merged = std::max(a.merged, b.merged) + 1;
	a = run(), b = run();
	return out;
}

name_table::name_table(int why) : error(why) {}

name_table::~name_table() = default;

void name_table::add(const char *name, unsigned char type)
{
	size_t len = strlen(name);
	if (len > longest_name) {
		more = true;  // left out: the listing no longer rules any name out
		return;
	}
	if (!pending)
		pending.reset(new chunk);
	if (pending->count == chunk_names || pending->used + len + 2 > chunk_bytes)
		code_pending();
	chunk &c = *pending;
	c.starts[c.count] = uint16_t(c.used);
	c.bytes[c.used] = char(type);
	memcpy(c.bytes + c.used + 1, name, len + 1);
	c.used += len + 2, c.count++;
}

// The chunk read so far sorted and coded as a run, merged with the runs
// before it like a binary counter: two runs of one size become one.
void name_table::code_pending()
{
	chunk &c = *pending;
	std::sort(c.starts, c.starts + c.count,
	          [&c](uint16_t x, uint16_t y) { return walk_compare(c.bytes + x + 1, c.bytes + y + 1) < 0; });
	run r;
	run_writer w(r, c.count);
	for (size_t i = 0; i < c.count; i++) {
		const char *e = c.bytes + c.starts[i];
		w.put(e + 1, strlen(e + 1), (unsigned char)e[0]);
	}
	w.close();
	c.used = c.count = 0;
	runs.push_back(std::move(r));
	while (runs.size() >= 2 && runs[runs.size() - 2].merged == runs.back().merged) {
		run m = merge(runs[runs.size() - 2], runs.back());
		runs.pop_back();
		runs.back() = std::move(m);
	}
}

void name_table::finish()
{
	if (pending && pending->count)
		code_pending();
	pending.reset();
	while (runs.size() >= 2) {
		run m = merge(runs[runs.size() - 2], runs.back());
		runs.pop_back();
		runs.back() = std::move(m);
	}
	if (!runs.empty())
		names = std::move(runs.back());
	runs = std::vector<run>();
	at = cursor();
}

void name_table::seek(size_t i) const
{
	if (at.place == i)
		return;
	if (at.place > i || i / group_names != at.place / group_names)
		start_group(at, names, i / group_names);
	while (at.place < i)
		step(at);
}

void name_table::made(const std::string &name)
{
	if (since.size() < 64)
		since.push_back(name);
	else
		more = true;
}

bool name_table::may_hold(const std::string &name, bool any_case) const
{
	if (error || more)
		return true;
	for (const std::string &made : since)
		if (any_case ? posixpath::compare_upper(made.c_str(), name.c_str()) == 0 : made == name)
			return true;
	auto range = nocase(name.c_str());
	for (size_t i = range.first; i < range.second; i++)
		if (any_case || name == this->name(i))
			return true;
	return false;
}

std::pair<size_t, size_t> name_table::nocase(const char *name) const
{
	// The groups whose first names sort before name: the first match is
	// in the last of them, or first in the group after.
	size_t lo = 0, hi = names.groups.size();
	while (lo < hi) {
		size_t mid = lo + (hi - lo) / 2;
		if (posixpath::compare_upper(group_at(names, mid) + 1, name) < 0)
			lo = mid + 1;
		else
			hi = mid;
	}
	size_t first = lo ? (lo - 1) * group_names : 0, n = size();
	while (first < n && posixpath::compare_upper(this->name(first), name) < 0)
		first++;
	size_t last = first;
	while (last < n && posixpath::compare_upper(this->name(last), name) == 0)
		last++;
	return {first, last};
}
