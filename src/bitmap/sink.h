// A file on its way to disk: built in out_buffer and written with one call
// per out_chunk bytes (one call for any ordinary bitmap) to a temporary file
// in output_dir that is renamed over the file's name when complete. Every
// failure prints its line and throws fatal_exit, leaving no temporary file
// and any older file of that name as it was.
#pragma once

#include <cstdio>
#include <string>

struct sink {
	FILE *f;
	std::string tmp, name, path;  // the temporary and final names in output_dir, and the path shown
	const char *create_msg;       // the writer's own "cannot create" line
	size_t used;                  // bytes waiting in out_buffer
};

// Opens the temporary file for output_dir + name; fatal with create_msg when
// it cannot, or when the file there is one the user may not write.
void sink_open(sink &s, const std::string &name, const char *create_msg);

// n free bytes of out_buffer (n <= out_chunk) to build output in; they count
// as written once returned.
unsigned char *sink_room(sink &s, size_t n);
void sink_bytes(sink &s, const unsigned char *p, size_t n);
void sink_zeros(sink &s, size_t n);

// Writes what is left, closes and renames the file into place; fatal with
// "file write error!" when any write or the close failed. A file this run
// wrote before is replaced, with twice_msg to say so.
void sink_close(sink &s, const char *twice_msg);
