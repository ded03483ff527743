#include "names.h"

#include <algorithm>
#include <cstring>
#include <new>

bool name_set::add(const std::string &name) { return keys.add(name); }

bool name_set::has(const std::string &name) const { return keys.has(name); }

void name_set::clear() { keys.clear(); }

enum : size_t { block_size = 1 << 16 };

uint32_t text_blocks::keep(const std::string &s)
{
	size_t n = s.size() + 1;
	if (blocks.empty() || n > left) {
		if (blocks.size() >= block_size)
			throw std::bad_alloc();  // 4 GB of texts
		size_t size = n > block_size ? n : block_size;
		std::unique_ptr<char[]> block(new char[size]);  // held before the list may grow and throw
		blocks.push_back(std::move(block));
		used = 0, left = size;
	}
	memcpy(blocks.back().get() + used, s.c_str(), n);
	uint32_t where = uint32_t((blocks.size() - 1) << 16 | used);
	used += n, left -= n;
	return where;
}

void text_blocks::clear()
{
	blocks.clear();
	used = left = 0;
}

void keyed_texts::add(uint64_t key, const std::string &text) { items.push_back({key, texts.keep(text)}); }

void keyed_texts::sort()
{
	std::sort(items.begin(), items.end(),
	          [](const item &a, const item &b) { return a.key != b.key ? a.key < b.key : a.text < b.text; });
}

std::pair<std::vector<keyed_texts::item>::const_iterator, std::vector<keyed_texts::item>::const_iterator>
keyed_texts::of(uint64_t key) const
{
	return std::equal_range(items.begin(), items.end(), item{key, 0},
	                        [](const item &a, const item &b) { return a.key < b.key; });
}

std::vector<std::string> keyed_texts::all(uint64_t key) const
{
	std::vector<std::string> out;
	for (auto r = of(key); r.first != r.second; ++r.first)
		out.push_back(texts.at(r.first->text));
	return out;
}

bool keyed_texts::last(uint64_t key, std::string &text) const
{
	auto r = of(key);
	if (r.first == r.second)
		return false;
	text = texts.at((r.second - 1)->text);
	return true;
}
