// Where a fuzz case runs: a source folder holding the shared palettes and
// one without them, and a folder for the output, all under one temporary
// folder that is removed at exit. Each case gets the catalogue tables and
// the palette files it asks for, and leaves nothing for the next.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "case.h"
#include "catalogue/lookup.h"
#include "common/qzt.h"
#include "platform/platform.h"
#include "samples.h"

namespace stage {

static std::string work, src, bare;  // bare: no shared palettes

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

// The folders; standard output to /dev/null (the progress and failure
// lines); files capped at cap bytes, so that huge sizes end quickly in the
// writer's failure path instead of filling the disk.
static void init(rlim_t cap)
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
	if (!freopen("/dev/null", "w", stdout))
		abort();
	struct rlimit rl = {cap, cap};
	setrlimit(RLIMIT_FSIZE, &rl);
	alloc_buffers();
	output_dir = work + "out/";
}

// Sets up case c: its catalogue, its own palette files (their names in
// own), its contents in pixel_buffer. Returns its source folder.
static const std::string &begin(const fuzz_case &c, std::vector<std::string> &own)
{
	// libFuzzer sets its own handler after start-up: a write past the cap
	// must fail with EFBIG, not end the process.
	static bool once = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
	(void)once;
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
	own.clear();
	if (c.flags & 2)
		for (std::string n : {up.substr(0, up.find('.')) + ".PL", up.substr(0, up.find('_')) + "_A00.TEX"})
			if (n != "K_KIHON.PL" && n != "Y_KIHON.PL")
				own.push_back(n);
	bytes pal(c.contents.begin(), c.contents.begin() + (c.contents.size() < 512 ? c.contents.size() : 512));
	for (const std::string &n : own) {
		try {
			write_file(dir + n, pal);
		} catch (const std::exception &) {  // a name too long for the file system
		}
	}
	reserve_pixels(c.contents.size());
	if (!c.contents.empty())
		memcpy(pixel_buffer, c.contents.data(), c.contents.size());
	return dir;
}

// Empties the output folder and removes the case's own files; the next case
// starts as a new run, with no folder handles or listings kept.
static void end(const std::string &dir, const std::vector<std::string> &own)
{
	empty_dir(output_dir);
	for (const std::string &n : own)
		unlink((dir + n).c_str());
	end_run();
}

}  // namespace stage
