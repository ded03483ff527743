// A set of names, for runs of many thousand files: their text in one block,
// each ended by a zero byte, and an open-addressed table of where each
// starts. A few bytes a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class name_set {
public:
	// True the first time name is added; false when it is there already.
	bool add(const std::string &name);
	bool has(const std::string &name) const;
	void clear();
	size_t size() const { return count; }

private:
	std::string text;
	std::vector<uint32_t> slots;  // where a name starts in text, plus one; 0 is a free slot
	size_t count = 0;
	size_t find(const char *name) const;
};
