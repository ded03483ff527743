// qztgen: writes a small synthetic disc tree for qzt2bmp to convert.
//   qztgen DIR    writes the tree under DIR and prints what each file shows
#include <cstdio>
#include <exception>

#include "samples.h"

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: qztgen DIR\n");
		return 2;
	}
	try {
		make_dir(argv[1]);
		fputs(write_sample_tree(argv[1]).c_str(), stdout);
	} catch (const std::exception &e) {
		fprintf(stderr, "qztgen: %s\n", e.what());
		return 1;
	}
	return 0;
}
