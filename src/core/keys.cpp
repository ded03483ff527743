#include "keys.h"

#include "digest.h"

uint64_t key_of(const std::string &text)
{
	uint64_t k = digest_of((const unsigned char *)text.data(), text.size());
	return k ? k : 1;
}

// Whether a table of count entries in size slots takes one more.
static bool full(size_t count, size_t size) { return 4 * (count + 1) > 3 * size; }

// The slot of key in slots (a power of two of them), or the free slot where
// it belongs: the digest's low bits, then the next slots.
template <typename T, typename K>
static size_t probe(const std::vector<T> &slots, uint64_t key, K key_at)
{
	size_t mask = slots.size() - 1, i = size_t(key) & mask;
	while (key_at(slots[i]) && key_at(slots[i]) != key)
		i = (i + 1) & mask;
	return i;
}

size_t key_set::slot_of(uint64_t key) const
{
	return probe(slots, key, [](uint64_t k) { return k; });
}

bool key_set::add(uint64_t key)
{
	key = key ? key : 1;
	if (full(count, slots.size())) {
		std::vector<uint64_t> old(slots.empty() ? 256 : 2 * slots.size(), 0);
		old.swap(slots);
		for (uint64_t k : old)
			if (k)
				slots[slot_of(k)] = k;
	}
	size_t i = slot_of(key);
	if (slots[i])
		return false;
	slots[i] = key;
	count++;
	return true;
}

bool key_set::has(uint64_t key) const
{
	key = key ? key : 1;
	return !slots.empty() && slots[slot_of(key)] != 0;
}

void key_set::clear()
{
	std::vector<uint64_t>().swap(slots);
	count = 0;
}

size_t key_table::slot_of(uint64_t key) const
{
	return probe(slots, key, [](const entry &e) { return e.key; });
}

bool key_table::put(uint64_t key, uint64_t value)
{
	key = key ? key : 1;
	if (full(count, slots.size())) {
		std::vector<entry> old(slots.empty() ? 256 : 2 * slots.size(), entry{0, 0});
		old.swap(slots);
		for (const entry &e : old)
			if (e.key)
				slots[slot_of(e.key)] = e;
	}
	size_t i = slot_of(key);
	bool fresh = slots[i].key == 0;
	slots[i] = {key, value};
	count += fresh;
	return fresh;
}

bool key_table::find(uint64_t key, uint64_t &value) const
{
	key = key ? key : 1;
	if (slots.empty())
		return false;
	const entry &e = slots[slot_of(key)];
	if (!e.key)
		return false;
	value = e.value;
	return true;
}

void key_table::clear()
{
	std::vector<entry>().swap(slots);
	count = 0;
}
