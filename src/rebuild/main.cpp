// bmp2qzt: puts edited bitmaps back into the game's .TEX and .BG files.
#include <new>

#include "../common/qzt.h"
#include "rebuild.h"

#ifdef _WIN32
// A pattern must reach the program as typed: no wildcard expansion by the
// C runtime.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char **argv)
{
	int status;
	try {
		status = run_rebuild(argc, argv);
	} catch (const std::bad_alloc &) {
		say("insufficient memory\n");
		status = 1;
	}
	return close_stdout(status);
}
