// Finding and reading the bitmaps of the file being put back (bitmaps.h).
#include "bitmaps.h"

#include "../bitmap/bmp.h"
#include "../bitmap/sink.h"
#include "ledger.h"

namespace {

// The bitmap file being looked at; kept from one to the next, so that a run
// of thousands does not ask the system for memory thousands of times.
std::vector<unsigned char> file;

// Whether file, a bitmap of format f, decodes to exactly the pixels qzt2bmp
// writes for s from the original's bytes at data, and an indexed one to the
// same indexes with the same colour at every index they use. Each row is
// held against the original's whole: indexes as they are, colours expanded
// as the writer expands them.
bool same_pixels(const slot &s, const image_format &f, bool texture, const unsigned char *data)
{
	size_t w = size_t(s.w);
	std::string why;
	image_info info;
	if (f.header(file.data(), file.size(), info, why) != image_ok || info.width != s.w || info.height != s.h ||
	    info.indexed != texture)
		return false;
	static std::vector<unsigned char> want;
	want.resize(3 * w);
	bool same = true, used[256] = {};
	image_error e = f.rows(file.data(), file.size(), info, why, [&](size_t y, const unsigned char *px) {
		if (!same)
			return;
		size_t i = y * w, n = texture ? s.bytes : s.bytes / 2;  // pixels the file holds
		size_t have = i < n ? (n - i < w ? n - i : w) : 0;
		if (texture) {
			same = (!have || memcmp(px, data + i, have) == 0) && all_zero(px + have, w - have);
			for (size_t x = 0; x < w; x++)
				used[px[x]] = true;
			return;
		}
		const unsigned char *src = data + 2 * i;
		for (size_t x = 0; x < have; x++, src += 2)
			colour15_rgb(colour15(src), &want[3 * x]);
		memset(want.data() + 3 * have, 0, 3 * (w - have));
		same = memcmp(px, want.data(), 3 * w) == 0;
	});
	for (unsigned n = 0; n < 256 && same && texture; n++) {
		unsigned char rgb[3];
		colour15_rgb(colour15(palette_buffer + 2 * n), rgb);
		same = !used[n] || memcmp(info.table[n], rgb, 3) == 0;
	}
	return e == image_ok && same;
}

// Whether file holds the bitmap qzt2bmp writes for s in format f from the
// original's bytes: the writers themselves say, into a sink that compares;
// else, or for a format whose bytes vary with its compressor, its pixels do
// (an editor's re-save with other headers; inflating is far quicker than
// deflating anew).
bool untouched(const slot &s, const image_format &f, bool texture, original &orig)
{
	const unsigned char *data = orig.data() + s.at;
	uint64_t n = f.size(size_t(s.w), size_t(s.h), texture);
	if (!f.same_by_pixels && (!n || file.size() == n)) {
		image_width = s.w;
		image_height = s.h;
		sink k;
		sink_compare(k, file.data(), file.size());
		f.put(k, texture, data, s.bytes);
		if (sink_same(k))
			return true;
	}
	return same_pixels(s, f, texture, data);
}



// Reads the bitmap open in f, shown as shown, into file (f is closed). False
// after a line when it cannot be read or is far larger than any bitmap of
// w x h pixels.
bool read_candidate(FILE *f, const std::string &shown, int w, int h)
{
	size_t len = 0;
	bool ok = file_length(f, len);
	// No bitmap of these dimensions, of any kind, takes more than this: the
	// file is never read whole on the word of its length alone.
	uint64_t most = 8 * (uint64_t(w) + 8) * (uint64_t(h) + 1) + (1 << 20);
	if (ok && len > most) {
		fclose(f);
		say("bitmap read error![%s]: %s bytes, more than any %d x %d bitmap takes\n", shown.c_str(),
		    std::to_string(len).c_str(), w, h);
		return false;
	}
	if (ok) {
		try {
			file.resize(len);
		} catch (...) {
			fclose(f);
			throw;
		}
		ok = !len || fread(file.data(), 1, len, f) == len;
	}
	fclose(f);
	if (!ok)
		say("bitmap read error![%s]: cannot be read\n", shown.c_str());
	return ok;
}

// Decodes the edited bitmap in file into s.img. False after the line that
// says what is wrong with it.
bool decode_candidate(slot &s, const image_format &f, const std::string &path)
{
	// Another bitmap than the one written for this image, under a name
	// another original of the run writes too: which of them it stands for
	// cannot be told.
	std::string other;
	if (sharer(s.base, path, other)) {
		say("bitmap written twice![%s]: %s has a bitmap of this name too; convert and put back each alone\n",
		    s.shown.c_str(), other.c_str());
		return false;
	}
	std::string why;
	image_info info;
	image_error e = f.header(file.data(), file.size(), info, why);
	if (e == image_ok && (info.width != s.w || info.height != s.h)) {
		say("bitmap size error![%s]: %d x %d, expected %d x %d\n", s.shown.c_str(), info.width, info.height, s.w,
		    s.h);
		return false;
	}
	// Pixels that can still fail are checked now, so that one run names
	// all that is wrong.
	s.img = info;
	if (e == image_ok && !info.vouched)
		e = f.rows(file.data(), file.size(), s.img, why, [](size_t, const unsigned char *) {});
	if (e != image_ok) {
		say(e == image_unsupported ? "bitmap kind not read![%s]: %s\n" : "bitmap read error![%s]: %s\n",
		    s.shown.c_str(), why.c_str());
		return false;
	}
	s.format = &f;
	s.data.swap(file);
	return s.edited = true;
}

}  // namespace

void gather(slot &s)
{
	for (const image_format *f : image_formats) {
		for (derived_entry &e : open_variants(output_dir, s.base + f->ext)) {
			s.found.push_back(std::move(e));
			s.found_as.push_back(f);
		}
	}
}

bool read_bitmaps(slot &s, bool texture, original &orig, const std::string &path)
{
	bool ok = true;
	for (size_t k = 0; k < s.found.size(); k++) {
		derived_entry &e = s.found[k];
		const image_format &format = *s.found_as[k];
		FILE *f = e.f;
		e.f = nullptr;
		if (!f) {
			say("bitmap read error![%s]: cannot be opened\n", e.shown.c_str());
			ok = false;
		} else if (!read_candidate(f, e.shown, s.w, s.h)) {
			ok = false;
		} else if (untouched(s, format, texture, orig)) {
		} else if (!s.shown.empty()) {
			say("bitmap edited twice![%s]: %s is edited too; keep one of them\n", e.shown.c_str(),
			    s.shown.c_str());
			ok = false;
		} else {
			s.shown = e.shown;
			ok = decode_candidate(s, format, path) && ok;
		}
	}
	return ok;
}
