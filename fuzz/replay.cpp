// The fuzz targets without libFuzzer: feeds each file named, and each file
// of each folder named (in name order, dot files skipped), to
// LLVMFuzzerTestOneInput once. A target's own check aborts on a finding; a
// file or folder that cannot be read fails the run, so that a seed or a
// saved finding cannot silently drop out of the replay.
//   fuzz_X PATH...
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

static bool slurp(const std::string &path, std::vector<unsigned char> &out)
{
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return false;
	out.clear();
	unsigned char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		out.insert(out.end(), buf, buf + n);
	bool ok = !ferror(f);
	return fclose(f) == 0 && ok;
}

// Appends the files PATH stands for; false when it cannot be read.
static bool list(const std::string &path, std::vector<std::string> &files)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return false;
	if (!S_ISDIR(st.st_mode)) {
		files.push_back(path);
		return true;
	}
	DIR *d = opendir(path.c_str());
	if (!d)
		return false;
	std::vector<std::string> names;
	while (dirent *e = readdir(d))
		if (e->d_name[0] != '.')
			names.push_back(path + "/" + e->d_name);
	closedir(d);
	std::sort(names.begin(), names.end());
	files.insert(files.end(), names.begin(), names.end());
	return true;
}

int main(int argc, char **argv)
{
	if (LLVMFuzzerInitialize)
		LLVMFuzzerInitialize(&argc, &argv);
	if (argc < 2) {
		fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
		return 2;
	}
	std::vector<std::string> files;
	for (int i = 1; i < argc; i++)
		if (!list(argv[i], files)) {
			fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
			return 1;
		}
	std::vector<unsigned char> data;
	for (const std::string &f : files) {
		if (!slurp(f, data)) {
			fprintf(stderr, "%s: cannot read %s\n", argv[0], f.c_str());
			return 1;
		}
		// Named first, so that the input of a crash is the last line; on
		// standard error, as targets may close standard output.
		fprintf(stderr, "%s (%zu bytes)\n", f.c_str(), data.size());
		LLVMFuzzerTestOneInput(data.data(), data.size());
	}
	fprintf(stderr, "%zu inputs replayed\n", files.size());
	return files.empty() ? 1 : 0;
}
