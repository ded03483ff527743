// qztgen: writes a small synthetic disc tree for qzt2bmp to convert.
//   qztgen DIR    writes the tree under DIR and prints what each file shows
//   qztgen --bench [--lower] [--natural] DIR [BACKGROUNDS TEXTURES]
//                 writes the benchmark corpus (2,000 and 4,000 by default);
//                 with --lower every name under DIR in lower case, with
//                 --natural natural-looking pixels (the two combine)
//   qztgen --help prints this usage
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "samples.h"

static const char usage[] =
	"usage: qztgen DIR\n"
	"       qztgen --bench [--lower] [--natural] DIR [BACKGROUNDS TEXTURES]\n"
	"       qztgen --help\n";

// A count given on the command line: digits only.
static bool count_of(const std::string &s, int &n)
{
	if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
		return false;
	n = atoi(s.c_str());
	return true;
}

int main(int argc, char **argv)
{
	bool bench = false, lower = false, natural = false;
	std::vector<std::string> rest;
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i];
		if (a == "--help" || a == "-h") {
			fputs(usage, stdout);
			return fflush(stdout) == 0 ? 0 : 1;
		}
		if (a.size() > 1 && a[0] == '-' && rest.empty()) {
			if (a == "--bench" && i == 1)
				bench = true;
			else if (a == "--lower" && bench)
				lower = true;
			else if (a == "--natural" && bench)
				natural = true;
			else {
				bool known = a == "--bench" || a == "--lower" || a == "--natural";
				fprintf(stderr, "qztgen: %s %s\n%s", known ? "misplaced option" : "unknown option", a.c_str(), usage);
				return 2;
			}
		} else {
			rest.push_back(a);
		}
	}
	int backgrounds = 2000, textures = 4000;
	bool sized = bench && rest.size() == 3;
	if (!(rest.size() == 1 || sized) ||
	    (sized && !(count_of(rest[1], backgrounds) && count_of(rest[2], textures)))) {
		fputs(usage, stderr);
		return 2;
	}
	try {
		if (bench) {
			write_bench_corpus(rest[0], backgrounds, textures, lower, natural);
			return 0;
		}
		make_dir(rest[0]);
		fputs(write_sample_tree(rest[0]).c_str(), stdout);
	} catch (const std::exception &e) {
		fprintf(stderr, "qztgen: %s\n", e.what());
		return 1;
	}
	return fflush(stdout) == 0 ? 0 : 1;
}
