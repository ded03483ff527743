// qzt2bmp: converts the game's .TEX and .BG graphics files into bitmaps.
#include "convert/convert.h"
#include "run/run.h"

#ifdef _WIN32
// A pattern must reach the program as typed: no wildcard expansion by the
// C runtime.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char **argv) { return program_main("qzt2bmp", run_batch, argc, argv); }
