// A file on its way to disk: built in out_buffer and written with one call
// per out_chunk bytes (one call for any ordinary bitmap) to a temporary file
// in output_dir that is renamed over the file's name when complete. Every
// failure prints its line and throws fatal_exit, leaving no temporary file
// and any older file of that name as it was.
//
// A sink can compare instead: what would be written is held against bytes
// already in memory, and nothing is written at all.
#pragma once

#include <cstdio>
#include <string>

struct sink {
	FILE *f = nullptr;
	std::string tmp, name, path;  // the temporary and final names in output_dir, and the path shown
	const char *create_msg = nullptr;       // the writer's own "cannot create" line
	size_t used = 0;                        // bytes waiting in out_buffer
	const unsigned char *expect = nullptr;  // when comparing: the bytes to match
	size_t expect_len = 0, at = 0;          // their length, and how many are matched so far
	bool same = false;
	sink() = default;
	sink(const sink &) = delete;
	sink &operator=(const sink &) = delete;
	// A sink left open, as when a writer runs out of memory half way, takes
	// its temporary file with it.
	~sink();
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

// A sink that compares with the n bytes at p; sink_same says, once all is
// put, whether every byte matched and none was missing or left over.
void sink_compare(sink &s, const unsigned char *p, size_t n);
bool sink_same(sink &s);

// For a writer that compares its output itself, without building it:
// whether s compares; the next n bytes to match (null, and a mismatch
// recorded, when fewer are left); a mismatch found; and whether the
// outcome is still open, so that a writer may stop at the first mismatch.
bool sink_comparing(const sink &s);
const unsigned char *sink_match(sink &s, size_t n);
void sink_differs(sink &s);
bool sink_undecided(const sink &s);
