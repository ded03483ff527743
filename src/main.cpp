// qzt2bmp: converts the game's .TEX and .BG graphics files into bitmaps.
#include "batch/batch.h"

#ifdef _WIN32
// A pattern must reach the program as typed: no wildcard expansion by the
// C runtime.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char **argv) { return program_main(run_batch, argc, argv); }
