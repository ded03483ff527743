// The run: choose the input, find where bitmaps go, load the catalogue from
// the input's disc, then read each match whole and convert it.
#include <cstdio>
#include <cstring>

#include "../common/qzt.h"
#include "../platform/platform.h"
#include "batch.h"

// Reads the catalogue's first catalogue_bytes; a shorter file leaves zeros.
static void load_catalogue(const std::string &input, const std::string &source_dir)
{
	std::string tried;
	FILE *f = open_catalogue(input, source_dir, catalogue_variant, tried);
	if (!f) {
		printf("file open error![%s]\n", tried.c_str());
		throw fatal_exit{};
	}
	memset(catalogue_image, 0, catalogue_bytes);
	size_t n = fread(catalogue_image, 1, catalogue_bytes, f);
	(void)n;  // nothing in the catalogue is checked; what is missing reads as zero
	fclose(f);
}

// Reads path whole into pixel_buffer and returns its length.
static size_t read_input(const std::string &path)
{
	FILE *f = fopen(path.c_str(), "rb");
	if (!f) {
		printf("file open error![%s]\n", path.c_str());
		throw fatal_exit{};
	}
	setvbuf(f, nullptr, _IONBF, 0);  // read straight into pixel_buffer
	size_t len = 0;
	bool ok = file_length(f, len);
	if (ok) {
		reserve_pixels(len);
		ok = fread(pixel_buffer, 1, len, f) == len;
	}
	fclose(f);
	if (!ok) {
		printf("file read error![%s]\n", path.c_str());
		throw fatal_exit{};
	}
	return len;
}

static void convert_all(walk *w, const std::string &source_dir)
{
	std::string name;
	bool is_dir;
	while (walk_next(w, name, is_dir)) {
		if (is_dir)
			continue;
		std::string path = source_dir + name;
		printf("%s\n", path.c_str());
		fflush(stdout);
		size_t len = read_input(path);
		convert_file(source_dir, name, len);
	}
}

int run_batch(int argc, char **argv)
{
	std::string input;
	if (argc > 1)
		input = argv[1];
	else if (!pick_input(input))
		return 1;
	output_dir = program_dir(argc > 0 ? argv[0] : "");

	int status = 0;
	walk *w = nullptr;
	try {
		alloc_buffers();
		w = walk_open(input);
		std::string source_dir = source_dir_of(input);
		load_catalogue(input, source_dir);
		convert_all(w, source_dir);
	} catch (const fatal_exit &) {
		status = 1;
	}
	if (w)
		walk_close(w);
	free_buffers();
	fflush(stdout);
	return status;
}
