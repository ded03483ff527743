// Every line the two programs print, in one list. A line is printed by its
// name, say(log, line::..., {args}), each %s of its text taken in turn
// from the arguments; numbers are given as text. Nothing else prints: the
// user's guide and the manual pages are held to this list by the tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

enum class line : unsigned char {
#define QZT_LINE(name, stream, program, text) name,
#include "lines.def"
#undef QZT_LINE
};

enum class stream : unsigned char { out, err };
enum class printed_by : unsigned char { both, qzt2bmp, bmp2qzt };

struct line_text {
	line id;
	const char *name;  // as in lines.def
	stream to;
	printed_by by;
	const char *text;  // its %s conversions filled in order
};
extern const line_text line_texts[];
extern const size_t line_count;

// Where a run's lines go: standard output or error, and, while keep is
// set, a copy for a window that shows them at the end (a screenful or
// two: the copy stops at a megabyte).
struct line_log {
	bool keep = false;
	std::string kept;
	bool failed = false;  // some line could not be written
};

// Prints the line with args in place of its %s, in order, and flushes
// its stream: the order of lines on a terminal is the order they were said.
void say(line_log &log, line id, std::initializer_list<std::string_view> args = {});

// The text of a line with its arguments, as say prints it.
std::string line_with(line id, std::initializer_list<std::string_view> args);
