// bmp2qzt: edited bitmaps back into the game's own files. For each original
// it works out the images that qzt2bmp writes for it, reads those bitmaps
// from the folder qzt2bmp wrote them to (output_dir), and builds the file
// anew: each image's bytes replaced from its bitmap, everything else as it
// was. Nothing moves or grows: the new file has the original's length, and
// bit 15 of every colour15 value is the original's.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The whole of bmp2qzt. Returns the exit status: 0 when every file was
// written or unchanged, 2 when the run finished but some file failed, 1
// after a fatal failure.
int run_rebuild(int argc, char **argv);

enum rebuilt { rebuilt_unchanged, rebuilt_written, rebuilt_failed };

// Forgets what an earlier run noted; then every original of the run is
// noted, by its name on the disc and its path, before the first is put back.
void begin_rebuild();
void note_original(const std::string &name, const std::string &path);

// Rebuilds the original called name (as the disc spells it), open in f at
// path and size bytes long, and writes the new file into output_dir under
// that name when it differs from the original. f is closed. The original
// is read whole only when some bitmap of it is there. Failed, after a line
// for each bitmap at fault, when a bitmap cannot be read or does not fit
// the image it stands for; nothing is written then.
rebuilt rebuild_file(const std::string &source_dir, const std::string &name, const std::string &path, FILE *f,
                     size_t size);
// The same for an original already held in pixel_buffer.
rebuilt rebuild_file(const std::string &source_dir, const std::string &name, size_t size);
