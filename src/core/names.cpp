#include "names.h"

#include <cstring>

static size_t name_hash(const char *s)
{
	size_t h = 2166136261u;
	for (; *s; s++)
		h = (h ^ (unsigned char)*s) * 16777619u;
	return h;
}

// The slot that holds name, or the free slot where it belongs.
size_t name_set::find(const char *name) const
{
	size_t mask = slots.size() - 1, i = name_hash(name) & mask;
	while (slots[i] && strcmp(&text[slots[i] - 1], name) != 0)
		i = (i + 1) & mask;
	return i;
}

bool name_set::add(const std::string &name)
{
	if (count * 2 >= slots.size()) {
		std::vector<uint32_t> old(slots.empty() ? 512 : 2 * slots.size(), 0);
		old.swap(slots);
		for (uint32_t at : old)
			if (at)
				slots[find(&text[at - 1])] = at;
	}
	size_t i = find(name.c_str());
	if (slots[i])
		return false;
	slots[i] = uint32_t(text.size() + 1);
	text.append(name.c_str(), name.size() + 1);
	count++;
	return true;
}

bool name_set::has(const std::string &name) const { return !slots.empty() && slots[find(name.c_str())] != 0; }

void name_set::clear()
{
	std::string().swap(text);
	std::vector<uint32_t>().swap(slots);
	count = 0;
}
