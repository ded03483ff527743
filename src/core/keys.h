// Tables of texts by their 64-bit digests, for runs of many thousand
// names: a set of keys (8 bytes a slot) and a table of keys with a 64-bit
// value each (16 bytes a slot), whatever the texts' lengths. Both are open
// tables at most three quarters full: 11 to 21 and 21 to 43 bytes an entry,
// twice the upper figure for a moment when they grow. Two texts of one
// digest would count as one; at 64 bits, that is not a run's concern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The key of a text: its digest, never 0 (which marks a free slot).
uint64_t key_of(const std::string &text);

class key_set {
public:
	// True the first time key is added; false when it is there already.
	bool add(uint64_t key);
	bool has(uint64_t key) const;
	bool add(const std::string &text) { return add(key_of(text)); }
	bool has(const std::string &text) const { return has(key_of(text)); }
	size_t size() const { return count; }
	void clear();

private:
	std::vector<uint64_t> slots;
	size_t count = 0;
	size_t slot_of(uint64_t key) const;
};

class key_table {
public:
	static uint64_t key_of(const std::string &text) { return ::key_of(text); }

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
