// libFuzzer target for the PNG reader: any bytes through png_header, and
// through png_decode when the image is small enough to decode quickly, or
// the file small enough that the decoder may take memory only as its few
// bytes prove it, whatever size IHDR claims; then what the rows handed out
// must satisfy.
#include <cstdint>
#include <cstdlib>

#include "codec/png.h"

static void check(bool ok)
{
	if (!ok)
		abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	png_info info;
	result e = png_header(data, size, info);
	check(bool(e) == e.why.empty());
	if (!e)
		return 0;
	check(info.width >= 1 && info.width <= png_max_side && info.height >= 1 && info.height <= png_max_side);
	check(info.colour == 3 ? info.palette_size >= 1 && info.palette_size <= 256 : info.palette_size == 0);
	if ((uint64_t(info.width) * info.height > 1 << 22 || info.width > 1 << 16) && size > 4096)
		return 0;
	uint32_t rows = 0;
	bool indexes_ok = true;
	e = png_decode(data, size, info,
	               [&](const unsigned char *row) {
			       rows++;
			       for (uint32_t x = 0; info.colour == 3 && x < info.width; x++)
				       indexes_ok = indexes_ok && row[x] < info.palette_size;
		       });
	check(indexes_ok && rows <= info.height);
	check(e ? rows == info.height : !e.why.empty());
	return 0;
}
