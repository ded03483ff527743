// A folder's names in walk order, each with what the listing said it is
// (d_type), packed: a folder of a hundred thousand names like S000001.BMP
// costs some 3 bytes a name. POSIX only.
//
// Walk order is upper-cased byte order, ties by the names themselves: the
// same order whatever case the disc was mounted in.
//
// The names are front-coded in groups of 16: a group's first name whole,
// each one after it as what it shares with the name before at its start
// and at its end, and its own bytes between (S000012.BMP after S000011.BMP
// is 6, "2", 4). A group is in one block, found by block << 16 | offset:
//   first name:  type, its bytes, NUL
//   each other:  a byte h, then
//                h < 0x40:  start h >> 2 (0-15), own (h & 3) + 1 (1-4),
//                           no end, the type of the name before
//                h < 0x80:  start h >> 2 & 15, own 1, end (h & 3) + 1
//                           (1-4), the type before
//                h < 0xc0:  start h & 0x3f, then a byte of own (high 4
//                           bits) and end (low 4), the type before
//                h >= 0xc0: type h & 0x3f, or a type byte after it where
//                           that is 0x3f; then start, own and end, a byte
//                           each
//                and its own bytes.
// Blocks grow from 256 bytes to 64 KB, so a small folder costs little.
//
// The system lists names in an order of its own. They are taken in chunks
// (4,096 names or 64 KB), each sorted and coded as a run, and two runs of
// one size merged into one as they pile up: reading holds the runs, packed,
// and one chunk, never the whole listing unpacked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class name_table {
public:
	explicit name_table(int why = 0);
	~name_table();
	name_table(const name_table &) = delete;
	name_table &operator=(const name_table &) = delete;
	int error = 0;  // why the listing was cut short: a listing cut short is no listing

	// The listing is read with add, a name at a time in any order, then
	// finish. A name longer than 255 bytes (more than Linux's own file
	// systems hold; a FUSE one may) is left out of the walk, and the table
	// then rules no name out. An allocation that fails throws, and the table is
	// to be thrown away.
	void add(const char *name, unsigned char type);
	void finish();

	size_t size() const { return names.count; }
	// The name at place i of walk order, decoded into the table: good
	// until the table is next asked anything. Cheapest read in order.
	const char *name(size_t i) const
	{
		seek(i);
		return at.name;
	}
	unsigned char type(size_t i) const
	{
		seek(i);
		return at.type;
	}

	// Notes a name the run made in the folder after it was listed: a few
	// by name, past that only that there were more.
	void made(const std::string &name);

	// Whether the folder may hold name now: the listing has it or the run
	// made it since, or the listing cannot tell (cut short, or too many
	// made since). A name the listing rules out is not asked about. In any
	// case: a file system that folds case (a share, a USB stick) opens a
	// name by any; exactly, for a caller that opens the listed ones too.
	bool may_hold(const std::string &name, bool any_case = true) const;

	// The places of the names that equal name but for ASCII case.
	std::pair<size_t, size_t> nocase(const char *name) const;

	// Names in walk order, coded as above.
	struct run {
		std::vector<std::unique_ptr<char[]>> blocks;
		std::vector<uint32_t> groups;  // where each group starts
		size_t count = 0;
		unsigned merged = 0;  // how many merges made it: the run's size, as a binary counter's digit
	};
	// A name of a run, decoded, and where the next one is coded.
	struct cursor {
		size_t place = SIZE_MAX;
		const char *next = nullptr;
		size_t len = 0;
		unsigned char type = 0;
		char name[256];
	};
	struct chunk;

private:
	run names;
	std::vector<run> runs;           // while the listing is read, larger first
	std::unique_ptr<chunk> pending;  // the names read and not yet coded
	mutable cursor at;
	std::vector<std::string> since;
	bool more = false;

	void seek(size_t i) const;
	void code_pending();
};
