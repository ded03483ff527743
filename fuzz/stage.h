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
#include "convert/convert.h"
#include "convert/palettes.h"
#include "game/catalogue.h"
#include "game/naming.h"
#include "platform/platform.h"
#include "run/run.h"
#include "samples.h"

namespace stage {

static std::string work, src, bare;  // bare: no shared palettes
static run_context *run;              // one run for every case: a fuzzer's own state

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
	run = new run_context(qzt2bmp_program);
	enter_run(*run);
	run->out.dir = work + "out/";
}

// Sets up case c: its catalogue and its own palette files (their names in
// own). Returns its source folder.
static const std::string &begin(const fuzz_case &c, std::vector<std::string> &own)
{
	// libFuzzer sets its own handler after start-up: a write past the cap
	// must fail with EFBIG, not end the process.
	static bool once = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
	(void)once;
	catalogue &cat = run->cat;
	cat.image.assign(catalogue_bytes, 0);
	cat.variant = c.flags & 1 ? 2 : 1;
	size_t extra = c.tables.size() < 156 ? c.tables.size() : 156;
	size_t main_bytes = c.tables.size() - extra;
	if (main_bytes > main_entries * entry_bytes)
		main_bytes = main_entries * entry_bytes;
	if (extra)
		memcpy(cat.image.data() + extra_offset, c.tables.data(), extra);
	if (main_bytes)
		memcpy(cat.image.data() + (cat.variant == 2 ? main_offset_2 : main_offset_1), c.tables.data() + extra,
		       main_bytes);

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
	return dir;
}

// Converts the file called name of these contents in dir, as qzt2bmp does,
// in format f: false when the run would have ended there.
static bool convert(const std::string &dir, const std::string &name, const bytes &contents, const image_format &f)
{
	run_context &c = *run;
	std::string up = upper(name);
	const file_kind *kind = kind_of(up);
	if (!kind)
		return true;
	c.opts.format = size_t(&f - image_formats);
	memset(c.last_palette, 0, palette_bytes);  // as a run of its own
	palette_files pf;
	unsigned char *data = c.input.reserve(contents.size());
	if (!contents.empty())
		memcpy(data, contents.data(), contents.size());
	file_source from;
	from.path = dir + name, from.dir = dir, from.disk_name = name;
	try {
		convert_file(c, pf, from, up, *kind, data, contents.size());
	} catch (const fatal &) {
		return false;
	}
	return true;
}

// Empties the output folder and removes the case's own files; the next case
// starts with no folder handles or listings kept.
static void end(const std::string &dir, const std::vector<std::string> &own)
{
	empty_dir(run->out.dir);
	for (const std::string &n : own)
		unlink((dir + n).c_str());
	fs_close(run->sys);
	run->sys = run->out.sys = fs_open();
	run->out.written.clear();
}

}  // namespace stage
