// The option table's reader and the rows both programs share.
#include "options.h"

#include <cstdio>
#include <cstring>

#include "../common/qzt.h"

// Shared by the setters, which store into it, and parse_options, which resets it and reads help
// and version back to know when to stop.
run_settings settings;

const char *set_output(const char *value)
{
	// An empty value, as in "--output=", is refused because an empty output stands for the default
	// folder.
	if (!*value)
		return "a folder";
	settings.output = value;
	return nullptr;
}

const char *set_png(const char *)
{
	settings.png = true;
	return nullptr;
}

const char *set_recursive(const char *)
{
	settings.recursive = true;
	return nullptr;
}

const char *set_help(const char *)
{
	settings.help = true;
	return nullptr;
}

const char *set_version(const char *)
{
	settings.version = true;
	return nullptr;
}

// The two lines of a refusal, on standard error: the program's own lines
// stay free of them, and a script sees why it was stopped.
static bool refuse(const std::string &what)
{
	say_error("%s: %s\nTry '%s --help'.\n", program_name, what.c_str(), program_name);
	return false;
}

static bool apply(const option_def &o, const std::string &shown, const char *value)
{
	// A setter's non-null return ends the refusal's sentence: "option '--output' takes a folder".
	if (const char *want = o.set(value))
		return refuse("option '" + shown + "' takes " + want);
	return true;
}

bool parse_options(const std::vector<std::string> &args, const option_def *table, size_t rows,
                   std::vector<std::string> &inputs)
{
	settings = run_settings();
	inputs.clear();
	for (size_t i = 0; i < args.size() && !settings.help && !settings.version; i++) {
		const std::string &a = args[i];
		if (a == "--") {
			inputs.insert(inputs.end(), args.begin() + long(i) + 1, args.end());
			break;
		}
		// The size test also keeps a[1] from being read in an empty argument, which becomes an
		// input like a lone "-".
		if (a.size() < 2 || a[0] != '-') {
			inputs.push_back(a);
			continue;
		}
		if (a[1] == '-') {
			size_t eq = a.find('=');
			// For "--output=DIR" eq is 8, so 6 characters from position 2 give "output".
			std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
			const option_def *o = nullptr;
			for (size_t r = 0; r < rows && !o; r++)
				if (name == table[r].long_name)
					o = &table[r];
			std::string shown = "--" + name;
			if (!o)
				return refuse("unknown option '" + shown + "'");
			if (eq != std::string::npos) {
				if (o->value == value_none)
					return refuse("option '" + shown + "' takes no value");
				if (!apply(*o, shown, a.c_str() + eq + 1))
					return false;
			} else if (o->value == value_needed) {
				// The next argument is taken whatever it looks like: in "--output -r", "-r" is the
				// folder.
				if (i + 1 == args.size())
					return refuse("option '" + shown + "' needs " + o->value_kind);
				if (!apply(*o, shown, args[++i].c_str()))
					return false;
			} else if (!apply(*o, shown, nullptr)) {
				return false;
			}
			continue;
		}
		// A cluster of short options (-rh); one that takes a value ends it.
		for (size_t k = 1; k < a.size(); k++) {
			const option_def *o = nullptr;
			for (size_t r = 0; r < rows && !o; r++)
				if (table[r].short_name && a[k] == table[r].short_name)
					o = &table[r];
			std::string shown = std::string("-") + a[k];
			if (!o)
				return refuse("unknown option '" + shown + "'");
			if (o->value != value_needed) {
				if (!apply(*o, shown, nullptr))
					return false;
				// Leaves the cluster only; the outer loop's condition then ends the parse.
				if (settings.help || settings.version)
					break;
				continue;
			}
			const char *value;
			// In "-roDIR", 'o' is at k = 2, so its value is "DIR" from position 3.
			if (k + 1 < a.size())
				value = a.c_str() + k + 1;
			else if (i + 1 < args.size())
				value = args[++i].c_str();
			else
				return refuse("option '" + shown + "' needs " + o->value_kind);
			if (!apply(*o, shown, value))
				return false;
			// The rest of the argument, if any, was the value and must not be read as more
			// options.
			break;
		}
	}
	return true;
}

std::string option_help(const option_def *table, size_t rows)
{
	std::string out;
	for (size_t r = 0; r < rows; r++) {
		const option_def &o = table[r];
		// Six blanks match the width of "  -o, ", so the long names line up.
		std::string left = o.short_name ? std::string("  -") + o.short_name + ", " : "      ";
		left += std::string("--") + o.long_name;
		if (o.value == value_needed)
			left += std::string("=") + o.value_name;
		else if (o.value == value_optional)
			left += std::string("[=") + o.value_name + "]";
		// "  -o, --output=DIR" is 18 characters and gets 6 blanks; a left part of 24 or more gets
		// two, so it never touches its help.
		if (left.size() < 24)
			left.resize(24, ' ');
		else
			left += "  ";
		out += left + o.help + "\n";
	}
	return out;
}
