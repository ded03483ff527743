#include "names.h"

#include <algorithm>
#include <cstring>
#include <new>

bool name_set::add(const std::string &name) { return keys.add(name); }

bool name_set::has(const std::string &name) const { return keys.has(name); }

void name_set::clear() { keys.clear(); }

// A text: how many bytes it shares with the one before, how many follow,
// and those; the counts 7 bits a byte, the low ones first. An entry never
// spans two blocks; a block is at most 64 KB but for a text longer than
// that, alone in a block of its own.
enum : size_t { block_size = 1 << 16 };

static size_t put_count(unsigned char *p, size_t n)
{
	size_t k = 0;
	for (; n >= 0x80; n >>= 7)
		p[k++] = (unsigned char)(n | 0x80);
	p[k++] = (unsigned char)n;
	return k;
}

// Room for one more in v, so that the push that follows cannot throw.
template <typename V>
static void room_for_one(V &v)
{
	if (v.size() == v.capacity())
		v.reserve(v.size() * 2 + 4);
}

static size_t get_count(const unsigned char *p, size_t &n)
{
	size_t k = 0;
	n = 0;
	for (unsigned shift = 0;; shift += 7) {
		n |= size_t(p[k] & 0x7F) << shift;
		if (!(p[k++] & 0x80))
			return k;
	}
}

uint32_t text_run::keep(const std::string &s)
{
	if (count == UINT32_MAX - 1)
		throw std::bad_alloc();
	bool whole = count % group == 0;
	size_t shared = 0;
	while (!whole && shared < s.size() && shared < last.size() && s[shared] == last[shared])
		shared++;
	unsigned char head[20];
	size_t h = put_count(head, shared);
	h += put_count(head + h, s.size() - shared);
	size_t n = h + s.size() - shared;
	bool fresh = blocks.empty() || n > left;
	// Everything that can fail is done before anything changes.
	std::unique_ptr<unsigned char[]> block;
	size_t size = 0;
	if (fresh) {
		if (blocks.size() >= block_size)
			throw std::bad_alloc();  // 4 GB of texts
		size = std::max(n, std::min<size_t>(block_size, size_t(256) << std::min<size_t>(blocks.size(), 8)));
		block.reset(new unsigned char[size]);
		room_for_one(blocks);
		room_for_one(ends);
	}
	if (whole)
		room_for_one(starts);
	std::string next = s;
	if (fresh) {
		blocks.push_back(std::move(block));
		ends.push_back(0);
		left = size;
	}
	unsigned char *p = blocks.back().get() + ends.back();
	memcpy(p, head, h);
	memcpy(p + h, s.data() + shared, s.size() - shared);
	if (whole)
		starts.push_back(uint32_t(blocks.size() - 1) << 16 | ends.back());  // under 64 KB: a longer text starts its block
	ends.back() += uint32_t(n), left -= n;
	last.swap(next);
	return count++;
}

std::string text_run::at(uint32_t k) const
{
	// Read on from the text read last when it is of the same group, else
	// from the group's whole one.
	bool on = read != UINT32_MAX && k > read && k / group == read / group;
	uint32_t i = on ? read + 1 : k / group * group;
	size_t b = on ? read_block : starts[k / group] >> 16, off = on ? read_off : starts[k / group] & 0xFFFF;
	std::string text = on ? read_text : std::string();
	for (;; i++) {
		if (off == ends[b])  // the group goes on in the next block
			b++, off = 0;
		const unsigned char *p = blocks[b].get() + off;
		size_t shared, rest;
		size_t h = get_count(p, shared);
		h += get_count(p + h, rest);
		text.resize(shared);
		text.append((const char *)p + h, rest);
		off += h + rest;
		if (i == k)
			break;
	}
	read_text = text;
	read = k, read_block = b, read_off = off;
	return text;
}

void text_run::clear()
{
	blocks.clear(), ends.clear(), starts.clear(), last.clear(), read_text.clear();
	count = 0, left = 0, read = UINT32_MAX, read_block = read_off = 0;
}
