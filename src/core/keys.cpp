/*
 * Turns texts into 64-bit keys and keeps those keys in open tables. The keys depend on a secret
 * held for one process, so they must not be stored or compared between runs. A table call picks
 * one of 16 parts by the key's top four bits and probes only there; adding makes room in that part
 * first. Since 0 marks a free slot, add, has, put and find all treat a key of 0 as 1.
 */
#include "keys.h"

#include <chrono>
#include <random>

static uint64_t rotl(uint64_t x, int b) { return x << b | x >> (64 - b); }

struct sip_state {
	uint64_t v0, v1, v2, v3;
	void round()
	{
		v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
		v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
		v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
		v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
	}
	void take(uint64_t m)
	{
		v3 ^= m;
		round();
		round();
		v0 ^= m;
	}
};

uint64_t siphash24(uint64_t k0, uint64_t k1, const unsigned char *p, size_t n)
{
	sip_state s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
	            k1 ^ 0x7465646279746573ull};
	size_t whole = n - n % 8;
	for (size_t i = 0; i < whole; i += 8) {
		uint64_t m = 0;
		for (int b = 0; b < 8; b++)
			m |= uint64_t(p[i + b]) << (8 * b);
		s.take(m);
	}
	// Taken even when no bytes are left over: n modulo 256 in the top byte, the rest below. For n
	// = 11 the loop takes 8 bytes and this word 3, under 0x0b.
	uint64_t last = uint64_t(n) << 56;
	for (size_t b = 0; b < n % 8; b++)
		last |= uint64_t(p[whole + b]) << (8 * b);
	s.take(last);
	s.v2 ^= 0xff;
	for (int r = 0; r < 4; r++)
		s.round();
	return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The process's secret, drawn at its first key. Should the system give no
// random source, the clock and an address stand in: worse odds against
// someone who aims, never a failed run.
struct secret {
	uint64_t k0, k1;
};

static secret draw_secret()
{
	secret s{0, 0};
	try {
		std::random_device rd;
		s.k0 = uint64_t(rd()) << 32 | rd();
		s.k1 = uint64_t(rd()) << 32 | rd();
	} catch (...) {
		s.k0 = uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
		s.k1 = uint64_t(reinterpret_cast<uintptr_t>(&s));
	}
	return s;
}

uint64_t key_of(const std::string &text)
{
	static const secret s = draw_secret();
	uint64_t k = siphash24(s.k0, s.k1, reinterpret_cast<const unsigned char *>(text.data()), text.size());
	return k ? k : 1;
}

// A key's part of a table: its top bits (the low ones find its slot).
static size_t part_of(uint64_t key) { return size_t(key >> 60); }

static uint64_t key_at_set(uint64_t k) { return k; }

bool key_set::add(uint64_t key)
{
	key = key ? key : 1;
	std::vector<uint64_t> &part = slots[part_of(key)];
	// Must come before the search, since growing moves the slots and an empty part has none to
	// probe. A part of 16 slots holds 14 keys before it doubles.
	open_make_room(part, counts[part_of(key)], key_at_set);
	size_t i = open_slot(part, key, key_at_set);
	if (part[i])
		return false;
	part[i] = key;
	counts[part_of(key)]++;
	count++;
	return true;
}

bool key_set::has(uint64_t key) const
{
	key = key ? key : 1;
	const std::vector<uint64_t> &part = slots[part_of(key)];
	// Without the empty test the probe would read outside the vector.
	return !part.empty() && part[open_slot(part, key, key_at_set)] != 0;
}

void key_set::clear()
{
	for (size_t k = 0; k < parts; k++) {
		// The swap frees the memory; the vector's own clear would keep its capacity.
		std::vector<uint64_t>().swap(slots[k]);
		counts[k] = 0;
	}
	count = 0;
}

static uint64_t key_at_table(const key_table::entry &e) { return e.key; }

bool key_table::put(uint64_t key, uint64_t value)
{
	key = key ? key : 1;
	std::vector<entry> &part = slots[part_of(key)];
	open_make_room(part, counts[part_of(key)], key_at_table);
	size_t i = open_slot(part, key, key_at_table);
	// Read before the slot is overwritten: a key already there gets the new value and the counts
	// stay.
	bool fresh = part[i].key == 0;
	part[i] = {key, value};
	counts[part_of(key)] += fresh;
	count += fresh;
	return fresh;
}

// On a miss value is left as it was.
bool key_table::find(uint64_t key, uint64_t &value) const
{
	key = key ? key : 1;
	const std::vector<entry> &part = slots[part_of(key)];
	if (part.empty())
		return false;
	const entry &e = part[open_slot(part, key, key_at_table)];
	if (!e.key)
		return false;
	value = e.value;
	return true;
}

void key_table::clear()
{
	for (size_t k = 0; k < parts; k++) {
		std::vector<entry>().swap(slots[k]);
		counts[k] = 0;
	}
	count = 0;
}
