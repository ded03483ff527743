// qzt2bmp: the game's files into bitmaps. Each file of the walk is laid
// out (run/layout.h) and each of its images written in the run's format;
// with --palettes, each palette it used as a palette file beside them.
#pragma once

#include <string>

#include "../codec/format.h"
#include "../game/plan.h"
#include "../run/context.h"

extern const program_def qzt2bmp_program;

// The whole of qzt2bmp. Returns the exit status: 0 after the walk, 1 after
// a fatal failure or when an argument named no file.
int run_batch(int argc, char **argv);

// Converts one file of the walk, read whole: each of its images written
// in the run's format, and with --palettes its palette file.
struct palette_files;
void convert_file(run_context &c, palette_files &pf, const std::string &source_dir, const std::string &name,
                  const file_kind &kind, const unsigned char *data, size_t size);

// Writes the image of the plan, pixels at data (len bytes; the rest reads
// as zero), into the run's folder in format f: fatal when it cannot be
// created or written, nothing written (after its line) when the format
// cannot hold it. palette: an indexed image's.
void write_image(run_context &c, const image_format &f, const planned_image &p, const file_kind &kind,
                 const unsigned char *data, size_t len, const unsigned char *palette);
