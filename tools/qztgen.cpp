// qztgen: writes a small synthetic disc tree for qzt2bmp to convert.
//   qztgen DIR    writes the tree under DIR and prints what each file shows
//   qztgen --bench [--lower] DIR [BACKGROUNDS TEXTURES]
//                 writes the benchmark corpus (2,000 and 4,000 by default),
//                 with --lower every name under DIR in lower case
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "samples.h"

int main(int argc, char **argv)
{
	bool bench = argc >= 3 && std::string(argv[1]) == "--bench";
	bool lower = bench && std::string(argv[2]) == "--lower";
	int at = lower ? 3 : 2;  // DIR's place
	if (!(argc == 2 || (bench && (argc == at + 1 || argc == at + 3)))) {
		fprintf(stderr, "usage: qztgen DIR\n       qztgen --bench [--lower] DIR [BACKGROUNDS TEXTURES]\n");
		return 2;
	}
	try {
		if (bench) {
			bool sized = argc == at + 3;
			write_bench_corpus(argv[at], sized ? atoi(argv[at + 1]) : 2000, sized ? atoi(argv[at + 2]) : 4000,
			                   lower);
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
