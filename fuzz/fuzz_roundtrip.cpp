// libFuzzer target: the round trip. One file is converted as qzt2bmp does,
// then put back from its bitmaps, left untouched, as bmp2qzt does: that must
// write nothing, and find the file unchanged unless no bitmap could be made
// of it (a missing palette fails both ways). Cases the conversion cannot
// finish (a bitmap past the 1 MiB file cap) are passed over.
#include <sys/stat.h>

#include "batch/batch.h"
#include "rebuild/rebuild.h"
#include "stage.h"

// Appends a zero byte to every bitmap in the output folder.
static void grow_bitmaps()
{
	if (DIR *d = opendir(output_dir.c_str())) {
		while (dirent *e = readdir(d))
			if (e->d_name[0] != '.')
				if (FILE *f = fopen((output_dir + e->d_name).c_str(), "ab")) {
					fputc(0, f);
					fclose(f);
				}
		closedir(d);
	}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	stage::init(1 << 20);  // every bitmap is read back: keep them small
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	fuzz_case c;
	if (!parse_case(data, size, c))
		return 0;
	std::vector<std::string> own;
	const std::string &dir = stage::begin(c, own);
	bool converted = true;
	try {
		std::string name = c.name;
		convert_file(dir, name, c.contents.size());
	} catch (const fatal_exit &) {
		converted = false;
	}
	if (converted) {
		size_t bitmaps = 0;
		if (DIR *d = opendir(output_dir.c_str())) {
			while (dirent *e = readdir(d))
				bitmaps += e->d_name[0] != '.';
			closedir(d);
		}
		// The bitmaps as written, then each with a byte more at its end: no
		// longer the very files qzt2bmp wrote, so decoded, and still the same.
		for (int pass = 0; pass < 2; pass++) {
			if (pass)
				grow_bitmaps();
			rebuilt r = rebuilt_failed;
			try {
				r = rebuild_file(dir, c.name, c.contents.size());
			} catch (const fatal_exit &) {
			}
			if (r == rebuilt_written || (r == rebuilt_failed && bitmaps)) {
				fprintf(stderr, "%s: %s after a round trip with no edit (pass %d)\n", c.name.c_str(),
				        r == rebuilt_written ? "written" : "failed", pass);
				abort();
			}
		}
		struct stat st;
		if (stat((output_dir + c.name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
			fprintf(stderr, "%s: a file was written\n", c.name.c_str());
			abort();
		}
	}
	stage::end(dir, own);
	return 0;
}
