// Tables of texts by their 64-bit keys, for runs of many thousand names: a
// set of keys (8 bytes a slot) and a table of keys with a 64-bit value each
// (16 bytes a slot), whatever the texts' lengths. Both are open tables at
// most seven eighths full: 9 to 18 and 18 to 37 bytes an entry. Each is
// kept in parts by its keys' top bits, each part an open table that grows
// alone, so a table never holds a second copy of itself for a moment but
// of one part. The keys are random, so a probe that fills most slots
// still runs short.
//
// Two texts of one key count as one, so a key must be one nobody can aim
// at: names come from discs and folders anyone may have made, and two
// names of one plain digest (XXH64's are easily made) would let a run take
// a user's edit for a file it wrote itself. A text's key is SipHash-2-4
// of it under a secret of 128 bits drawn once a process from the system's
// random source: two given texts share a key with odds of 2^-64, whoever
// chose them. No table's order is ever shown, so output never depends on
// the secret.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The open table under both, for a table of another slot: slots a power of
// two of them at most seven eighths full, each one that key_at gives the
// key of, 0 for a free one (a slot of T{}).
//
// The slot of key in slots, or the free slot where it belongs: the key's
// low bits, then the next slots.
template <typename T, typename K>
size_t open_slot(const std::vector<T> &slots, uint64_t key, K key_at)
{
	size_t mask = slots.size() - 1;
	for (size_t i = size_t(key) & mask;; i = (i + 1) & mask) {
		uint64_t at = key_at(slots[i]);
		if (!at || at == key)
			return i;
	}
}

// Makes room in slots, holding count entries, for one more.
template <typename T, typename K>
void open_make_room(std::vector<T> &slots, size_t count, K key_at)
{
	if (8 * (count + 1) <= 7 * slots.size())
		return;
	std::vector<T> old(slots.empty() ? 16 : 2 * slots.size(), T{});
	old.swap(slots);
	for (const T &e : old)
		if (key_at(e))
			slots[open_slot(slots, key_at(e), key_at)] = e;
}

// The key of a text, never 0 (which marks a free slot).
uint64_t key_of(const std::string &text);

// SipHash-2-4 of the n bytes at p under the key k0, k1 (its first and
// second 8 bytes, little-endian): key_of's function, here for its test.
uint64_t siphash24(uint64_t k0, uint64_t k1, const unsigned char *p, size_t n);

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
	enum { parts = 16 };
	std::vector<uint64_t> slots[parts];
	size_t counts[parts] = {};
	size_t count = 0;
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

	struct entry {
		uint64_t key, value;  // key 0: a free slot
	};

private:
	enum { parts = 16 };
	std::vector<entry> slots[parts];
	size_t counts[parts] = {};
	size_t count = 0;
};

// Values by key for a table that is filled, then only looked in: a
// record's rows read at a run's start, or what a run found that its end
// looks up. Kept in the order added, in blocks that never move (no room
// to spare but a block's), and sorted once at the first look: a row is
// the key's 8 bytes and the value's, where an open table's slots take
// eight to sixteen more. Of one key added more than once, the last counts.
template <typename V>
class key_rows {
public:
	static uint64_t key_of(const std::string &text) { return ::key_of(text); }

	void add(uint64_t key, const V &value)
	{
		if (!rows)
			rows.reset(new std::deque<row>);
		rows->push_back({key, value});
		sorted = false;
	}
	void add(const std::string &text, const V &value) { add(key_of(text), value); }
	// The value of key; false when it is missing.
	bool find(uint64_t key, V &value) const
	{
		if (!rows)
			return false;
		sort();
		auto it = std::lower_bound(rows->begin(), rows->end(), key, [](const row &r, uint64_t k) { return r.key < k; });
		if (it == rows->end() || it->key != key)
			return false;
		value = it->value;
		return true;
	}
	bool find(const std::string &text, V &value) const { return find(key_of(text), value); }
	bool has(const std::string &text) const
	{
		V v;
		return find(key_of(text), v);
	}
	size_t size() const
	{
		sort();
		return rows ? rows->size() : 0;
	}

private:
	struct row {
		uint64_t key;
		V value;
	};
	// Made at the first row: an empty table asks for no memory.
	mutable std::unique_ptr<std::deque<row>> rows;
	mutable bool sorted = true;

	// By key, keeping of each key the row added last.
	void sort() const
	{
		if (sorted || !rows)
			return;
		std::deque<row> &all = *rows;
		std::stable_sort(all.begin(), all.end(), [](const row &a, const row &b) { return a.key < b.key; });
		auto out = all.begin();
		for (auto it = all.begin(); it != all.end();) {
			auto next = it + 1;
			while (next != all.end() && next->key == it->key)
				++next;
			*out++ = *(next - 1);
			it = next;
		}
		all.erase(out, all.end());
		sorted = true;
	}
};
