#include "names.h"

bool name_set::add(const std::string &name) { return keys.add(name); }

bool name_set::has(const std::string &name) const { return keys.has(name); }

void name_set::clear() { keys.clear(); }
