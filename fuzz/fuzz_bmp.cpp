// libFuzzer target for the BMP reader: any bytes through bmp_header, and
// through bmp_decode when the image is small enough to decode quickly
// (the size limits themselves are the unit tests' business); then what a
// decoded image must satisfy.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/bmp.h"

static void check(bool ok)
{
	if (!ok)
		abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	bmp_info info;
	result e = bmp_header(data, size, info);
	check(bool(e) == e.why.empty());
	if (!e)
		return 0;
	check(info.width >= 0 && info.height >= 0);
	bool indexed = info.bits <= 8;
	check(indexed ? info.table_size >= 1 && info.table_size <= (1 << info.bits) : info.table_size == 0);
	size_t pixels = size_t(info.width) * size_t(info.height);
	if (pixels > 1 << 22)
		return 0;

	bmp_image img;
	e = bmp_decode(data, size, img);
	if (!e) {
		// Past the headers only indexes and RLE streams can be wrong.
		check(e.code == fault::unreadable && indexed && !e.why.empty());
		check(img.index.empty() && img.rgb.empty());
		return 0;
	}
	const bmp_info &d = img.info;
	check(d.width == info.width && d.height == info.height && d.top_down == info.top_down && d.bits == info.bits &&
	      d.compression == info.compression && d.table_size == info.table_size);
	check(img.rgb.size() == pixels * 3);
	check(img.index.size() == (indexed ? pixels : 0));
	for (size_t i = 0; i < img.index.size(); i++) {
		check(img.index[i] < info.table_size);
		check(!memcmp(&img.rgb[3 * i], img.table[img.index[i]], 3));
	}
	return 0;
}
