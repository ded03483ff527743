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

#include <cstring>
#include <unordered_map>
#include <unordered_set>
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

// A bitmap of the record, as much of its row as the page shows.
struct page_image {
	std::string file, image, offset, width, height, seen;
};

// An original of the record as the page shows it, and its bitmaps
// (indexes into the page's images) in one folder.
struct page_original {
	std::string folder, resolved, shown, palette;  // palette: its source as the bitmaps say
	std::string colours;                           // its palette's digest
	std::vector<size_t> images;
	size_t block = size_t(-1);                     // its palette's
	bool own = false, masked = false;
	// The entries it uses: its bitmaps' pixels', then for its own palette
	// those the put-back rule counts, when its row says.
	bool used[256] = {};
};

// A palette of distinct bytes, with every source it came from.
struct page_palette {
	unsigned char bytes[palette_bytes] = {};
	size_t held = 0;  // entries its file holds
	std::vector<std::string> sources;
	std::unordered_set<std::string> has_source;
	std::vector<size_t> users, files;  // originals, and palette files' rows
	bool used[256] = {};
	bool shared = false;  // some user takes it from another file
};

struct page_data {
	std::vector<page_image> images;
	std::vector<record_row> palette_files;
	std::vector<page_original> originals;
	std::vector<std::string> folders;
	std::vector<std::vector<size_t>> in_folder;  // originals by folder
	std::vector<page_palette> palettes;
	std::unordered_map<std::string, size_t> original_at, folder_at, palette_at;
	std::unordered_map<std::string, std::string> own_masks;  // an original's entries in use, by its full path
	std::unordered_map<std::string, record_row> colours;     // by digest
	size_t edited = 0, kept = 0, missing = 0;
};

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

// The original of bitmap row r, made when first met.
page_original &original_of(page_data &d, const record_row &r)
{
	std::string folder = folder_of(r.file), key = folder + "\t" + r.resolved;
	auto it = d.original_at.find(key);
	if (it != d.original_at.end())
		return d.originals[it->second];
	auto f = d.folder_at.emplace(folder, d.folders.size());
	if (f.second) {
		d.folders.push_back(folder);
		d.in_folder.emplace_back();
	}
	d.in_folder[f.first->second].push_back(d.originals.size());
	d.original_at[key] = d.originals.size();
	d.originals.emplace_back();
	page_original &o = d.originals.back();
	o.folder = folder, o.resolved = r.resolved, o.shown = r.original, o.palette = r.palette;
	o.own = r.palette == "own";
	return o;
}

void add_image(page_data &d, const record_row &r, const key_table &kept)
{
	page_original &o = original_of(d, r);
	o.images.push_back(d.images.size());
	d.images.push_back(page_image{r.file, r.image, r.offset, r.width, r.height, r.seen});
	bool used[256];
	if (entries_from_text(r.entries, used))
		for (unsigned n = 0; n < 256; n++)
			o.used[n] = o.used[n] || used[n];
	if (o.colours.empty())
		o.colours = r.colours;
	d.edited += r.seen.compare(0, 6, "edited") == 0;
	d.missing += r.seen == "missing";
	d.kept += kept.has(r.file);
}

// The palette block of digest, made when first met from its colours row;
// null when the record holds no such row.
page_palette *palette_of(page_data &d, const std::string &digest)
{
	auto it = d.palette_at.find(digest);
	if (it != d.palette_at.end())
		return &d.palettes[it->second];
	auto row = d.colours.find(digest);
	if (row == d.colours.end())
		return nullptr;
	d.palette_at[digest] = d.palettes.size();
	d.palettes.emplace_back();
	page_palette &p = d.palettes.back();
	p.held = row->second.length / 2;
	bytes_from_hex(row->second.entries, p.bytes, palette_bytes);
	return &p;
}

void add_source(page_palette &p, const std::string &source)
{
	if (p.has_source.insert(source).second)
		p.sources.push_back(source);
}

// Each original to its palette, with the entries it takes: for its own
// palette by the put-back rule, as its row says, else its bitmaps'.
void gather(page_data &d)
{
	for (size_t k = 0; k < d.originals.size(); k++) {
		page_original &o = d.originals[k];
		auto mask = d.own_masks.find(o.resolved);
		bool rule[256];
		o.masked = o.own && mask != d.own_masks.end() && entries_from_text(mask->second, rule);
		if (o.masked)
			memcpy(o.used, rule, sizeof rule);
		page_palette *p = o.colours.empty() ? nullptr : palette_of(d, o.colours);
		if (!p)
			continue;
		o.block = size_t(p - d.palettes.data());
		p->users.push_back(k);
		p->shared = p->shared || !o.own;
		add_source(*p, o.own ? o.resolved : o.palette);
		for (unsigned n = 0; n < 256; n++)
			p->used[n] = p->used[n] || o.used[n];
	}
	for (size_t k = 0; k < d.palette_files.size(); k++) {
		auto it = d.palette_at.find(d.palette_files[k].colours);
		if (it != d.palette_at.end())
			d.palettes[it->second].files.push_back(k);
	}
}

bool read_page_data(out_folder &out, page_data &d, const key_table &kept, std::string &why)
{
	return each_record_row(*out.sys, out.dir, [&](const record_row &r) {
		switch (r.kind) {
		case row_kind::original:
			if (!r.entries.empty())
				d.own_masks[r.resolved] = r.entries;
			break;
		case row_kind::colours: d.colours[digest_text(r.digest)] = r; break;
		case row_kind::bitmap: add_image(d, r, kept); break;
		case row_kind::palette: d.palette_files.push_back(r); break;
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

std::string palette_label(const page_palette &p)
{
	std::string s;
	for (size_t k = 0; k < p.sources.size() && k < 3; k++)
		s += (k ? ", " : "") + name_of(p.sources[k]);
	if (p.sources.size() > 3)
		s += " and " + std::to_string(p.sources.size() - 3) + " more";
	return s;
}

void write_image(page_out &o, const page_data &d, size_t k, const key_table &kept)
{
	const page_image &r = d.images[k];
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

void write_original(page_out &o, const page_data &d, size_t k, const std::string &from, const key_table &kept)
{
	const page_original &g = d.originals[k];
	// Its full path when it lies elsewhere than its folder's originals.
	std::string dir = g.resolved.substr(0, g.resolved.size() - name_of(g.resolved).size());
	o << "<section class=o id=o" << k << "><h4"
	  << (dir == from ? "" : " title=\"" + html_text(g.resolved) + "\"") << ">" << html_text(name_of(g.shown))
	  << "</h4><p>";
	if (g.block != size_t(-1)) {
		const page_palette &p = d.palettes[g.block];
		o << "palette <a href=\"#p" << g.block << "\">" << html_text(g.own ? std::string("its own") : name_of(g.palette))
		  << "</a>";
		if (g.own && g.masked) {
			std::vector<unsigned> free = free_of(g.used, p.held);
			o << " · " << free.size() << " free" << (free.empty() ? "" : ": " + some_entries(free));
		}
	}
	o << "</p><div class=images>";
	for (size_t i : g.images)
		write_image(o, d, i, kept);
	o << "</div></section>\n";
}

void write_swatches(page_out &o, const page_palette &p)
{
	o << "<div class=swatches>";
	for (unsigned n = 0; n < 256; n++) {
		unsigned v = colour15(p.bytes + 2 * n);
		unsigned char rgb[3];
		colour15_rgb(v, rgb);
		std::string hex = hex2(rgb[0]) + hex2(rgb[1]) + hex2(rgb[2]);
		if (n >= p.held) {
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
	size_t unused = 0;
	for (unsigned n = 0; n < p.held && n < 256; n++)
		unused += !p.used[n];
	std::string held = std::to_string(unused) + " of " + std::to_string(p.held);
	o << "<section class=palette id=p" << k << "><h3>" << html_text(palette_label(p)) << "</h3><p>";
	if (p.shared)
		o << "shared: " << held << " entries used by no image of the folder";
	else if (p.users.size() == 1)
		o << "its texture's own: " << held << " entries free for new colours";
	else
		o << "the own palette of " << p.users.size() << " textures: " << held << " entries free in every one";
	o << "</p>";
	write_swatches(o, p);
	if (!p.files.empty()) {
		o << "<p>palette file";
		for (size_t f : p.files) {
			const record_row &r = d.palette_files[f];
			o << " <a href=\"" << link_of(r.file) << "\">" << html_text(r.file) << "</a>"
			  << (r.seen.compare(0, 6, "edited") == 0 ? " <span class=mark>edited</span>" : "");
		}
		o << "</p>";
	}
	o << "<p class=users>used by ";
	for (size_t u : p.users)
		o << "<a href=\"#o" << u << "\">" << html_text(name_of(d.originals[u].shown)) << "</a>";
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
		const std::string &first = d.originals[d.in_folder[f][0]].resolved;
		std::string from = first.substr(0, first.size() - name_of(first).size());
		o << "<section class=folder><h3>" << html_text(d.folders[f].empty() ? "./" : d.folders[f])
		  << " <small>from " << html_text(from) << "</small></h3><div class=originals>\n";
		for (size_t k : d.in_folder[f])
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
	gather(d);
	sink s;
	sink_open(s, out, page_name, line::file_create_error);
	page_out o(s);
	write_head(o, out, d, run);
	write_body(o, d, kept);
	o.flush();
	sink_close(s);
	return true;
}
