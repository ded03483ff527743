// bmp2qzt: puts edited bitmaps back into the game's .TEX and .BG files.
#include "rebuild/rebuild.h"
#include "run/run.h"

#ifdef _WIN32
// A pattern must reach the program as typed: no wildcard expansion by the
// C runtime.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char **argv) { return program_main("bmp2qzt", run_rebuild, argc, argv); }
