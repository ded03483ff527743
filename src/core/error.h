// One way to fail. A reader or writer returns a result: a fault and its
// reason in plain words. What cannot go on at all is thrown as a fatal
// failure, the line that tells it and what fills it; the run catches it,
// says the line and ends with status 1. Memory that runs out is
// std::bad_alloc, from anywhere, and only that is "insufficient memory".
#pragma once

#include <string>
#include <utility>

#include "lines.h"

enum class fault : unsigned char {
	none,
	unreadable,   // not of its format, truncated, or contradicting itself
	unsupported,  // of its format, but a kind not read
};

struct result {
	fault code = fault::none;
	std::string why;  // one short reason when code is not none
	explicit operator bool() const { return code == fault::none; }
};

inline result failed(fault code, std::string why) { return {code, std::move(why)}; }

// A fatal failure: the line, the path or name it holds, and for the
// missing catalogue the folder its search started in.
struct fatal {
	line id;
	std::string subject, detail;
};

[[noreturn]] inline void fail_run(line id, const std::string &subject, const std::string &detail = "")
{
	throw fatal{id, subject, detail};
}
