// The command line of both programs: tables of options, read GNU style.
// Options may come before, between or after the inputs; "--" ends them,
// and a lone "-" is an input. A short option's value may follow it in
// the same argument (-oDIR) or be the next one; a long option's follows
// '=' or, when it needs one, may be the next argument. The rows both
// programs share are here; a program adds its own, and its help is made
// from the rows it has.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "../core/lines.h"

// What the options of a run asked for; reset before each command line.
struct settings {
	std::string output;      // -o: the folder given, or "" for the default
	bool recursive = false;  // -r: a folder takes in its subfolders
	size_t format = 0;       // --format: the image_formats row qzt2bmp writes
	int palettes = -1;       // --palettes: the pal_kinds row to write, -1 for none
	bool force = false;      // --force: qzt2bmp replaces edited files in the work folder
	bool nearest = false;    // --nearest: bmp2qzt puts colours a palette lacks at the nearest it holds
	bool wait = false;       // --wait: the run ends naming its folder and waiting for Enter
	bool help = false, version = false;
};

enum option_value { value_none, value_needed, value_optional };

// One row per option. set stores the option in s, given its value (null
// when none was given); it returns "", or what the value should have been
// ("gpl, pal or act") when it cannot take it.
struct option_def {
	char short_name;         // 0 when the option has none
	const char *long_name;
	option_value value;
	const char *value_name;  // in the help: "DIR"
	const char *value_kind;  // in the refusal of a missing value: "a folder"
	const char *help[2];     // qzt2bmp's, bmp2qzt's; "%s" stands for values(true); null
	                         // for a row of no effect in that program, left out of its help
	std::string (*set)(settings &s, const char *value);
	// The values it takes, from their table, the default marked when for
	// the help ("bmp (default) or png"); null for any.
	std::string (*values)(bool help);
};

struct option_table {
	const option_def *rows;
	size_t count;
};

// A program: its name, which of the help texts is its own, the option
// tables it reads in the order its help lists them, and its help's text
// before and after them.
struct program_def {
	const char *name;
	int help_of;  // 0 qzt2bmp, 1 bmp2qzt
	const option_table *options[3];  // null past the last
	const char *head, *tail;
};

// The rows both programs have: first the working options, last the help
// and the version.
extern const option_table shared_options, info_options;

// Reads args (argument 0 excluded) into s and inputs, up to the end or to
// a help or version option, which is answered whatever follows it. False
// after the lines on standard error that say what was not understood.
bool parse_options(line_log &log, const program_def &p, const std::vector<std::string> &args, settings &s,
                   std::vector<std::string> &inputs);

// The help: head, one line an option, tail.
std::string program_help(const program_def &p);
