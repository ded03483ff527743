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

// Texts kept for a whole run in the order they come, tens of thousands of
// them (the file names of the run's folders, each folder's in walk order):
// each stored as how many bytes it shares with the one before and the
// rest, a whole one every 16, in blocks that never move, so that names such
// as S000123.BG cost some 4 bytes. A text is found by its number in that
// order, read on from the whole one before it (or from the one read last).
class text_run {
public:
	// Its number.
	uint32_t keep(const std::string &s);
	std::string at(uint32_t k) const;
	size_t size() const { return count; }
	void clear();

private:
	enum : uint32_t { group = 16 };
	std::vector<std::unique_ptr<unsigned char[]>> blocks;
	std::vector<uint32_t> ends;    // how much of each block is used
	std::vector<uint32_t> starts;  // where each group's whole text starts: block << 16 | offset
	std::string last;              // the text kept last
	uint32_t count = 0;
	size_t left = 0;               // in the last block
	mutable uint32_t read = UINT32_MAX;  // the text read last, and where the next starts
	mutable size_t read_block = 0, read_off = 0;
	mutable std::string read_text;
};
