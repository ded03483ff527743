// Everything qzt2bmp asks of the operating system. posix.cpp and
// windows.cpp implement it; the rest of the program sees only this.
#pragma once

#include <cstdio>
#include <string>

// The path the user picks when no argument is given. False when the
// picker was cancelled or is not available.
bool pick_input(std::string &path);

// The directory that holds the running program, with its trailing
// separator: where the bitmaps go.
std::string program_dir(const char *argv0);

// Expansion of the input path or pattern into the entries it names.
struct walk;
walk *walk_open(const std::string &pattern);
bool walk_next(walk *w, std::string &name, bool &is_dir);  // false: no more
void walk_close(walk *w);

// The input path cut just after the separator before its file-name part.
std::string source_dir_of(const std::string &input);

// Opens the catalogue that belongs to the input path and source_dir for
// binary reading, setting variant to 1 or 2. When there is none, returns
// null with tried set to the path to report.
FILE *open_catalogue(const std::string &input, const std::string &source_dir,
                     int &variant, std::string &tried);

// Opens a file that the program derives from a texture's name (a palette,
// a companion texture) in dir for binary reading. shown is set to the path
// to name in messages.
FILE *open_derived(const std::string &dir, const std::string &name, std::string &shown);

// The directory part of a companion texture's path, built from source_dir.
std::string companion_dir(const std::string &source_dir);

// A new, empty file in dir for a bitmap to be written to, opened for binary
// writing; tmp is set to its path. Null when it cannot be created.
FILE *create_temp(const std::string &dir, std::string &tmp);

// Moves tmp over path, replacing any file there; false on failure.
bool replace_file(const std::string &tmp, const std::string &path);
void remove_file(const std::string &path);

// Pure path rules of both systems, used by the implementations above and
// kept here so that each can be tested on any host.
namespace winpath {
std::string source_dir(const std::string &input);     // cut after last '\', '/' or ':'
std::string exe_dir(const std::string &exe);          // cut after last '\' or ':'
std::string drive_of(const std::string &source_dir);  // up to the ':' before the name, or ""
std::string root_of(const std::string &full);         // "X:\" or "\\server\share\", or ""
}
namespace posixpath {
std::string source_dir(const std::string &input);      // cut after the last '/'
bool match(const char *pattern, const char *name);     // '*', '?', ASCII case folded
int compare_upper(const char *a, const char *b);       // byte order of the upper-cased names
std::string absolute(const std::string &dir, const std::string &cwd);  // normalised, ends in '/'
std::string parent(const std::string &dir);            // "/a/b/" -> "/a/", "/" -> ""
}

// The length of the file open in f and not yet read: what the system says
// of a regular file, else found by seeking to its end and back. False when
// the length cannot be found.
bool file_length(FILE *f, size_t &len);
