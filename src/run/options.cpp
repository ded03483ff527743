/*
 * Reads a command line and writes the help from the same tables of option rows. parse_options
 * looks up the row an argument names and apply hands the value to the row's setter, which stores
 * it in settings. A setter returns an empty string when it took the value, else a text of what it
 * wanted, which refuse puts into the error line. program_help walks the same tables in the same
 * order, so a new row reaches both the parser and the help.
 */
#include "options.h"

#include "../codec/format.h"
#include "../codec/palfile.h"

static std::string set_output(settings &s, const char *value)
{
	// Reached by "--output=" or an empty next argument; an empty output already stands for the
	// default folder.
	if (!*value)
		return "a folder";
	s.output = value;
	return "";
}

static std::string set_recursive(settings &s, const char *)
{
	s.recursive = true;
	return "";
}

// "a, b or c", the first marked as the default for the help.
static std::string one_of(const char *const *names, size_t n, bool help)
{
	std::string out;
	// Three names give "a, b or c", two give "a or b", and one stands alone because the first
	// never gets a separator.
	for (size_t k = 0; k < n; k++)
		out += std::string(k == 0 ? "" : k + 1 == n ? " or " : ", ") + names[k] + (help && k == 0 ? " (default)" : "");
	return out;
}

static std::string format_values(bool help)
{
	const char *names[8];
	size_t n = 0;
	// The second bound keeps the list inside names, whatever the length of the format table.
	for (; n < image_format_count && n < 8; n++)
		names[n] = image_formats[n].name;
	return one_of(names, n, help);
}

static std::string set_format(settings &s, const char *value)
{
	const image_format *f = format_named(value);
	if (!f)
		return format_values(false);
	// The setting is a row number, so the third row of image_formats is stored as 2.
	s.format = size_t(f - image_formats);
	return "";
}

// Writes the same field as --format, so the later of the two on the command line wins.
static std::string set_png(settings &s, const char *) { return set_format(s, "png"); }

static std::string palette_values(bool help)
{
	const char *names[pal_kind_count];
	for (size_t k = 0; k < pal_kind_count; k++)
		names[k] = pal_kinds[k].option;
	return one_of(names, pal_kind_count, help);
}

static std::string set_palettes(settings &s, const char *value)
{
	// A null value, from a bare --palettes, matches at once and picks row 0, the one the help
	// marks as default. The null test must come first, as a string cannot be compared with a null
	// pointer.
	for (size_t k = 0; k < pal_kind_count; k++)
		if (!value || value == std::string(pal_kinds[k].option)) {
			s.palettes = int(k);
			return "";
		}
	return palette_values(false);
}

static std::string set_force(settings &s, const char *)
{
	s.force = true;
	return "";
}

static std::string set_nearest(settings &s, const char *)
{
	s.nearest = true;
	return "";
}

static std::string set_wait(settings &s, const char *)
{
	s.wait = true;
	return "";
}

static std::string set_help(settings &s, const char *)
{
	s.help = true;
	return "";
}

static std::string set_version(settings &s, const char *)
{
	s.version = true;
	return "";
}

// A row that needs a value must have a value_kind or a values function, because the refusal of a
// missing value calls values when value_kind is null. Rows with a needed or optional value also
// need a value_name for the help.
static const option_def shared_rows[] = {
	{'o', "output", value_needed, "DIR", "a folder",
	 {"write the bitmaps into DIR, made when missing", "read the bitmaps from DIR, write the files there"},
	 set_output, nullptr},
	{'r', "recursive", value_none, nullptr, nullptr,
	 {"a folder takes in the files of its subfolders too", "a folder takes in the files of its subfolders too"},
	 set_recursive, nullptr},
	{0, "format", value_needed, "KIND", nullptr,
	 {"write every image as KIND: %s", "taken as qzt2bmp's: every kind is read back"},
	 set_format, format_values},
	{0, "png", value_none, nullptr, nullptr,
	 {"write PNGs (.PNG) instead of BMPs, the palette kept", "taken as qzt2bmp's: PNGs are always read back"},
	 set_png, nullptr},
	{0, "palettes", value_optional, "KIND", nullptr,
	 {"also write each palette used: %s", "taken as qzt2bmp's: palette files are always read back"},
	 set_palettes, palette_values},
	{0, "force", value_none, nullptr, nullptr,
	 {"with -o, replace edited bitmaps and palette files too", nullptr}, set_force, nullptr},
	{0, "nearest", value_none, nullptr, nullptr,
	 {nullptr, "put colours a palette lacks at the nearest it holds"}, set_nearest, nullptr},
	{0, "wait", value_none, nullptr, nullptr,
	 {"end naming the output folder and waiting for Enter", "end naming the output folder and waiting for Enter"},
	 set_wait, nullptr},
};

static const option_def info_rows[] = {
	{'h', "help", value_none, nullptr, nullptr, {"show this help and end", "show this help and end"}, set_help,
	 nullptr},
	{0, "version", value_none, nullptr, nullptr, {"show the version and end", "show the version and end"},
	 set_version, nullptr},
};

// The count comes from the array itself, so adding a row needs no change here.
const option_table shared_options = {shared_rows, sizeof shared_rows / sizeof *shared_rows};
const option_table info_options = {info_rows, sizeof info_rows / sizeof *info_rows};

// The two lines of a refusal, on standard error: the program's own lines
// stay free of them, and a script sees why it was stopped.
static bool refuse(line_log &log, const program_def &p, const std::string &what)
{
	// The result is always false, so a caller can refuse and return in one statement.
	say(log, line::option_refused, {p.name, what, p.name});
	return false;
}

static bool apply(line_log &log, const program_def &p, settings &s, const option_def &o, const std::string &shown,
                  const char *value)
{
	// If the setter returns "gpl, pal or act", the refusal reads "option '--palettes' takes gpl,
	// pal or act".
	std::string want = o.set(s, value);
	return want.empty() || refuse(log, p, "option '" + shown + "' takes " + want);
}

template <typename F>
static const option_def *find_option(const program_def &p, F matches)
{
	// Null table slots are skipped, and the first matching row wins, in table order.
	for (const option_table *t : p.options)
		for (size_t r = 0; t && r < t->count; r++)
			if (matches(t->rows[r]))
				return &t->rows[r];
	return nullptr;
}

bool parse_options(line_log &log, const program_def &p, const std::vector<std::string> &args, settings &s,
                   std::vector<std::string> &inputs)
{
	s = settings();
	inputs.clear();
	// Once help or version is set the remaining arguments go unread, so a mistake after it is not
	// refused; one before it is.
	for (size_t i = 0; i < args.size() && !s.help && !s.version; i++) {
		const std::string &a = args[i];
		if (a == "--") {
			// Everything after "--" is an input, even when it starts with a dash; the "--" itself
			// is dropped.
			inputs.insert(inputs.end(), args.begin() + long(i) + 1, args.end());
			break;
		}
		// The length test catches both the lone "-" and an empty argument.
		if (a.size() < 2 || a[0] != '-') {
			inputs.push_back(a);
			continue;
		}
		if (a[1] == '-') {
			size_t eq = a.find('=');
			// In "--format=png" the sign is at 8, so 6 characters from position 2 give "format".
			// Only the first '=' splits, so a value may hold more of them.
			std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
			const option_def *o = find_option(p, [&](const option_def &d) { return name == d.long_name; });
			std::string shown = "--" + name;
			if (!o)
				return refuse(log, p, "unknown option '" + shown + "'");
			if (eq != std::string::npos) {
				if (o->value == value_none)
					return refuse(log, p, "option '" + shown + "' takes no value");
				if (!apply(log, p, s, *o, shown, a.c_str() + eq + 1))
					return false;
			} else if (o->value == value_needed) {
				// The next argument is taken as the value even if it looks like an option, and ++i
				// keeps it from being read again.
				if (i + 1 == args.size())
					return refuse(log, p,
					              "option '" + shown + "' needs " + (o->value_kind ? o->value_kind : o->values(false)));
				if (!apply(log, p, s, *o, shown, args[++i].c_str()))
					return false;
			} else if (!apply(log, p, s, *o, shown, nullptr)) {
				return false;
			}
			continue;
		}
		// A cluster of short options (-rh); one that takes a value ends it.
		for (size_t k = 1; k < a.size(); k++) {
			// Rows without a short name hold 0 and are passed over.
			const option_def *o = find_option(p, [&](const option_def &d) { return d.short_name && a[k] == d.short_name; });
			std::string shown = std::string("-") + a[k];
			if (!o)
				return refuse(log, p, "unknown option '" + shown + "'");
			if (o->value != value_needed) {
				if (!apply(log, p, s, *o, shown, nullptr))
					return false;
				// Ends the cluster too, so letters after the h of "-h" are not checked.
				if (s.help || s.version)
					break;
				continue;
			}
			const char *value;
			// In "-roDIR" the o is at 2, so the value starts at 3 and is "DIR". With nothing left
			// in the cluster, the next argument is the value.
			if (k + 1 < a.size())
				value = a.c_str() + k + 1;
			else if (i + 1 < args.size())
				value = args[++i].c_str();
			else
				return refuse(log, p, "option '" + shown + "' needs " + (o->value_kind ? o->value_kind : o->values(false)));
			if (!apply(log, p, s, *o, shown, value))
				return false;
			// The rest of the argument was the value, so its letters must not be read as options.
			break;
		}
	}
	return true;
}

std::string program_help(const program_def &p)
{
	std::string out = p.head;
	for (const option_table *t : p.options)
		for (size_t r = 0; t && r < t->count; r++) {
			const option_def &o = t->rows[r];
			// The row is left out of this program's help, yet parse_options still accepts the
			// option.
			if (!o.help[p.help_of])
				continue;
			// Six spaces match the width of "  -o, ", which lines up the long names.
			std::string left = o.short_name ? std::string("  -") + o.short_name + ", " : "      ";
			left += std::string("--") + o.long_name;
			if (o.value == value_needed)
				left += std::string("=") + o.value_name;
			else if (o.value == value_optional)
				left += std::string("[=") + o.value_name + "]";
			// Help texts start at column 24: "      --palettes[=KIND]" has 23 characters and gets
			// one space. A left part of 24 or more gets two spaces instead.
			if (left.size() < 24)
				left.resize(24, ' ');
			else
				left += "  ";
			std::string help = o.help[p.help_of];
			// The mark is replaced as plain text, first occurrence only, so other percent signs in
			// a help text stay as they are.
			size_t at = help.find("%s");
			if (at != std::string::npos && o.values)
				help.replace(at, 2, o.values(true));
			out += left + help + "\n";
		}
	return out + p.tail;
}
