// The files bmp2qzt writes into its folder: the originals rebuilt, and the
// .PL files and companions a palette file changed. Each is said on a line
// of its own with the path written, counted in the summary and, in a work
// folder, recorded; one that replaces its own original in place keeps
// that original first, once.
#pragma once

#include <cstddef>
#include <string>

#include "state.h"

// Writes the n bytes at data as the file disk_name of the folder of the
// file being put back (r.here()), for the original at path in source_dir.
void write_output(rebuild_run &r, const std::string &source_dir, const std::string &disk_name, const std::string &path,
                  const unsigned char *data, size_t n);
