// Everything the two programs ask of the operating system. posix.cpp and
// windows.cpp implement it; the rest of the program sees only this.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// --- the process ---

// Called first of all, with main's arguments: the arguments as the program
// was given them, argument 0 first. On POSIX systems a standard stream that
// was closed at start is held open, failing as it would have, so that no
// file the program opens takes its place. On Windows the command line is
// read again as UTF-16 and carried as UTF-8 like every path inside the
// program, and the console shows UTF-8 until exit.
std::vector<std::string> begin_process(int argc, char **argv);

// Writes n bytes of text, whole lines, to stdout or stderr and flushes it;
// false when they could not all be written.
bool write_stream(FILE *stream, const char *text, size_t n);

// What the picker offers first: a label and the extensions it shows.
struct picker_filter {
	const char *label;              // "BG and TEX files"
	const char *const *extensions;  // "BG", "TEX", ending with a null
};

// What the picker gave, when no argument was given.
struct picked {
	enum outcome { file, cancelled, no_way /* no dialog or terminal to ask */, too_long, failed } how = cancelled;
	std::string path;
	unsigned long error = 0;  // failed: the dialog's own error number
	bool in_window = false;   // picked in a window: the run's lines may have nowhere else to be read
};
// prompt: what a terminal shows when it is asked instead.
picked pick_input(const char *program, const picker_filter &filter, const std::string &prompt);

// The directory where the bitmaps go, with its trailing separator, or ""
// for the current directory.
std::string program_dir(const char *argv0);

// Whether the program has a console window of its own, which closes when
// it ends (a double click, files dropped on it), with input to wait on:
// never in a console the user started, nor with input redirected.
bool own_console();
// Whether standard input is a console or terminal that someone types in:
// the only input a run waits on.
bool console_input();
// Waits for Enter, keys typed before the wait dropped.
void wait_for_enter();

// Shows a run's lines in a window, for a program whose file was picked in
// one and whose standard output is no terminal; where the system has no
// such window, nothing.
void show_lines(const char *program, const std::string &lines);

// --- a run's handles ---

// What the system holds for a run: handles on its folders and their
// listings, each read once. Opening one also makes interrupts remove the
// temporary file being written, and a file-size limit give a write error
// rather than end the process; closing it drops the handles.
struct fs;
fs *fs_open();
void fs_close(fs *sys);

// --- input ---

// A directory given as the argument stands for every file in it.
std::string as_pattern(const std::string &input);

// What tells a folder from every other while it exists, whatever path
// names it.
struct folder_id {
	bool known = false;
	uint64_t a = 0, b = 0;
};
folder_id folder_identity(fs &sys, const std::string &dir);

// Expansion of the input path or pattern into the entries it names. A last
// part without wildcards names one file: that exact name if it exists,
// else its first match in any case. Null when the directory exists but
// cannot be listed.
struct walk;
walk *walk_open(fs &sys, const std::string &pattern);
// The same of one file named exactly, as a record names it: no pattern,
// nor a name in another case.
walk *walk_open_exact(fs &sys, const std::string &path);
// A walk of every entry of the folder called name that w gave last, reached
// from w's own folder: a tree of any depth is walked in time linear in its
// folders. dir is its path, ending in its separator. Null when it cannot
// be listed. Its walk is closed before w's is.
walk *walk_open_in(walk *w, const std::string &name, const std::string &dir);
bool walk_next(walk *w, std::string &name, bool &is_dir);  // false: no more
void walk_close(walk *w);
// Whether the entry walk_next last gave is a folder itself, not a symbolic
// link (or other reparse point) to one: a walk down the tree never leaves it.
bool walk_real_dir(walk *w);
// Whether the entry walk_next last gave is the folder id.
bool walk_entry_is(walk *w, const folder_id &id);
// Opens the file called name in the walk's folder, as open_input does.
FILE *walk_open_file(walk *w, const std::string &name);
// Opens the first of names (in that order) that the walk's folder holds,
// in any case on POSIX systems, as open_catalogue does in each folder it
// looks in: variant 1 or 2, and the name as the folder spells it.
FILE *walk_open_catalogue(walk *w, const char *const names[2], int &variant, std::string &name);

// The full path of path, as the system would name it from here.
std::string full_path_of(const std::string &path);

// The folder above the full folder path dir (with its separator); "" above
// the root.
std::string parent_folder(const std::string &dir);

// The current folder's full path, with its separator.
std::string current_folder();

// The input path cut just after the separator before its file-name part.
std::string source_dir_of(const std::string &input);

// Opens an input for binary reading, without ever blocking: null when it
// cannot be opened or is not a regular file (a pipe, a device, a folder).
FILE *open_input(fs &sys, const std::string &path);

// Opens the catalogue, the first of names (in that order, in each folder)
// that belongs to the input path and source_dir, for binary reading,
// setting variant to 1 for names[0], 2 for names[1], and tried to its full
// path. When there is none, returns null with tried set to the path to
// report and from to the folder the search started in (and went up from),
// as the user should read it.
FILE *open_catalogue(fs &sys, const std::string &input, const std::string &source_dir, const char *const names[2],
                     int &variant, std::string &tried, std::string &from);

// Opens a file that the program derives from another name (a palette, a
// companion texture, a bitmap to read back) in dir for binary reading; on
// POSIX systems the exact name first, then the name in any case. Only
// regular files count. shown is set to the path to name in messages.
FILE *open_derived(fs &sys, const std::string &dir, const std::string &name, std::string &shown);

// Whether dir holds an entry called name, in the same sense as
// open_derived, of any kind: a name that open_derived could not open
// although something is there. shown is set to its path.
bool derived_exists(fs &sys, const std::string &dir, const std::string &name, std::string &shown);

// Every entry of dir called name but for ASCII case (on Windows, whose file
// systems fold case, the one entry of that name): the exact name first,
// then the others in walk order. Each comes with its path as shown and, if
// it is a regular file, open for binary reading; f is null for something
// there that cannot be read as one. The caller closes them.
struct derived_entry {
	std::string shown;
	FILE *f;
};
std::vector<derived_entry> open_variants(fs &sys, const std::string &dir, const std::string &name);

// The directory part of a companion texture's path, built from source_dir.
std::string companion_dir(const std::string &source_dir);

// The length of the file open in f and not yet read; false when unknown.
bool file_length(FILE *f, size_t &len);

// Moves f to byte at from its start, past what a long holds; false when it
// cannot.
bool seek_file(FILE *f, uint64_t at);

// The length of the regular file at path and the time it last changed
// (its contents, or on POSIX systems its inode too), in nanoseconds since
// 1970; false when there is none there.
bool file_stamp(fs &sys, const std::string &path, uint64_t &length, uint64_t &time);
// The same of the file open in f: the one whose bytes f reads.
bool file_stamp(FILE *f, uint64_t &length, uint64_t &time);
// Opens the regular file at path to be read, as it is now, for as long as
// the run needs: another program may replace it meanwhile, as this one
// does its own (on Windows, where a file held open cannot be replaced, it
// is a copy in a scratch file). Null when it cannot be opened.
FILE *open_snapshot(fs &sys, const std::string &path);

// The system's time now, as file_stamp tells it.
uint64_t time_now();

// --- output ---

// dir with its trailing separator, as an output folder is held.
std::string as_dir(const std::string &dir);

// Whether part, a name between two '/' of a work folder's record, is one
// name in a folder here: nothing in it the system reads as a separator
// or a drive (on Linux any name; on Windows none with '\\' or ':').
bool is_one_name(const std::string &part);

// Creates the folder dir and any of its parents that are missing; true when
// it is a folder at the end.
bool make_dirs(const std::string &dir);

// False when a file called name exists in dir and could not be opened for
// writing (read-only, or the directory's file system is): a file the user
// protected is not replaced behind their back.
bool may_replace(fs &sys, const std::string &dir, const std::string &name);

// A new, empty file in dir for output to be written to, opened for binary
// writing and named after program; tmp is set to its bare name. Null when
// it cannot be created. Until replace_temp or remove_temp, an interrupt
// removes it.
FILE *create_temp(fs &sys, const std::string &dir, const char *program, std::string &tmp);

// A file for the run's own use, open for reading and writing: gone once
// closed, or when the process ends however it ends. Null when none can be
// made.
FILE *scratch_file();

// While one lives, an interrupt (Ctrl+C, SIGTERM, a closed console) waits
// until it ends: what must happen together, a file renamed into place and
// the record's line that says so, does. They may nest.
class interrupts_held {
public:
	interrupts_held();
	~interrupts_held();
	interrupts_held(const interrupts_held &) = delete;
	interrupts_held &operator=(const interrupts_held &) = delete;

private:
	alignas(16) unsigned char saved[256];  // the system's record of what was held before
};

// Appends text to the regular file dir/name that is there, at its end;
// false when it cannot (none there, or a write that failed).
bool append_to_file(fs &sys, const std::string &dir, const std::string &name, const std::string &text);

// Moves dir/tmp over dir/name, replacing any file there; false on failure.
bool replace_temp(fs &sys, const std::string &dir, const std::string &tmp, const std::string &name);
void remove_temp(fs &sys, const std::string &dir, const std::string &tmp);

// Pure path rules of both systems, used by the implementations above and
// kept here so that each can be tested on any host.
namespace winpath {
std::string source_dir(const std::string &input);     // cut after last '\', '/' or ':'
std::string exe_dir(const std::string &exe);          // cut after last '\' or ':'
std::string drive_of(const std::string &source_dir);  // up to the ':' before the name, or ""
std::string root_of(const std::string &full);         // "X:\" or "\\server\share\" (or their \\?\ forms), or ""
std::string parent(const std::string &dir);           // of a full "...\" folder; "" above its root
std::string extended(const std::string &full);        // "C:\a" -> "\\?\C:\a", "\\s\h\a" -> "\\?\UNC\s\h\a"
// What the wide calls take for the path given, whose full path is full
// (UTF-8): given while full is shorter than the folder calls allow (248
// UTF-16 units, MAX_PATH - 12), else full in its \\?\ form.
std::string call_path(const std::string &given, const std::string &full);
std::string dir_pattern(const std::string &dir);      // "D:\TEX" -> "D:\TEX\*"
}
namespace posixpath {
std::string source_dir(const std::string &input);      // cut after the last '/'
bool match(const char *pattern, const char *name);     // '*', '?', ASCII case folded
bool has_wildcard(const std::string &name);            // holds '*' or '?'
int compare_upper(const char *a, const char *b);       // byte order of the upper-cased names
bool walk_before(const std::string &a, const std::string &b);  // upper-cased order, then bytes
std::string absolute(const std::string &dir, const std::string &cwd);  // normalised, ends in '/'
std::string parent(const std::string &dir);            // "/a/b/" -> "/a/", "/" -> ""
std::string dir_pattern(const std::string &dir);       // "/cd/BG" -> "/cd/BG/*"
}
