#include "run.h"

#include <cstdio>
#include <cstring>

#include "../game/kinds.h"
#include "work.h"
#include "../platform/platform.h"

#ifndef QZT_VERSION
#define QZT_VERSION "unknown"
#endif

unsigned char *input_buffer::reserve(size_t n)
{
	if (n > capacity) {
		// Replaced rather than grown: the old contents are not needed, and
		// copying them would cost as much as the read itself.
		bytes.reset();
		capacity = 0;
		bytes.reset(new unsigned char[n ? n : 1]);
		capacity = n;
	}
	return bytes.get();
}

run_context::~run_context() { fs_close(sys); }

// Flushes and closes standard output, as a program's last step: status 1,
// with a line on standard error, when its lines could not all be written
// (a full disk, a closed pipe); else status.
static int close_stdout(const char *name, bool failed, int status)
{
	if (failed || fflush(stdout) != 0 || ferror(stdout) || fclose(stdout) != 0) {
		line_log log;
		say(log, line::stdout_failed, {name});
		return 1;
	}
	return status;
}

int program_main(const char *name, int (*run)(int, char **), int argc, char **argv)
{
	int status;
	bool failed = false;
	try {
		std::vector<std::string> args = begin_process(argc, argv);
		std::vector<char *> ptrs;
		for (std::string &a : args)
			ptrs.push_back(&a[0]);
		ptrs.push_back(nullptr);
		status = run(int(args.size()), ptrs.data());
	} catch (const std::bad_alloc &) {
		line_log log;
		say(log, line::no_memory);
		failed = log.failed;
		status = 1;
	}
	return close_stdout(name, failed, status);
}

bool read_command_line(run_context &c, int argc, char **argv, std::vector<std::string> &inputs, int &status,
                       bool (*takes_work_folder)(run_context &c, std::vector<std::string> &inputs))
{
	status = 1;
	std::vector<std::string> args(argv + (argc > 1 ? 1 : argc), argv + argc);
	if (!parse_options(c.log, c.program, args, c.opts, inputs))
		return false;
	if (c.opts.help || c.opts.version) {
		if (c.opts.help)
			say(c, line::help, {program_help(c.program)});
		else
			say(c, line::version, {c.program.name, QZT_VERSION});
		status = 0;
		return false;
	}
	if (takes_work_folder && takes_work_folder(c, inputs))
		return true;
	if (inputs.empty()) {
		picked p = pick_input(c.program.name, picker_filter{picker_label, picker_extensions},
		                      line_with(line::prompt, {c.program.name}));
		if (p.how == picked::no_way)
			say(c, line::no_picker, {c.program.name, c.program.name, c.program.name});
		else if (p.how == picked::too_long)
			say(c, line::picked_too_long, {c.program.name});
		else if (p.how == picked::failed) {
			char hex[24];
			snprintf(hex, sizeof hex, "%lX", p.error);
			say(c, line::dialog_failed, {c.program.name, hex});
		}
		if (p.how != picked::file)
			return false;
		c.log.keep = p.in_window;
		inputs.push_back(p.path);
	}
	if (c.opts.output.empty()) {
		c.out.dir = program_dir(argc > 0 ? argv[0] : "");
	} else {
		if (!make_dirs(c.opts.output)) {
			say(c, line::file_create_error, {c.opts.output});
			return false;
		}
		c.out.dir = as_dir(c.opts.output);
	}
	return true;
}

void enter_run(run_context &c)
{
	c.entered = true;
	c.unmatched = false;
	c.sys = fs_open();
	c.out.sys = c.sys;
	c.out.chunk.resize(out_chunk);
	c.out.written.clear();
	c.cat.image.assign(catalogue_bytes, 0);
	c.cat.variant = 0;
	c.cat_path.clear();
	c.out_id = folder_identity(*c.sys, c.out.dir);
	memset(c.last_palette, 0, palette_bytes);
}

void tell_fatal(run_context &c, const fatal &f)
{
	if (f.id == line::no_catalogue) {
		say(c, line::file_open_error, {f.subject});
		say(c, line::no_catalogue, {c.program.name, f.detail});
	} else {
		say(c, f.id, {f.subject, f.detail});
	}
}

void leave_run(run_context &c)
{
	// A run ended early still records what it wrote, so that the next one
	// does not take those files for edits.
	if (c.work.rows) {
		try {
			close_work_folder(c);
		} catch (const fatal &f) {
			tell_fatal(c, f);
		} catch (const std::bad_alloc &) {
			say(c, line::no_memory);
		}
	}
	c.work = work_folder();
	fs_close(c.sys);
	c.sys = c.out.sys = nullptr;
	std::vector<unsigned char>().swap(c.out.chunk);
	c.out.written.clear();
	c.input = input_buffer();
	if (c.entered && c.log.keep)
		show_lines(c.program.name, c.log.kept);
	// A console window of the program's own closes when it ends: it names
	// the folder written to, since no command line did, and waits; so does
	// a run told to (--wait, as a command file that others start does).
	if (c.entered && (own_console() || (c.opts.wait && console_input()))) {
		say(c, line::output_folder, {c.out.dir.empty() ? current_folder() : c.out.dir});
		say(c, line::press_enter);
		wait_for_enter();
	}
	c.entered = c.log.keep = false;
	std::string().swap(c.log.kept);
}
