#include "keys.h"

#include "digest.h"

uint64_t key_table::key_of(const std::string &text)
{
	uint64_t k = digest_of((const unsigned char *)text.data(), text.size());
	return k ? k : 1;  // 0 marks a free slot
}

size_t key_table::slot_of(uint64_t key) const
{
	size_t mask = slots.size() - 1, i = size_t(key) & mask;
	while (slots[i].key && slots[i].key != key)
		i = (i + 1) & mask;
	return i;
}

bool key_table::put(uint64_t key, uint64_t value)
{
	key = key ? key : 1;
	if (count * 2 >= slots.size()) {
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
