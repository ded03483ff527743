// A table of texts by their 64-bit digests, each with a 64-bit value: 16
// bytes an entry, whatever the texts' lengths, for runs of many thousand
// names. Two texts of one digest would count as one; at 64 bits, that is
// not a run's concern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class key_table {
public:
	static uint64_t key_of(const std::string &text);

	// Sets the value of key (made when missing); true when it was missing.
	bool put(uint64_t key, uint64_t value = 0);
	// The value of key; false when it is missing.
	bool find(uint64_t key, uint64_t &value) const;
	bool has(uint64_t key) const
	{
		uint64_t v;
		return find(key, v);
	}
	bool put(const std::string &text, uint64_t value = 0) { return put(key_of(text), value); }
	bool find(const std::string &text, uint64_t &value) const { return find(key_of(text), value); }
	bool has(const std::string &text) const { return has(key_of(text)); }
	size_t size() const { return count; }
	void clear();

private:
	struct entry {
		uint64_t key, value;  // key 0: a free slot
	};
	std::vector<entry> slots;
	size_t count = 0;
	size_t slot_of(uint64_t key) const;
};
