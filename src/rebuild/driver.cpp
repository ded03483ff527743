// The run of bmp2qzt: the same inputs, walk and catalogue as qzt2bmp's, each
// original read whole and rebuilt from its bitmaps, then a summary.
#include "../game/kinds.h"
#include "../game/naming.h"
#include "../run/run.h"
#include "../run/walk.h"
#include "rebuild.h"

static const char head[] =
	"Usage: bmp2qzt [OPTION]... [FILE | PATTERN | FOLDER]...\n"
	"Put edited bitmaps back into the game's textures (.TEX) and backgrounds (.BG).\n"
	"Name the original files as qzt2bmp was given them; every file whose images\n"
	"changed is written under its own name. The originals are left alone.\n"
#ifdef _WIN32
	"Drop files or folders on bmp2qzt.exe, or name them: bmp2qzt.exe D:\\TEX\\*.TEX\n"
#else
	"A pattern such as 'TEX/*.TEX' may be quoted or left to the shell.\n"
#endif
	"\n";

static const char tail[] =
	"\n"
#ifdef _WIN32
	"Without -o, the bitmaps are read from, and the files written to, the folder\n"
	"that holds bmp2qzt.exe.\n"
#else
	"Without -o, the bitmaps are read from, and the files written to, the folder\n"
	"that holds the program, or the current folder when it was started through PATH.\n"
#endif
	"\n"
	"Exit status: 0 all done; 2 some file failed or an argument named no file;\n"
	"1 an option was not understood, or a fatal line ended the run.\n";

const program_def bmp2qzt_program = {"bmp2qzt", 1, {&shared_options, &info_options, nullptr}, head, tail};

// Every original of the run is noted before the first is put back: a
// bitmap name that two of them write stands for neither.
static void note_originals(rebuild_run &r, const std::vector<std::string> &inputs)
{
	r.originals.clear();
	input_walk in(r.c);
	in.noting = true;  // what cannot be walked is told when the run comes to it
	for (const std::string &arg : inputs) {
		open_walk(in, arg);
		std::string name, path;
		while (next_match(in, name, path))
			if (kind_of(upper(name)))
				r.originals.note(name, path);
	}
}

int run_rebuild(int argc, char **argv)
{
	run_context c(bmp2qzt_program);
	return guarded_run(c, [&] {
		std::vector<std::string> inputs;
		int status;
		if (!read_command_line(c, argc, argv, inputs, status))
			return status;
		enter_run(c);
		rebuild_run r(c);
		note_originals(r, inputs);
		input_walk in(c);
		for (const std::string &input : inputs) {
			open_walk(in, input);
			std::string name, path;
			while (next_file(in, name, path)) {
				if (!kind_of(upper(name))) {
					say(c, line::cannot_convert);
					r.counts[rebuilt_unchanged]++;
					continue;
				}
				size_t len;
				FILE *f = open_file(c, path, len);
				r.counts[rebuild_file(r, in.source_dir, name, path, f, len)]++;
			}
		}
		say(c, line::summary,
		    {std::to_string(r.counts[rebuilt_written]), std::to_string(r.counts[rebuilt_unchanged]),
		     std::to_string(r.counts[rebuilt_failed])});
		return r.counts[rebuilt_failed] || c.unmatched ? 2 : 0;
	});
}
