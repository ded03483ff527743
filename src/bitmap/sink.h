// A bitmap on its way to disk: built in out_buffer and written with one call
// per out_chunk bytes (one call for any ordinary bitmap) to a temporary file
// that is renamed over the bitmap's name when complete.
#pragma once

#include <cstdio>
#include <string>

struct sink {
	FILE *f;
	std::string tmp, path;
	const char *create_msg;  // the writer's own "cannot create" line
	size_t used;             // bytes waiting in out_buffer
};

// Opens the temporary file for path; fatal with create_msg when it cannot.
void sink_open(sink &s, const std::string &path, const char *create_msg);

// n free bytes of out_buffer (n <= out_chunk) to build output in; they count
// as written once returned.
unsigned char *sink_room(sink &s, size_t n);
void sink_bytes(sink &s, const unsigned char *p, size_t n);
void sink_zeros(sink &s, size_t n);

// Writes what is left, closes and renames the file into place; fatal with
// "file write error!" when any write or the close failed.
void sink_close(sink &s);
