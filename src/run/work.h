// A run into a work folder (-o DIR): the record of the runs before, read
// at the start; the rows of this run, written as it goes and merged into
// the record at its end; the subfolders it makes for -r's tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "record.h"

struct run_context;

struct work_folder {
	bool on = false;
	record_index before;                  // the record as the run found it
	std::unique_ptr<record_writer> rows;  // this run's
	std::string made;                     // the subfolder made last
	std::vector<unsigned char> file;      // a file of the folder, read to compare
};

// Starts the work folder of a run with -o: reads its record. False after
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

// The rows of this run merged into the record, when the run wrote any.
void close_work_folder(run_context &c);
