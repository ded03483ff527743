// The command line of both programs: a table of options, read GNU style.
// Options may come before, between or after the inputs; "--" ends them,
// and a lone "-" is an input. A short option's value may follow it in
// the same argument (-oDIR) or be the next one; a long option's follows
// '=' or, when it needs one, may be the next argument.
#pragma once

#include <string>
#include <vector>

// What the options of a run asked for; reset before each command line.
struct run_settings {
	std::string output;      // -o: the folder given, or "" for the default
	bool recursive = false;  // -r: a folder takes in its subfolders
	int palettes = -1;       // --palettes: the pal_kinds entry to write, -1 for none
	bool png = false;        // --png: qzt2bmp writes PNGs
	bool help = false, version = false;
};
extern run_settings settings;

enum option_value { value_none, value_needed, value_optional };

// One row per option. set stores the option in settings, given its value
// (null when none was given); it returns null, or what the value should
// have been ("gpl, pal or act") when it cannot take it.
struct option_def {
	char short_name;       // 0 when the option has none
	const char *long_name;
	option_value value;
	const char *value_name;  // in the help: "DIR"
	const char *value_kind;  // in the refusal: "a folder"
	const char *help;
	const char *(*set)(const char *value);
};

// Rows every program has.
const char *set_output(const char *value);
const char *set_png(const char *value);
const char *set_recursive(const char *value);
const char *set_help(const char *value);
const char *set_version(const char *value);

// Reads args (argument 0 excluded) into settings and inputs, up to the end
// or to a help or version option, which is answered whatever follows it.
// False after the two lines on standard error that say what was not
// understood.
bool parse_options(const std::vector<std::string> &args, const option_def *table, size_t rows,
                   std::vector<std::string> &inputs);

// The table as the help shows it, one option a line.
std::string option_help(const option_def *table, size_t rows);
