// A program's run, as both programs drive it: the command line read
// against the program's options, the run entered once it will convert,
// every fatal failure and every allocation that fails turned into its line
// and status 1, and everything the run holds freed at its end.
#pragma once

#include <new>
#include <string>
#include <vector>

#include "../core/error.h"
#include "context.h"

// A program's main: run's status, or 1 after "insufficient memory" should
// memory run out outside a run; standard output closed and checked last.
int program_main(const char *name, int (*run)(int, char **), int argc, char **argv);

// Reads the command line against the program's options: the inputs to
// walk, from the arguments or the picker, and where files go (the folder
// -o names, made when missing, else the program's). False when the run
// ends here, with the status to end with (after a help or version line,
// an option refused, a folder that could not be made, a cancelled picker).
// takes_work_folder, when given, may take the inputs and the folder from
// a work folder's record instead, once the options are read: true when it
// did.
bool read_command_line(run_context &c, int argc, char **argv, std::vector<std::string> &inputs, int &status,
                       bool (*takes_work_folder)(run_context &c, std::vector<std::string> &inputs) = nullptr);

// Sets the run up to convert: the system's handles, the buffers.
void enter_run(run_context &c);

// Says the line of a fatal failure.
void tell_fatal(run_context &c, const fatal &f);

// Runs body, which returns the run's status, turning a fatal failure into
// its line and status 1, and an allocation failure anywhere into
// "insufficient memory" and status 1; the run's lines are shown at the
// end where they would otherwise be lost.
void leave_run(run_context &c);
template <typename F>
int guarded_run(run_context &c, F body)
{
	int status = 1;
	try {
		status = body();
	} catch (const fatal &f) {
		tell_fatal(c, f);
		status = 1;
	} catch (const std::bad_alloc &) {
		say(c, line::no_memory);
		status = 1;
	}
	leave_run(c);
	return status;
}
