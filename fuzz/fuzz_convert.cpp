// libFuzzer target: one file through the real conversion path (dispatch,
// lookup, palette choice, sub-image walk, both writers), with its bitmaps
// written to a temporary folder (see stage.h).
#include "stage.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	stage::init(8 << 20);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	fuzz_case c;
	if (!parse_case(data, size, c))
		return 0;
	std::vector<std::string> own;
	const std::string &dir = stage::begin(c, own);
	stage::convert(dir, c.name, c.contents, image_formats[0]);
	stage::end(dir, own);
	return 0;
}
