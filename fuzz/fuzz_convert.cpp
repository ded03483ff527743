// libFuzzer target: one file through the real conversion path (dispatch,
// lookup, palette choice, sub-image walk, both writers), with its bitmaps
// written to a temporary folder that is emptied after every case and
// removed at exit. Files are capped at 8 MiB so that huge sizes end quickly
// in the writer's failure path instead of filling the disk.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "batch/batch.h"
#include "case.h"
#include "catalogue/lookup.h"
#include "common/qzt.h"
#include "samples.h"

static std::string work, src, bare;  // bare: a folder without the shared palettes

static void empty_dir(const std::string &dir)
{
	if (DIR *d = opendir(dir.c_str())) {
		while (dirent *e = readdir(d))
			if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
				unlink((dir + e->d_name).c_str());
		closedir(d);
	}
}

static void remove_work()
{
	for (const std::string &d : {src, bare, work + "out/"}) {
		empty_dir(d);
		rmdir(d.c_str());
	}
	rmdir(work.c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	char tmpl[] = "/tmp/qzt-fuzz-XXXXXX";
	if (!mkdtemp(tmpl))
		abort();
	work = std::string(tmpl) + "/";
	src = work + "src/";
	bare = work + "bare/";
	make_dir(src);
	make_dir(bare);
	make_dir(work + "out");
	atexit(remove_work);
	write_file(src + "K_KIHON.PL", make_palette(1));
	write_file(src + "Y_KIHON.PL", bytes(100, 0x42));  // short: replaces 100 bytes
	if (!freopen("/dev/null", "w", stdout))  // the progress and failure lines
		abort();
	struct rlimit rl = {8 << 20, 8 << 20};
	setrlimit(RLIMIT_FSIZE, &rl);
	alloc_buffers();
	output_dir = work + "out/";
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	// libFuzzer sets its own handler after start-up: a write past the cap
	// must fail with EFBIG, not end the process.
	static bool once = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
	(void)once;
	fuzz_case c;
	if (!parse_case(data, size, c))
		return 0;
	memset(catalogue_image, 0, catalogue_bytes);
	catalogue_variant = c.flags & 1 ? 2 : 1;
	size_t extra = c.tables.size() < 156 ? c.tables.size() : 156;
	size_t main_bytes = c.tables.size() - extra;
	if (main_bytes > main_entries * entry_bytes)
		main_bytes = main_entries * entry_bytes;
	if (extra)
		memcpy(catalogue_image + extra_offset, c.tables.data(), extra);
	if (main_bytes)
		memcpy(catalogue_image + (catalogue_variant == 2 ? main_offset_2 : main_offset_1),
		       c.tables.data() + extra, main_bytes);

	// The palette files a texture of this name may ask for; the shared
	// palettes stay as they are.
	const std::string &dir = c.flags & 4 ? bare : src;
	std::string up = upper(c.name);
	std::vector<std::string> own;
	if (c.flags & 2)
		own = {up.substr(0, up.find('.')) + ".PL", up.substr(0, up.find('_')) + "_A00.TEX"};
	bytes pal(c.contents.begin(), c.contents.begin() + (c.contents.size() < 512 ? c.contents.size() : 512));
	for (const std::string &n : own) {
		if (n == "K_KIHON.PL" || n == "Y_KIHON.PL")
			continue;
		try {
			write_file(dir + n, pal);
		} catch (const std::exception &) {  // a name too long for the file system
		}
	}

	reserve_pixels(c.contents.size());
	if (!c.contents.empty())
		memcpy(pixel_buffer, c.contents.data(), c.contents.size());
	try {
		convert_file(dir, c.name, c.contents.size());
	} catch (const fatal_exit &) {
	}
	empty_dir(output_dir);
	for (const std::string &n : own)
		if (n != "K_KIHON.PL" && n != "Y_KIHON.PL")
			unlink((dir + n).c_str());
	return 0;
}
