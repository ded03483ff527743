// qzt2bmp: the game's files into bitmaps. Each file of the walk is laid
// out (run/layout.h) and each of its images written in the run's format;
// with --palettes, each palette it used as a palette file beside them.
#pragma once

#include <functional>
#include <string>

#include "../codec/format.h"
#include "../game/plan.h"
#include "../run/context.h"
#include "../run/record.h"

extern const program_def qzt2bmp_program;

// The whole of qzt2bmp. Returns the exit status: 0 after the walk, 1 after
// a fatal failure or when an argument named no file.
int run_batch(int argc, char **argv);

// Where a file of the walk came from, and where its output goes: its path
// as the walk gave it, its folder, the folder below the run's it writes
// into (-r), its name as the disc spells it. For an image of it: which of
// how many, and where its palette came from.
struct file_source {
	std::string path, dir, sub, disk_name;
	size_t image = 0, images = 1;
	std::string palette;
	std::string source;  // with -o: the digest of the original's bytes, as the record holds it
};

// Converts one file of the walk, read whole, called name upper-cased: each
// of its images written in the run's format, and with --palettes its
// palette file; with -o, each recorded.
struct palette_files;
void convert_file(run_context &c, palette_files &pf, const file_source &from, const std::string &name,
                  const file_kind &kind, const unsigned char *data, size_t size);

// Writes the image of the plan, pixels at data (len bytes; the rest reads
// as zero), into the run's folder in format f: fatal when it cannot be
// created or written, nothing written (after its line) when the format
// cannot hold it, or when an edit of it in the work folder is kept.
// palette: an indexed image's.
void write_image(run_context &c, const image_format &f, const file_source &from, const planned_image &p,
                 const file_kind &kind, const unsigned char *data, size_t len, const unsigned char *palette);

// Whether the file of the work folder at rel, there already, is one this
// run may replace with what put makes: one the record says qzt2bmp wrote
// and that nobody changed since, or one this run wrote itself; any file
// without a work folder, or with --force. Another (an edit, or a file from
// before the record) is kept when it differs from what put makes, and
// kept says so; then, or when it is the same, nothing is written, and
// digest and length get what put makes all the same.
// there gets the stamp of the file in its place when it was looked at.
bool replaceable(run_context &c, const std::string &rel, const std::function<void(sink &)> &put, uint64_t &digest,
                 uint64_t &length, bool &kept, file_look &there);

// Writes what put makes at rel in the run's folder, with create_line when
// it cannot be made, twice_line when this run wrote that name before; or,
// where replaceable says the file there is an edit to keep (or one saved
// while this was made), keeps it, with kept_line. True when kept; digest
// and length get what put makes either way.
bool write_in_folder(run_context &c, const std::string &rel, const std::function<void(sink &)> &put, line create_line,
                     line twice_line, line kept_line, uint64_t &digest, uint64_t &length);

// Notes for the record and the page that the file at rel in the work
// folder holds what the run wrote there, or an edit it kept: what its row
// is to say was found there.
std::string note_written(run_context &c, const std::string &rel, bool kept);

// The record's row of a file converted, or of an image or palette file of
// it, at rel in the work folder, from the file at path.
record_row row_of(run_context &c, row_kind kind, const std::string &rel, const std::string &path);
