// qztgen: writes a small synthetic disc tree for qzt2bmp to convert.
//   qztgen DIR    writes the tree under DIR and prints what each file shows
//   qztgen --bench DIR [BACKGROUNDS TEXTURES]
//                 writes the benchmark corpus (2,000 and 4,000 by default)
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "samples.h"

int main(int argc, char **argv)
{
	bool bench = argc >= 3 && std::string(argv[1]) == "--bench";
	if (!(argc == 2 || (bench && (argc == 3 || argc == 5)))) {
		fprintf(stderr, "usage: qztgen DIR\n       qztgen --bench DIR [BACKGROUNDS TEXTURES]\n");
		return 2;
	}
	try {
		if (bench) {
			write_bench_corpus(argv[2], argc == 5 ? atoi(argv[3]) : 2000, argc == 5 ? atoi(argv[4]) : 4000);
			return 0;
		}
		make_dir(argv[1]);
		fputs(write_sample_tree(argv[1]).c_str(), stdout);
	} catch (const std::exception &e) {
		fprintf(stderr, "qztgen: %s\n", e.what());
		return 1;
	}
	return 0;
}
