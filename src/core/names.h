// A set of names, for runs of many thousand files: each kept as its 64-bit
// key only (core/keys.h), 9 to 18 bytes a name whatever its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keys.h"

class name_set {
public:
	// True the first time name is added; false when it is there already.
	bool add(const std::string &name);
	bool has(const std::string &name) const;
	void clear();
	size_t size() const { return keys.size(); }

private:
	key_set keys;
};

// Texts kept for a whole run, tens of thousands of them (names, paths):
// each copied once, with a NUL after it, into blocks of 64 KB that never
// move, so that a text costs its length and one byte. A text is found by
// the 32 bits keep gave: its block and where in it it starts; one longer
// than a block has one of its own.
class text_blocks {
public:
	uint32_t keep(const std::string &s);
	const char *at(uint32_t where) const { return blocks[where >> 16].get() + (where & 0xFFFF); }
	void clear();

private:
	std::vector<std::unique_ptr<char[]>> blocks;
	size_t used = 0, left = 0;
};

// Texts by a 64-bit key, any number a key, for a record of a hundred
// thousand rows: 12 bytes and the text each (16 with the list's own
// alignment). Added in any order; sorted once, after the last is added and
// before the first is looked up.
class keyed_texts {
public:
	void add(uint64_t key, const std::string &text);
	void sort();
	// The texts of key, in the order added.
	std::vector<std::string> all(uint64_t key) const;
	// The text of key added last; false when there is none.
	bool last(uint64_t key, std::string &text) const;

private:
	struct item {
		uint64_t key;
		uint32_t text;  // in texts: later ones lie further on
	};
	text_blocks texts;
	std::vector<item> items;
	std::pair<std::vector<item>::const_iterator, std::vector<item>::const_iterator> of(uint64_t key) const;
};
