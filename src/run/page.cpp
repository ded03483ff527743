// The page, index.html in the work folder: one HTML5 file, UTF-8, that
// holds everything it shows (its style and its few lines of script are in
// it; nothing is fetched from anywhere), opened from the disk with no
// server. It is made from the record alone (run/record.cpp), written anew
// after every run into the folder:
//
//   <header>        the folder, the counts, the filter box (shown by the
//                   script; the page is whole without it), the key
//   <section id=images>
//     <section class=folder>       one for each folder of the work folder,
//                   with the folder its first original lies in
//       <section class=o id=oN>  one for each original, in the record's
//                   order: its name (its full path as its title when it
//                   lies elsewhere than its folder's first), its palette
//                   linked to #pN and, for a palette of its own, how many
//                   entries are free and the lowest
//         <figure class="edited kept missing">  one for each bitmap:
//                   its thumbnail (the file itself, by a relative link,
//                   drawn with its pixels sharp), its name linked to it,
//                   image number, offset and width x height; the marks
//                   also as words
//   <section id=palettes>
//     <section class=palette id=pN>  one for each palette of distinct
//                   bytes: where it lies, the 256 swatches (16 x 16, each
//                   an <i> with its colour as background and its index,
//                   #RRGGBB and 16-bit value as title), its palette files,
//                   and the originals that use it, linked
//
// A swatch is of class "free" when no image uses it: for a texture's own
// palette, by the rule bmp2qzt puts new colours back by (game/entries.h,
// as the record's original row holds it), for a palette from elsewhere,
// when no image of the record uses it; of class "absent" past the entries
// its file holds. A bitmap is "edited" when the record's last look found
// other bytes than it says were written, "kept" when this run kept that
// edit, "missing" when there was nothing in its place. Every name is text:
// escaped for HTML (html_text) and, in links, percent-encoded (link_of).
#include "page.h"

#include <bitset>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "../core/error.h"
#include "../game/colour.h"
#include "../game/entries.h"
#include "../platform/platform.h"
#include "record.h"

const char page_name[] = "index.html";

std::string html_text(const std::string &s)
{
	std::string out;
	const unsigned char *p = (const unsigned char *)s.data();
	for (size_t i = 0, n = s.size(); i < n;) {
		size_t len = utf8_length(p + i, n - i);
		unsigned char c = p[i];
		if (!len || (c < 0x20 && c != '\t') || c == 0x7F) {
			out += "\xEF\xBF\xBD";
			i++;
			continue;
		}
		switch (c) {
		case '&': out += "&amp;"; break;
		case '<': out += "&lt;"; break;
		case '>': out += "&gt;"; break;
		case '"': out += "&quot;"; break;
		case '\'': out += "&#39;"; break;
		default: out.append(s, i, len);
		}
		i += len;
	}
	return out;
}

std::string link_of(const std::string &path)
{
	static const char hex[] = "0123456789ABCDEF";
	std::string out;
	for (unsigned char c : path) {
		bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
		             c == '.' || c == '_' || c == '~' || c == '/';
		if (plain) {
			out += char(c);
		} else {
			out += '%';
			out += hex[c >> 4];
			out += hex[c & 15];
		}
	}
	// A part such as "C:" would read as a scheme: a relative path stays one.
	return out.find(':') == std::string::npos ? out : "./" + out;
}

namespace {

const uint32_t none32 = uint32_t(-1);

// A set of the 256 palette entries.
typedef std::bitset<256> entry_set;

entry_set entry_set_of(const bool used[256])
{
	entry_set s;
	for (unsigned n = 0; n < 256; n++)
		s[n] = used[n];
	return s;
}

// The page holds of the record's rows little more than where they lie in
// it (a run of 100,000 images would otherwise spend most of its memory on
// their texts), and reads them again as it writes. It reads the record
// twice before: the first time for the originals, in the order their first
// bitmaps come, with how many images each has; the second to put each
// image's place in its original's range, and to take each original to its
// palette at its first bitmap, which come in the originals' order again.
//
// An original of the record as the page shows it (its key apart): its
// bitmaps a range of the page's images in the record's order, its texts
// those of the first's row, its palette that of the first digest its
// bitmaps name. The entries it uses are its bitmaps' pixels', or for its
// own palette those the put-back rule counts when its row says: only its
// palette holds them.
struct page_original {
	uint32_t digest : 31;  // the page's digests; no_digest: none
	uint32_t own : 1;      // its first bitmap's palette is its own
	uint32_t images = 0;   // how many images, then where its range ends
	uint32_t next_in_folder = none32;
	page_original() : digest(no_digest), own(0) {}
	static constexpr uint32_t no_digest = (uint32_t(1) << 31) - 1;
};

// A palette's digest the record names or holds: where the colours row of
// its bytes lies (0, the record's first line, for none), the entries its
// file holds, and its palette block once an original takes it.
struct page_digest {
	uint64_t colours = 0, held = 0;
	uint32_t block = none32;
};

// A palette of distinct bytes, with every source it came from.
struct page_palette {
	uint32_t digest = 0;  // the page's digests: its bytes
	std::vector<uint32_t> sources;  // by an original that names each
	std::vector<uint32_t> users, files;  // originals, and palette files
	entry_set used;
	bool shared = false;  // some user takes it from another file
};

// A palette file of the record: its row, and its palette's digest.
struct page_palette_file {
	uint64_t row;
	uint32_t digest;
};

struct page_folder {
	std::string name;
	uint32_t first = none32, last = none32;  // its originals
};

// The originals by their keys: an open table (core/keys.h) of slots of 4
// bytes, each 1 + an original (whose key keys holds) or 0.
struct original_index {
	std::vector<uint32_t> slots;
	size_t count = 0;

	uint32_t find(const std::deque<uint64_t> &keys, uint64_t key) const
	{
		if (slots.empty())
			return none32;
		uint32_t s = slots[open_slot(slots, key, key_at{keys})];
		return s ? s - 1 : none32;
	}
	// Adds original k, whose key it does not hold yet.
	void add(const std::deque<uint64_t> &keys, uint32_t k)
	{
		open_make_room(slots, count, key_at{keys});
		slots[open_slot(slots, keys[k], key_at{keys})] = k + 1;
		count++;
	}

	struct key_at {
		const std::deque<uint64_t> &keys;
		uint64_t operator()(uint32_t s) const { return s ? keys[s - 1] : 0; }
	};
};

struct page_data {
	record_rows *rows = nullptr;
	std::vector<uint64_t> images;        // each one's row, by original
	size_t image_count = 0;
	std::deque<page_original> originals;
	std::deque<uint64_t> original_keys;  // of its folder, a tab and its full path
	std::vector<page_folder> folders;
	std::deque<page_digest> digests;
	std::vector<page_palette> palettes;
	std::vector<page_palette_file> palette_files;
	original_index original_at;
	key_table digest_at;     // key of digest -> digests
	key_set sources;         // key of palette, tab, source
	std::unordered_map<std::string, uint32_t> folder_at;
	// An original's entries in use, by key of its full path: 1 + the index
	// of its set, 0 for a row whose entries cannot be read.
	key_table own_masks;
	std::deque<entry_set> masks;
	size_t edited = 0, kept = 0, missing = 0;
};

// A record's row failed to read again: the page is not written.
struct page_reread_failed {
	std::string why;
};

record_row row_of(const page_data &d, uint64_t at)
{
	record_row r;
	std::string why;
	if (!d.rows->row_at(at, r, why))
		throw page_reread_failed{why};
	return r;
}

// Where original k's images start among the page's: where the one
// before's end.
uint32_t images_of(const page_data &d, uint32_t k) { return k ? d.originals[k - 1].images : 0; }

record_row first_row_of(const page_data &d, uint32_t k) { return row_of(d, d.images[images_of(d, k)]); }

std::string folder_of(const std::string &file)
{
	size_t cut = file.rfind('/');
	return cut == std::string::npos ? "" : file.substr(0, cut + 1);
}

std::string name_of(const std::string &path)
{
	size_t cut = path.find_last_of("/\\");
	return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool bytes_from_hex(const std::string &s, unsigned char *out, size_t n)
{
	auto digit = [](char c) {
		return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
	};
	if (s.size() != 2 * n)
		return false;
	for (size_t i = 0; i < n; i++) {
		int a = digit(s[2 * i]), b = digit(s[2 * i + 1]);
		if (a < 0 || b < 0)
			return false;
		out[i] = (unsigned char)(a << 4 | b);
	}
	return true;
}

uint64_t original_key(const record_row &r) { return key_table::key_of(folder_of(r.file) + "\t" + r.resolved); }

// The original of bitmap row r, made when first met.
uint32_t original_of(page_data &d, const record_row &r)
{
	uint64_t key = original_key(r);
	uint32_t at = d.original_at.find(d.original_keys, key);
	if (at != none32)
		return at;
	std::string folder = folder_of(r.file);
	auto f = d.folder_at.emplace(folder, uint32_t(d.folders.size()));
	if (f.second) {
		d.folders.emplace_back();
		d.folders.back().name = folder;
	}
	uint32_t k = uint32_t(d.originals.size());
	page_folder &in = d.folders[f.first->second];
	if (in.last == none32)
		in.first = k;
	else
		d.originals[in.last].next_in_folder = k;
	in.last = k;
	d.originals.emplace_back();
	d.originals.back().own = r.palette == "own";
	d.original_keys.push_back(key);
	d.original_at.add(d.original_keys, k);
	return k;
}

// The digest of a palette by its text, made when first met.
uint32_t digest_of(page_data &d, const std::string &text)
{
	uint64_t key = key_table::key_of(text), at;
	if (!d.digest_at.find(key, at)) {
		at = d.digests.size();
		d.digest_at.put(key, at);
		d.digests.emplace_back();
	}
	return uint32_t(at);
}

void add_image(page_data &d, const record_row &r, const key_table &kept)
{
	page_original &o = d.originals[original_of(d, r)];
	o.images++;
	d.image_count++;
	if (o.digest == page_original::no_digest && !r.colours.empty())
		o.digest = digest_of(d, r.colours);
	d.edited += r.seen.compare(0, 6, "edited") == 0;
	d.missing += r.seen == "missing";
	d.kept += kept.has(r.file);
}

// A later row of the digest stands for it.
void add_colours(page_data &d, const record_row &r, uint64_t row)
{
	page_digest &g = d.digests[digest_of(d, digest_text(r.digest))];
	g.colours = row;
	g.held = r.length / 2;
}

void add_own_mask(page_data &d, const record_row &r)
{
	uint64_t key = key_table::key_of(r.resolved), at = 0;
	bool rule[256];
	if (!entries_from_text(r.entries, rule)) {
		d.own_masks.put(key, 0);
		return;
	}
	if (!d.own_masks.find(key, at) || !at) {
		d.masks.emplace_back();
		at = d.masks.size();
		d.own_masks.put(key, at);
	}
	d.masks[at - 1] = entry_set_of(rule);
}

// The put-back rule's set of an original of its own palette, by its full
// path: 1 + its index in masks; 0 for none.
uint64_t mask_of(const page_data &d, const page_original &o, const std::string &resolved)
{
	uint64_t mask = 0;
	if (o.own)
		d.own_masks.find(resolved, mask);
	return mask;
}

// The palette block of a digest, made when first taken from its colours
// row; none32 when the record holds no such row.
uint32_t palette_of(page_data &d, uint32_t digest)
{
	page_digest &g = d.digests[digest];
	if (g.block == none32 && g.colours) {
		g.block = uint32_t(d.palettes.size());
		d.palettes.emplace_back();
		d.palettes.back().digest = digest;
	}
	return g.block;
}

// Original k to its palette, r its first bitmap's row, in the originals'
// order: with the entries it takes for its own by the put-back rule, as
// its row says.
void take_palette(page_data &d, uint32_t k, const record_row &r)
{
	const page_original &o = d.originals[k];
	uint32_t b = o.digest == page_original::no_digest ? none32 : palette_of(d, o.digest);
	if (b == none32)
		return;
	page_palette &p = d.palettes[b];
	p.users.push_back(k);
	p.shared = p.shared || !o.own;
	uint64_t source = key_table::key_of(o.own ? r.resolved : r.palette);
	if (d.sources.add(key_table::key_of(std::to_string(b) + "\t" + std::to_string(source))))
		p.sources.push_back(k);
	if (uint64_t mask = mask_of(d, o, r.resolved))
		p.used |= d.masks[mask - 1];
}

// The second reading: each image's place in its original's range, each
// original to its palette, and the entries the bitmaps of each original
// without a rule's set use, to its palette's.
bool gather(out_folder &out, page_data &d, std::string &why)
{
	uint32_t begin = 0;
	for (page_original &o : d.originals) {
		uint32_t n = o.images;
		o.images = begin;
		begin += n;
	}
	d.images.assign(d.image_count, 0);
	size_t placed = 0;
	uint32_t taken = 0;
	bool read = each_record_row_at(*out.sys, out.dir, [&](const record_row &r, uint64_t row) {
		bool used[256];
		if (r.kind != row_kind::bitmap)
			return;
		uint32_t k = d.original_at.find(d.original_keys, original_key(r));
		// A record changed since, found below: so is a row that would
		// take a place another original's row took (its range outgrown).
		if (k == none32 || d.originals[k].images >= d.images.size() || d.images[d.originals[k].images])
			return;
		page_original &o = d.originals[k];
		d.images[o.images++] = row;
		placed++;
		if (k == taken)
			take_palette(d, taken++, r);
		uint32_t b = o.digest == page_original::no_digest ? none32 : d.digests[o.digest].block;
		if (b != none32 && !mask_of(d, o, r.resolved) && entries_from_text(r.entries, used))
			d.palettes[b].used |= entry_set_of(used);
	}, why);
	if (!read)
		return false;
	if (placed != d.images.size() || taken != d.originals.size()) {
		why = "it changed as it was read";
		return false;
	}
	for (size_t k = 0; k < d.palette_files.size(); k++) {
		uint32_t b = d.digests[d.palette_files[k].digest].block;
		if (b != none32)
			d.palettes[b].files.push_back(uint32_t(k));
	}
	return true;
}

bool read_page_data(out_folder &out, page_data &d, const key_table &kept, std::string &why)
{
	return each_record_row_at(*out.sys, out.dir, [&](const record_row &r, uint64_t row) {
		switch (r.kind) {
		case row_kind::original:
			if (!r.entries.empty())
				add_own_mask(d, r);
			break;
		case row_kind::colours: add_colours(d, r, row); break;
		case row_kind::bitmap: add_image(d, r, kept); break;
		case row_kind::palette:
			d.palette_files.push_back({row, digest_of(d, r.colours)});
			break;
		default: break;
		}
	}, why);
}

// The page's text, handed to the sink a buffer at a time.
struct page_out {
	sink &s;
	std::string buf;
	explicit page_out(sink &s_) : s(s_) {}
	page_out &operator<<(const std::string &t)
	{
		buf += t;
		if (buf.size() >= 1 << 16)
			flush();
		return *this;
	}
	page_out &operator<<(size_t n) { return *this << std::to_string(n); }
	void flush()
	{
		sink_bytes(s, (const unsigned char *)buf.data(), buf.size());
		buf.clear();
	}
};

const char style[] =
	"body{font:13px/1.3 system-ui,sans-serif;margin:0;background:#f4f4f4;color:#111}"
	"header{position:sticky;top:0;background:#fff;border-bottom:1px solid #ccc;padding:4px 10px;z-index:2}"
	"header p{margin:2px 0}h1{font-size:16px;margin:0}h2{font-size:15px;margin:12px 10px 4px}"
	"h3{font-size:14px;margin:10px 0 4px}h4{font-size:13px;margin:0}"
	".folder,.palette{margin:0 10px}.originals{display:flex;flex-wrap:wrap;gap:8px;align-items:flex-start}"
	".o{background:#fff;border:1px solid #ccc;padding:4px 6px;max-width:100%}"
	".o p,.palette p{margin:1px 0 3px;color:#444;font-size:12px}"
	".images{display:flex;flex-wrap:wrap;gap:6px;align-items:flex-start}"
	"figure{margin:0;padding:2px;border:2px solid transparent;max-width:140px}"
	"figure img{display:block;image-rendering:pixelated;"
	"background:repeating-conic-gradient(#ccc 0 25%,#fff 0 50%) 0 0/16px 16px}"
	"figcaption{font-size:11px;word-break:break-all}"
	".edited{border-color:#e80}.kept{border-color:#c00}.missing{opacity:.5}"
	".mark{font-weight:bold;color:#b40}"
	".palette{background:#fff;border:1px solid #ccc;padding:4px 6px;margin-bottom:8px}"
	".swatches{display:grid;grid-template-columns:repeat(16,20px);grid-auto-rows:20px;gap:2px;margin:4px 0}"
	".swatches i{position:relative;display:block}"
	".swatches i.free::after{content:'';position:absolute;left:0;top:0;width:5px;height:5px;"
	"background:#000;border:1px solid #fff}"
	".swatches i.absent{background:repeating-linear-gradient(45deg,#fff 0 3px,#bbb 3px 6px)}"
	".users{font-size:12px}.users a{margin-right:6px}"
	"#filter{font:inherit;width:16em}.key i{display:inline-block;width:14px;height:14px;"
	"vertical-align:middle;background:#888;position:relative;border:2px solid transparent}"
	".key i.edited{border-color:#e80}.key i.kept{border-color:#c00}";

// Narrows the images to those whose bitmap or original holds the text.
const char script[] =
	"(function(){var f=document.getElementById('filter');f.hidden=false;"
	"var os=document.querySelectorAll('.o');"
	"f.addEventListener('input',function(){var q=f.value.toLowerCase();"
	"for(var i=0;i<os.length;i++){var o=os[i],on=o.querySelector('h4').textContent.toLowerCase().indexOf(q)>=0,"
	"any=false,fs=o.querySelectorAll('figure');for(var j=0;j<fs.length;j++){"
	"var hit=on||fs[j].querySelector('a').textContent.toLowerCase().indexOf(q)>=0;fs[j].hidden=!hit;"
	"any=any||hit}o.hidden=!any}});})();";

std::string hex2(unsigned v)
{
	static const char hex[] = "0123456789ABCDEF";
	return std::string{hex[v >> 4 & 15], hex[v & 15]};
}

// Up to a few entries, and how many more.
std::string some_entries(const std::vector<unsigned> &list)
{
	std::string s;
	for (size_t k = 0; k < list.size() && k < 4; k++)
		s += (k ? ", " : "") + std::to_string(list[k]);
	return list.size() > 4 ? s + "…" : s;
}

std::string palette_label(const page_data &d, const page_palette &p)
{
	std::string s;
	for (size_t k = 0; k < p.sources.size() && k < 3; k++) {
		const page_original &o = d.originals[p.sources[k]];
		record_row r = first_row_of(d, p.sources[k]);
		s += (k ? ", " : "") + name_of(o.own ? r.resolved : r.palette);
	}
	if (p.sources.size() > 3)
		s += " and " + std::to_string(p.sources.size() - 3) + " more";
	return s;
}

void write_image(page_out &o, const page_data &d, size_t k, const key_table &kept)
{
	const record_row r = row_of(d, d.images[k]);
	size_t w = size_t(atol(r.width.c_str())), h = size_t(atol(r.height.c_str()));
	// Small images drawn larger by a whole factor, large ones smaller: a
	// thumbnail of at most 128 x 128.
	size_t big = w > h ? w : h, tw = w, th = h;
	if (big && big <= 64)
		tw = w * (128 / big), th = h * (128 / big);
	else if (big > 128)
		tw = (w * 128 + big - 1) / big, th = (h * 128 + big - 1) / big;
	bool edited = r.seen.compare(0, 6, "edited") == 0, missing = r.seen == "missing", kept_now = kept.has(r.file);
	std::string cls = std::string(edited ? " edited" : "") + (kept_now ? " kept" : "") + (missing ? " missing" : "");
	std::string link = link_of(r.file), name = html_text(name_of(r.file));
	o << "<figure" << (cls.empty() ? "" : " class=\"" + cls.substr(1) + "\"") << "><img src=\"" << link
	  << "\" width=" << (tw ? tw : 1) << " height=" << (th ? th : 1) << " loading=lazy alt=\"\"><figcaption><a href=\""
	  << link << "\">" << name << "</a>";
	if (edited || missing)
		o << " <span class=mark>" << (missing ? "missing" : kept_now ? "edited, kept" : "edited") << "</span>";
	o << "<br>" << (r.image.empty() ? "" : "image " + r.image + " · ") << "offset " << html_text(r.offset) << " · "
	  << html_text(r.width) << "×" << html_text(r.height) << "</figcaption></figure>";
}

void write_original(page_out &o, const page_data &d, uint32_t k, const std::string &from, const key_table &kept)
{
	const page_original &g = d.originals[k];
	const record_row t = first_row_of(d, k);
	uint32_t block = g.digest == page_original::no_digest ? none32 : d.digests[g.digest].block;
	// Its full path when it lies elsewhere than its folder's originals.
	std::string dir = t.resolved.substr(0, t.resolved.size() - name_of(t.resolved).size());
	o << "<section class=o id=o" << k << "><h4"
	  << (dir == from ? "" : " title=\"" + html_text(t.resolved) + "\"") << ">" << html_text(name_of(t.original))
	  << "</h4><p>";
	if (block != none32) {
		const page_digest &p = d.digests[d.palettes[block].digest];
		o << "palette <a href=\"#p" << block << "\">" << html_text(g.own ? std::string("its own") : name_of(t.palette))
		  << "</a>";
		if (uint64_t mask = mask_of(d, g, t.resolved)) {
			bool used[256];
			for (unsigned n = 0; n < 256; n++)
				used[n] = d.masks[mask - 1][n];
			std::vector<unsigned> free = free_of(used, p.held);
			o << " · " << free.size() << " free" << (free.empty() ? "" : ": " + some_entries(free));
		}
	}
	o << "</p><div class=images>";
	for (uint32_t i = images_of(d, k); i < g.images; i++)
		write_image(o, d, i, kept);
	o << "</div></section>\n";
}

void write_swatches(page_out &o, const page_data &d, const page_palette &p, const page_digest &c)
{
	unsigned char bytes[palette_bytes] = {};
	bytes_from_hex(row_of(d, c.colours).entries, bytes, palette_bytes);
	o << "<div class=swatches>";
	for (unsigned n = 0; n < 256; n++) {
		unsigned v = colour15(bytes + 2 * n);
		unsigned char rgb[3];
		colour15_rgb(v, rgb);
		std::string hex = hex2(rgb[0]) + hex2(rgb[1]) + hex2(rgb[2]);
		if (n >= c.held) {
			o << "<i class=absent title=\"" << n << ": not in the palette's file\"></i>";
			continue;
		}
		o << "<i" << (p.used[n] ? "" : " class=free") << " style=\"background:#" << hex << "\" title=\"" << n << ": #"
		  << hex << " · 0x" << hex2(v >> 8) << hex2(v) << ", bit 15 " << ((v & 0x8000) ? "set" : "clear")
		  << (p.used[n] ? "" : " · free") << "\"></i>";
	}
	o << "</div>";
}

void write_palette(page_out &o, const page_data &d, size_t k)
{
	const page_palette &p = d.palettes[k];
	const page_digest &c = d.digests[p.digest];
	size_t unused = 0;
	for (unsigned n = 0; n < c.held && n < 256; n++)
		unused += !p.used[n];
	std::string held = std::to_string(unused) + " of " + std::to_string(c.held);
	o << "<section class=palette id=p" << k << "><h3>" << html_text(palette_label(d, p)) << "</h3><p>";
	if (p.shared)
		o << "shared: " << held << " entries used by no image of the folder";
	else if (p.users.size() == 1)
		o << "its texture's own: " << held << " entries free for new colours";
	else
		o << "the own palette of " << p.users.size() << " textures: " << held << " entries free in every one";
	o << "</p>";
	write_swatches(o, d, p, c);
	if (!p.files.empty()) {
		o << "<p>palette file";
		for (uint32_t f : p.files) {
			const record_row r = row_of(d, d.palette_files[f].row);
			o << " <a href=\"" << link_of(r.file) << "\">" << html_text(r.file) << "</a>"
			  << (r.seen.compare(0, 6, "edited") == 0 ? " <span class=mark>edited</span>" : "");
		}
		o << "</p>";
	}
	o << "<p class=users>used by ";
	for (uint32_t u : p.users)
		o << "<a href=\"#o" << u << "\">" << html_text(name_of(first_row_of(d, u).original)) << "</a>";
	o << "</p></section>\n";
}

void write_head(page_out &o, const out_folder &out, const page_data &d, const page_run &run)
{
	std::string dir = html_text(out.dir.empty() ? current_folder() : out.dir);
	o << "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8><title>" << dir
	  << "</title><meta name=viewport content=\"width=device-width\"><style>" << style
	  << "</style></head><body>\n<header><h1>" << dir << "</h1><p>" << d.images.size() << " images of "
	  << d.originals.size() << " originals, " << d.palettes.size() << " palettes · " << d.edited << " edited, "
	  << d.kept << " kept, " << d.missing << " missing · written by " << run.program
	  << " from its record · <a href=\"#palettes\">palettes</a></p>"
	  << "<p class=key><input id=filter type=search placeholder=\"Filter by name\" hidden> "
	     "<i class=edited></i> edited since written · <i class=kept></i> an edit this run kept · "
	     "<span class=swatches style=\"display:inline-block;margin:0\"><i class=free style=\"width:14px;"
	     "height:14px;background:#888\"></i></span> a swatch free for a new colour</p></header>\n";
}

void write_body(page_out &o, const page_data &d, const key_table &kept)
{
	o << "<section id=images><h2>Images</h2>\n";
	for (size_t f = 0; f < d.folders.size(); f++) {
		// Where its originals lie: the first one's folder.
		const std::string first = first_row_of(d, d.folders[f].first).resolved;
		std::string from = first.substr(0, first.size() - name_of(first).size());
		o << "<section class=folder><h3>" << html_text(d.folders[f].name.empty() ? "./" : d.folders[f].name)
		  << " <small>from " << html_text(from) << "</small></h3><div class=originals>\n";
		for (uint32_t k = d.folders[f].first; k != none32; k = d.originals[k].next_in_folder)
			write_original(o, d, k, from, kept);
		o << "</div></section>\n";
	}
	o << "</section>\n<section id=palettes><h2>Palettes</h2>\n";
	for (size_t k = 0; k < d.palettes.size(); k++)
		write_palette(o, d, k);
	o << "</section>\n<script>" << script << "</script>\n</body></html>\n";
}

}  // namespace

bool write_page(out_folder &out, const page_run &run, std::string &why)
{
	page_data d;
	key_table none;
	const key_table &kept = run.kept ? *run.kept : none;
	if (!read_page_data(out, d, kept, why))
		return false;
	if (!gather(out, d, why))
		return false;
	record_rows rows;
	d.rows = &rows;
	if ((!d.images.empty() || !d.palette_files.empty()) && !rows.open(*out.sys, out.dir, why))
		return false;
	try {
		sink s;  // left open, it takes its temporary file with it
		sink_open(s, out, page_name, line::file_create_error);
		page_out o(s);
		write_head(o, out, d, run);
		write_body(o, d, kept);
		o.flush();
		sink_close(s);
	} catch (const page_reread_failed &e) {
		why = e.why;
		return false;
	}
	return true;
}
