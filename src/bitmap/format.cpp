// The rows of the table of image formats: each format's writers and reader
// behind one set of calls.
#include "format.h"

#include <cstring>

#include "../common/qzt.h"
#include "bmp.h"
#include "bmp_read.h"
#include "png.h"
#include "sink.h"

// --- BMP

static bool bmp_fits(const std::string &base, size_t w, size_t h, bool indexed)
{
	if (!indexed)
		return direct_bmp_fits(base, w, h);
	if (indexed_bmp_size(w, h) <= UINT32_MAX)  // never for sizes from 16-bit fields
		return true;
	say("bitmap too large![%s]\n", (output_dir + base + ".BMP").c_str());
	return false;
}

static void bmp_put(sink &s, bool indexed, const unsigned char *data, size_t len)
{
	if (indexed)
		put_indexed_bmp(s, data, len);
	else
		put_direct_bmp(s, data, len);
}

static uint64_t bmp_size(size_t w, size_t h, bool indexed)
{
	return indexed ? indexed_bmp_size(w, h) : direct_bmp_size(w, h);
}

static image_error bmp_error_of(bmp_error e)
{
	// Every failure other than bmp_unsupported counts as unreadable.
	return e == bmp_ok ? image_ok : e == bmp_unsupported ? image_unsupported : image_unreadable;
}

static void bmp_info_of(const bmp_info &b, image_info &info)
{
	info.width = b.width;
	info.height = b.height;
	info.indexed = b.bits <= 8;
	info.table_size = info.indexed ? b.table_size : 0;
	// An indexed stream can still fail (an index past the table, broken
	// RLE); direct colours cannot, once their header is read.
	info.vouched = !info.indexed;
}

// On failure info keeps what it held; only a header that read well is copied over.
static image_error bmp_head(const unsigned char *p, size_t n, image_info &info, std::string &why)
{
	bmp_info b;
	bmp_error e = bmp_header(p, n, b, why);
	if (e == bmp_ok)
		bmp_info_of(b, info);
	return bmp_error_of(e);
}

static image_error bmp_read_rows(const unsigned char *p, size_t n, image_info &info, std::string &why,
                                 const image_row &row)
{
	bmp_image img;
	bool told = false;
	bmp_error e = bmp_rows(p, n, img, why, [&](size_t y, const unsigned char *px) {
		// The header is known only once bmp_rows is under way, so info is filled at the first row,
		// before row sees any pixels; later rows skip the copy.
		if (!told) {
			bmp_info_of(img.info, info);
			memcpy(info.table, img.table, sizeof info.table);
			told = true;
		}
		row(y, px);
	});
	// A bitmap that decodes without handing on a row never enters the callback, so info is filled
	// here instead.
	if (e == bmp_ok && !told) {
		bmp_info_of(img.info, info);
		memcpy(info.table, img.table, sizeof info.table);
	}
	return bmp_error_of(e);
}

// The initialisers are positional and must keep the order of the fields in image_format.
const image_format bmp_format = {".BMP", bmp_fits, bmp_put, bmp_size, bmp_head, bmp_read_rows, false};

// --- PNG

static bool png_fits_image(const std::string &base, size_t w, size_t h, bool)
{
	std::string name = base + ".PNG";
	// png_fits checks only the upper limit, so an empty side has to be refused here, before
	// anything is opened.
	if (!w || !h) {
		say("bitmap too small![%s]: %s x %s pixels; a PNG holds at least one\n", (output_dir + name).c_str(),
		    std::to_string(w).c_str(), std::to_string(h).c_str());
		return false;
	}
	return png_fits(name, w, h);
}

static void png_put(sink &s, bool indexed, const unsigned char *data, size_t len)
{
	if (indexed)
		put_indexed_png(s, data, len);
	else
		put_direct_png(s, data, len);
}

// The length depends on how well the pixels compress, so it is reported as unknown.
static uint64_t png_size(size_t, size_t, bool) { return 0; }

static image_error png_error_of(png_error e)
{
	return e == png_ok ? image_ok : e == png_unsupported ? image_unsupported : image_unreadable;
}

static void png_info_of(const png_info &pi, image_info &info)
{
	// Clamped before the cast, as a value above INT32_MAX does not fit an int: 0x80000000 gives
	// 2147483647, not a negative width.
	info.width = int(pi.width > INT32_MAX ? INT32_MAX : pi.width);
	info.height = int(pi.height > INT32_MAX ? INT32_MAX : pi.height);
	info.indexed = pi.colour == 3;
	info.table_size = info.indexed ? pi.palette_size : 0;
	memcpy(info.table, pi.palette, sizeof info.table);
	info.vouched = false;  // a CRC or the zlib stream may fail further on
}

static image_error png_head(const unsigned char *p, size_t n, image_info &info, std::string &why)
{
	png_info pi;
	png_error e = png_header(p, n, pi, why);
	if (e == png_ok)
		png_info_of(pi, info);
	return png_error_of(e);
}

// The header is parsed here again, so no earlier call to png_head is needed; png_decode takes its
// results from pi.
static image_error png_read_rows(const unsigned char *p, size_t n, image_info &info, std::string &why,
                                 const image_row &row)
{
	png_info pi;
	png_error e = png_header(p, n, pi, why);
	if (e != png_ok)
		return png_error_of(e);
	// Filled before decoding starts, so that row can already rely on info. It stays filled if the
	// decoding then fails.
	png_info_of(pi, info);
	size_t y = 0;
	// png_decode passes rows top first without a number; counting the calls supplies y, from 0.
	return png_error_of(png_decode(p, n, pi, [&](const unsigned char *px) { row(y++, px); }, why));
}

const image_format png_format = {".PNG", png_fits_image, png_put, png_size, png_head, png_read_rows, true};

// Points at the two rows above, so an entry's address can be compared with output_format.
const image_format *const image_formats[2] = {&bmp_format, &png_format};
const image_format *output_format = &bmp_format;

void write_image(const image_format &f, const std::string &base, bool indexed, const unsigned char *data, size_t len)
{
	// A negative side becomes 0; cast directly, -1 would turn into the largest size_t.
	size_t w = image_width > 0 ? size_t(image_width) : 0;
	size_t h = image_height > 0 ? size_t(image_height) : 0;
	// fits prints its own line on refusal. Asking before sink_open means that no temporary file is
	// made and an older bitmap stays.
	if (!f.fits(base, w, h, indexed))
		return;
	sink s;
	// Each writer's own wording, as the BMP writers have always had it.
	sink_open(s, base + f.ext, indexed ? "file create errror.[%s]\n" : "file create error![%s]\n");
	// If put throws, sink_close is skipped and the destructor of s removes the temporary file.
	f.put(s, indexed, data, len);
	sink_close(s, "bitmap written twice![%s]\n");
}
