// The run of bmp2qzt: the same inputs, walk and catalogue as qzt2bmp's, each
// original read whole and rebuilt from its bitmaps, then a summary.
#include <memory>

#include "../batch/batch.h"
#include "../common/qzt.h"
#include "../platform/platform.h"
#include "rebuild.h"

static const char usage[] =
	"usage: bmp2qzt [FILE | PATTERN | FOLDER]...\n"
	"Puts edited bitmaps back into the game's textures (.TEX) and backgrounds (.BG):\n"
	"names the original files as qzt2bmp was given them, reads the bitmaps qzt2bmp\n"
	"wrote from the folder that holds this program, and writes there every file\n"
	"whose images changed, under its own name. The originals are left alone.\n"
	"Status: 0 all done, 2 some file failed, 1 the run stopped.\n";

// Every original of the run is noted before the first is put back: a
// bitmap name that two of them write stands for neither.
static void note_originals(const std::vector<std::string> &inputs)
{
	begin_rebuild();
	for (const std::string &arg : inputs) {
		std::string input = as_pattern(arg), dir = source_dir_of(input);
		std::unique_ptr<walk, void (*)(walk *)> w(walk_open(input), walk_close);
		if (!w)
			continue;  // told when the run comes to it
		std::string name;
		bool is_dir;
		while (walk_next(w.get(), name, is_dir))
			if (!is_dir && kind_of(upper(name)) != kind_none)
				note_original(name, dir + name);
	}
}

int run_rebuild(int argc, char **argv)
{
	program_name = "bmp2qzt";
	return guarded_run([&] {
		std::vector<std::string> inputs;
		int status;
		if (!read_command_line(argc, argv, usage, inputs, status))
			return status;
		enter_run();
		note_originals(inputs);
		int counts[3] = {0, 0, 0};
		input_walk in;
		for (const std::string &input : inputs) {
			open_walk(input, in);
			std::string name, path;
			while (next_file(in, name, path)) {
				if (kind_of(upper(name)) == kind_none) {
					refuse_kind();
					counts[rebuilt_unchanged]++;
					continue;
				}
				size_t len;
				FILE *f = open_file(path, len);
				counts[rebuild_file(in.source_dir, name, path, f, len)]++;
			}
		}
		say("%d written, %d unchanged, %d failed\n", counts[rebuilt_written], counts[rebuilt_unchanged],
		    counts[rebuilt_failed]);
		return counts[rebuilt_failed] ? 2 : 0;
	});
}
