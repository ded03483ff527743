// The run of bmp2qzt: the same inputs, walk and catalogue as qzt2bmp's, each
// original read whole and rebuilt from its bitmaps, then a summary.
#include "../batch/batch.h"
#include "../common/qzt.h"
#include "rebuild.h"

static const char usage[] =
	"usage: bmp2qzt [FILE | PATTERN | FOLDER]...\n"
	"Puts edited bitmaps back into the game's textures (.TEX) and backgrounds (.BG):\n"
	"names the original files as qzt2bmp was given them, reads the bitmaps qzt2bmp\n"
	"wrote from the folder that holds this program, and writes there every file\n"
	"whose images changed, under its own name. The originals are left alone.\n"
	"Status: 0 all done, 2 some file failed, 1 the run stopped.\n";

int run_rebuild(int argc, char **argv)
{
	program_name = "bmp2qzt";
	return guarded_run([&] {
		std::vector<std::string> inputs;
		int status;
		if (!read_command_line(argc, argv, usage, inputs, status))
			return status;
		enter_run();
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
				read_whole(f, path, len);
				counts[rebuild_file(in.source_dir, name, len)]++;
			}
		}
		say("%d written, %d unchanged, %d failed\n", counts[rebuilt_written], counts[rebuilt_unchanged],
		    counts[rebuilt_failed]);
		return counts[rebuilt_failed] ? 2 : 0;
	});
}
