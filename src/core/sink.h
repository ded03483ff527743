// A file on its way to disk: built a chunk at a time in the folder's buffer
// and written with one call per chunk (one call for any ordinary bitmap) to
// a temporary file in the folder, which is renamed over the file's name
// when complete. Every failure throws a fatal failure (core/error.h),
// leaving no temporary file and any older file of that name as it was.
//
// A sink can compare instead: what would be written is held against bytes
// already in memory, and nothing is written at all.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "digest.h"
#include "lines.h"
#include "names.h"

struct fs;  // the platform's handles on a run's folders

enum : size_t { out_chunk = 1 << 20 };  // bytes built per write call

// A folder a run writes into.
struct out_folder {
	fs *sys = nullptr;
	std::string dir;           // ends in its separator, or "" for the current folder
	const char *program = "";  // names the temporary files
	std::vector<unsigned char> chunk;  // out_chunk bytes once the run starts
	name_set written;          // the names written into it this run
};

struct sink {
	out_folder *to = nullptr;  // null when comparing or collecting
	unsigned char *buf = nullptr;
	FILE *f = nullptr;
	std::string name, path;       // its path in the folder, and as shown
	std::string dir, base, tmp;   // the folder it is made in, its name there, the temporary file's
	std::vector<unsigned char> *collect = nullptr;  // when collecting: where the bytes go
	digest64 hash;                // of the bytes written or collected
	uint64_t length = 0;
	line create_line = line::file_create_error;  // the writer's own "cannot create" line
	size_t used = 0;                        // bytes waiting in buf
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

// Opens the temporary file for name in the folder (a path below it, whose
// folders exist); fatal with create_line when it cannot, or when the file
// there is one the user may not write.
void sink_open(sink &s, out_folder &to, const std::string &name, line create_line);

// A sink that collects the bytes into out, writing nothing.
void sink_collect(sink &s, std::vector<unsigned char> &chunk, std::vector<unsigned char> &out);

// n free bytes of the buffer (n <= out_chunk) to build output in; they
// count as written once returned.
unsigned char *sink_room(sink &s, size_t n);
void sink_bytes(sink &s, const unsigned char *p, size_t n);
void sink_zeros(sink &s, size_t n);

// Writes what is buffered, so that length and hash count every byte put.
void sink_flush(sink &s);

// Writes what is left, closes and renames the file into place; fatal with
// "file write error!" when any write or the close failed. False when this
// run wrote a file of that name before (which is now replaced).
bool sink_close(sink &s);

// As sink_close, but changed is asked first, right before the rename:
// when it says the file there is not the one the run chose to replace (an
// edit saved meanwhile), the temporary file is removed, nothing is
// replaced, and left is set.
bool sink_close_unless(sink &s, const std::function<bool()> &changed, bool &left);

// The file cannot be made as it should (a compressor that fails): fatal
// with "file write error!", nothing left behind.
[[noreturn]] void sink_fail(sink &s);

// A sink that compares with the n bytes at p, building in chunk;
// sink_same says, once all is put, whether every byte matched and none was
// missing or left over.
void sink_compare(sink &s, std::vector<unsigned char> &chunk, const unsigned char *p, size_t n);
bool sink_same(sink &s);

// For a writer that compares its output itself, without building it:
// whether s compares; the next n bytes to match (null, and a mismatch
// recorded, when fewer are left); a mismatch found; and whether the
// outcome is still open, so that a writer may stop at the first mismatch.
bool sink_comparing(const sink &s);
const unsigned char *sink_match(sink &s, size_t n);
void sink_differs(sink &s);
bool sink_undecided(const sink &s);
