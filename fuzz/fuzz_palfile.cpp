// libFuzzer target for the palette file readers: any bytes through each,
// then what a reading must satisfy. The reason goes into a line the user
// reads, so it must be short plain text whatever the input.
#include <cstdlib>
#include <cstring>

#include "codec/palfile.h"

static void check(bool ok)
{
	if (!ok)
		abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	static const unsigned char zero[3] = {};
	for (const pal_kind &k : pal_kinds) {
		pal_colours c;
		result r = k.read(data, size, c);
		bool ok = bool(r);
		const std::string &why = r.why;
		check(ok == why.empty());
		check(c.count >= 0 && c.count <= (ok ? 256 : 0));
		for (int n = c.count; n < 256; n++)
			check(!memcmp(c.rgb[n], zero, 3));
		check(why.size() < 80);
		for (char ch : why)
			check(ch >= 0x20 && ch < 0x7F);
		if (!strcmp(k.option, "act"))
			check(ok == (size == 768 || (size == 772 && (data[768] << 8 | data[769]) <= 256)));
	}
	return 0;
}
