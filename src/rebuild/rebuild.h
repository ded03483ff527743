// bmp2qzt: edited bitmaps back into the game's own files. For each original
// it works out the images that qzt2bmp writes for it, reads those bitmaps
// from the folder qzt2bmp wrote them to, and builds the file anew: each
// image's bytes replaced from its bitmap, everything else as it was.
// Nothing moves or grows: the new file has the original's length, and
// bit 15 of every colour15 value is the original's.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "state.h"

extern const program_def bmp2qzt_program;

// The whole of bmp2qzt. Returns the exit status: 0 when every file was
// written or unchanged, 2 when the run finished but some file failed, 1
// after a fatal failure.
int run_rebuild(int argc, char **argv);

enum rebuilt { rebuilt_written, rebuilt_unchanged, rebuilt_failed };

// Rebuilds the original called name (as the disc spells it) in source_dir,
// open in f at path and size bytes long, and writes the new file into the
// run's folder (into sub below it, for -r's tree) under that name when it
// differs from the original. f is
// closed. The original is read whole only when some bitmap of it is
// there. Failed, after a line for each bitmap at fault, when a bitmap
// cannot be read or does not fit the image it stands for; nothing is
// written then.
rebuilt rebuild_file(rebuild_run &r, const std::string &source_dir, const std::string &sub, const std::string &name,
                     const std::string &path, FILE *f, size_t size);

// The same for an original held whole at data, which is rebuilt in place.
rebuilt rebuild_held(rebuild_run &r, const std::string &source_dir, const std::string &name, unsigned char *data,
                     size_t size);
