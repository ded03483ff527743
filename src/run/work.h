// A run into a work folder (-o DIR): the record of the runs before, read
// at the start; the rows of this run, written as it goes and merged into
// the record at its end; the subfolders it makes for -r's tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "record.h"

struct run_context;

// What a run found in the place of a file the record lists: the bytes its
// digest says, others, or nothing; and the file's stamp, taken before its
// bytes were looked at.
struct file_look {
	enum state_of : char { same, edited, missing } state = missing;
	bool stamped = false;
	uint64_t length = 0, time = 0;
};

// A look as a run keeps it until the record is written: 16 bytes, the
// length and state in one word (no file is 2^61 bytes long).
struct kept_look {
	uint64_t time = 0, length_state = 0;
	kept_look() = default;
	explicit kept_look(const file_look &l)
		: time(l.time), length_state(l.length << 3 | uint64_t(l.state) << 1 | uint64_t(l.stamped)) {}
	file_look look() const
	{
		file_look l;
		l.state = file_look::state_of(length_state >> 1 & 3);
		l.stamped = length_state & 1;
		l.length = length_state >> 3, l.time = time;
		return l;
	}
};

struct work_folder {
	bool on = false;
	record_index before;                  // the record as the run found it
	bool indexed = false;                 // before was read already (bmp2qzt given the folder alone)
	std::unique_ptr<record_writer> rows;  // this run's
	std::string made;                     // the subfolder made last
	std::vector<unsigned char> file;      // a file of the folder, read to compare
	// What the run found in the place of each file of the record it looked
	// at: one as its row says (the same bytes, of the row's length) only as
	// its time of change, by the row's number in the index (8 bytes a row
	// of the record, once one is noted); any other whole, by its path.
	std::unique_ptr<uint64_t[]> looked_same;
	key_rows<kept_look> looked;
	key_table kept;                       // the paths of the edits this run kept
};

// Starts the work folder of a run with -o: reads its record, unless the
// run read it already. False after
// "record read error!", when the record cannot be taken: nothing is
// written then. A run that does not start a record (create false) keeps
// one only where there is one.
bool open_work_folder(run_context &c, bool create = true);

// Makes the folder sub (below the run's, with its separator) where it is
// missing; fatal with "file create error!" when it cannot be.
void make_sub(run_context &c, const std::string &sub);

// Reads the file of the folder at rel into the work folder's buffer; false
// when there is none there. Fatal when one is there that cannot be read.
bool read_in_folder(run_context &c, const std::string &rel);

// The stamp of the file at rel (the system's path below the folder), or of
// the one open in f, to be taken before the file is read; and what the run
// then found there.
file_look stamp_of(run_context &c, const std::string &rel);
file_look stamp_of(FILE *f);
// row: the record's row of the file, k its number in the index.
void note_look(run_context &c, const std::string &rel, file_look l, bool same, const record_row &row, size_t k);
// What a run found in the place of a file it wrote (l, taken right after),
// as the row it adds for the file carries it until the record is written.
std::string look_of_written(file_look l, bool same);

// The rows of this run merged into the record, each bitmap and palette
// file with what is in its place now (looked at again only when this run
// did not, and its stamp is not the one the record trusts); then the
// folder's page written from the record.
void close_work_folder(run_context &c);
