// A set of names, for runs of many thousand files: each kept as its 64-bit
// key only (core/keys.h), 9 to 18 bytes a name whatever its length.
#pragma once

#include <cstddef>
#include <string>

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
