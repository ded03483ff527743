// qzt_png_filters: the PNG writer's choice of row filter, measured.
//
//   qzt_png_filters [--rgb | --indexed] [--level N] [--filtered] [--mem N]
//                   [--unfiltered-level N] [--runs N] BMPDIR [CHOICE...]
//
// Takes the bitmaps qzt2bmp wrote to BMPDIR back to PNG rows (r, g, b for
// a 24-bit one, indexes for an 8-bit one, top row first), filters them by
// each CHOICE (all when none is named) and deflates them as the writer does
// (one zlib stream an image, fed a row at a time; level 6, the default
// strategy and memLevel 8 unless told). One line for each kind and choice:
// images, raw megabytes (1e6 bytes of rows, without filter bytes), zlib
// bytes, PNG file bytes (the writer's chunks around them), the rows taking
// each filter, and megabytes a second on one core (the best of --runs
// runs, 3 by default) of the choice alone and of the choice and deflate.
//
// The choices:
//   none sub up average paeth   that filter on every row
//   minsum          the least sum of absolute differences of all five (the
//                   writer's; ties to the lower filter)
//   minsum-no-avg   the same without Average, tried none, up, sub, Paeth
//   entropy         the least Shannon entropy of the row's bytes
//   entropy-block   the least entropy of the last 8 chosen rows' bytes and
//                   the row's together: deflate codes a block of many rows
//                   with one Huffman table
//   trial-row       the smallest of each candidate deflated alone (level 1,
//                   a window of 1 KiB)
//   trial-context   the same with the 2 rows chosen before as a preset
//                   dictionary (level 1, a window of 4 KiB), so that matches
//                   with the row above count
//   best-fixed      for each image the fixed filter that deflates it
//                   smallest (five whole deflates)
//   adaptive        for each image none, unless minsum-no-avg deflates a
//                   sample (4 bands of 8 rows spread over the image, at
//                   level 1) smaller by a margin: level 1 finds too few of
//                   the matches that unfiltered rows live on, and undersells
//                   them by about 1/6 against level 6. The images left
//                   unfiltered are deflated at --unfiltered-level with the
//                   default strategy and memLevel 8 (level 6 unless told;
//                   the margin shrinks with the level: 1/6 at 6, 1/11 at 5,
//                   1/21 at 4 and below), the others as told
//   adaptive-whole  the same over the whole image at level 1
// The filters' code is the writer's (src/bitmap/png_write.cpp), copied
// here with the bytes per pixel a parameter.
#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

typedef unsigned char uc;

struct picture {
	size_t w, h, bpp;     // bpp: 3 for RGB rows, 1 for indexes
	std::vector<uc> rows;  // h rows of w * bpp bytes
};

static uint32_t le32(const uc *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// One of qzt2bmp's bitmaps (bottom-up, 24 or 8 bits a pixel) as PNG rows.
static bool load(const std::string &path, picture &p)
{
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return false;
	std::vector<uc> b;
	uc buf[65536];
	for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
		b.insert(b.end(), buf, buf + n);
	bool ok = !ferror(f);
	fclose(f);
	if (!ok || b.size() < 54 || b[0] != 'B' || b[1] != 'M' || (b[28] != 8 && b[28] != 24))
		return false;
	p.w = le32(&b[18]), p.h = le32(&b[22]), p.bpp = b[28] / 8;
	size_t off = le32(&b[10]), n = p.w * p.bpp, stride = (n + 3) / 4 * 4;
	if (p.w == 0 || p.h == 0 || b.size() < off + stride * p.h)
		return false;
	p.rows.resize(n * p.h);
	for (size_t y = 0; y < p.h; y++) {
		const uc *src = &b[off + stride * (p.h - 1 - y)];
		uc *dst = &p.rows[n * y];
		if (p.bpp == 1)
			memcpy(dst, src, n);
		else
			for (size_t x = 0; x < p.w; x++)
				dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x];
	}
	return true;
}

static inline uc paeth(int a, int b, int c)
{
	int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
	return (uc)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

template <size_t bpp>
static void filter_t(int k, const uc *cur, const uc *prev, size_t n, uc *out)
{
	const size_t head = n < bpp ? n : bpp;
	switch (k) {
	case 0:
		memcpy(out, cur, n);
		break;
	case 1:
		memcpy(out, cur, head);
		for (size_t i = bpp; i < n; i++)
			out[i] = (uc)(cur[i] - cur[i - bpp]);
		break;
	case 2:
		for (size_t i = 0; i < n; i++)
			out[i] = (uc)(cur[i] - prev[i]);
		break;
	case 3:
		for (size_t i = 0; i < head; i++)
			out[i] = (uc)(cur[i] - prev[i] / 2);
		for (size_t i = bpp; i < n; i++)
			out[i] = (uc)(cur[i] - (cur[i - bpp] + prev[i]) / 2);
		break;
	default:
		for (size_t i = 0; i < head; i++)
			out[i] = (uc)(cur[i] - prev[i]);
		for (size_t i = bpp; i < n; i++)
			out[i] = (uc)(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
	}
}

// Filter k of row cur into out[1..n], out[0] = k.
static void filter(int k, const uc *cur, const uc *prev, size_t n, size_t bpp, uc *out)
{
	out[0] = (uc)k;
	if (bpp == 3)
		filter_t<3>(k, cur, prev, n, out + 1);
	else
		filter_t<1>(k, cur, prev, n, out + 1);
}

static uint64_t abs_sum(const uc *p, size_t n)
{
	uint32_t sum = 0;  // rows here are far below 2^24 bytes
	for (size_t i = 0; i < n; i++)
		sum += uint32_t(p[i] < 128 ? p[i] : 256 - p[i]);
	return sum;
}

enum method {
	m_none, m_sub, m_up, m_average, m_paeth, m_minsum, m_minsum_no_avg, m_entropy, m_entropy_block,
	m_trial_row, m_trial_context, m_best_fixed, m_adaptive, m_adaptive_whole, methods
};
static const char *const method_names[methods] = {
	"none", "sub", "up", "average", "paeth", "minsum", "minsum-no-avg", "entropy", "entropy-block",
	"trial-row", "trial-context", "best-fixed", "adaptive", "adaptive-whole"};

enum { block_rows = 8, context_rows = 2 };

// The choice for one image's rows, a row at a time.
struct picker {
	method m;
	size_t n, bpp;
	std::vector<uc> work;        // five candidates of n + 1 bytes
	std::vector<double> clogc;   // c log2 c
	std::vector<uint32_t> ring;  // entropy-block: the byte counts of the last rows chosen
	uint32_t block[256];
	size_t rows_seen = 0;
	z_stream z;
	bool z_open = false;
	std::vector<uc> zout, history;  // trials: output room, the rows chosen before

	picker(method m_, size_t n_, size_t bpp_) : m(m_), n(n_), bpp(bpp_), work(5 * (n_ + 1))
	{
		if (m == m_entropy || m == m_entropy_block) {
			clogc.resize((block_rows + 1) * (n + 1) + 1);
			for (size_t c = 1; c < clogc.size(); c++)
				clogc[c] = double(c) * std::log2(double(c));
			ring.assign(block_rows * 256, 0);
			memset(block, 0, sizeof block);
		}
		if (m == m_trial_row || m == m_trial_context) {
			memset(&z, 0, sizeof z);
			if (deflateInit2(&z, 1, Z_DEFLATED, m == m_trial_row ? 10 : 12, 5, Z_DEFAULT_STRATEGY) != Z_OK)
				abort();
			z_open = true;
			zout.resize(deflateBound(&z, uLong(n + 1)) + 64);
		}
	}
	~picker()
	{
		if (z_open)
			deflateEnd(&z);
	}

	size_t trial(const uc *f)
	{
		deflateReset(&z);
		if (m == m_trial_context && !history.empty())
			deflateSetDictionary(&z, history.data(), uInt(history.size()));
		z.next_in = const_cast<uc *>(f), z.avail_in = uInt(n + 1);
		z.next_out = zout.data(), z.avail_out = uInt(zout.size());
		if (deflate(&z, Z_FINISH) != Z_STREAM_END)
			abort();
		return z.total_out;
	}

	// -(entropy in bits) of the counts of f added to base, up to a constant.
	double score(const uc *f, const uint32_t *base)
	{
		uint32_t c[256] = {0};
		for (size_t i = 1; i <= n; i++)
			c[f[i]]++;
		double s = 0;
		for (int b = 0; b < 256; b++)
			s += clogc[c[b] + (base ? base[b] : 0)];
		return -s;
	}

	void chosen(const uc *f)
	{
		if (m == m_entropy_block) {
			uint32_t *old = &ring[(rows_seen % block_rows) * 256];
			for (int b = 0; b < 256; b++)
				block[b] -= old[b], old[b] = 0;
			for (size_t i = 1; i <= n; i++)
				old[f[i]]++;
			for (int b = 0; b < 256; b++)
				block[b] += old[b];
		}
		if (m == m_trial_context) {
			history.insert(history.end(), f, f + n + 1);
			if (history.size() > context_rows * (n + 1))
				history.erase(history.begin(), history.end() - context_rows * (n + 1));
		}
		rows_seen++;
	}

	// The row to deflate: a filter byte and n bytes. fixed: the filter of
	// m_none to m_paeth, or of best-fixed's pass.
	const uc *pick(const uc *cur, const uc *prev, int fixed)
	{
		uc *out = work.data();
		if (m <= m_paeth || m == m_best_fixed) {
			filter(fixed, cur, prev, n, bpp, out);
			return out;
		}
		static const int all[] = {0, 1, 2, 3, 4}, no_avg[] = {0, 2, 1, 4};
		const int *order = m == m_minsum_no_avg ? no_avg : all;
		int count = m == m_minsum_no_avg ? 4 : 5;
		int best = -1;
		double least = 0;
		for (int i = 0; i < count; i++) {
			int k = order[i];
			uc *f = out + size_t(k) * (n + 1);
			filter(k, cur, prev, n, bpp, f);
			double c;
			switch (m) {
			case m_minsum: case m_minsum_no_avg: c = double(abs_sum(f + 1, n)); break;
			case m_entropy: c = score(f, nullptr); break;
			case m_entropy_block: c = score(f, block); break;
			default: c = double(trial(f)); break;
			}
			if (best < 0 || c < least)
				best = k, least = c;
		}
		const uc *f = out + size_t(best) * (n + 1);
		chosen(f);
		return f;
	}
};

struct zlib_setting {
	int level = 6, strategy = Z_DEFAULT_STRATEGY, mem = 8;
	int unfiltered_level = 0;  // adaptive's for the images it leaves unfiltered; 0: level
};

// Adaptive: whether the image is to be left unfiltered, by its sample
// deflated at level 1 unfiltered and by minsum-no-avg; level: the one it
// would be deflated at unfiltered.
static bool leave_unfiltered(const picture &p, bool whole, int level)
{
	size_t n = p.w * p.bpp, bands = whole ? 1 : 4, band = whole ? p.h : 8;
	std::vector<uc> zero(n, 0), out(1 << 16);
	size_t size[2] = {0, 0};
	z_stream z;
	memset(&z, 0, sizeof z);
	if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
		abort();
	for (int k = 0; k < 2; k++) {
		picker pk(k ? m_minsum_no_avg : m_none, n, p.bpp);
		deflateReset(&z);
		for (size_t b = 0; b < bands; b++) {
			size_t first = p.h * (2 * b + 1) / (2 * bands), y0 = first > band / 2 ? first - band / 2 : 0;
			for (size_t y = y0; y < y0 + band && y < p.h; y++) {
				bool last = b + 1 == bands && (y + 1 == y0 + band || y + 1 == p.h);
				const uc *row = pk.pick(&p.rows[n * y], y ? &p.rows[n * (y - 1)] : zero.data(), 0);
				z.next_in = const_cast<uc *>(row), z.avail_in = uInt(n + 1);
				int rc;
				do {
					z.next_out = out.data(), z.avail_out = uInt(out.size());
					rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
					size[k] += out.size() - z.avail_out;
				} while (z.avail_in || z.avail_out == 0 || (last && rc != Z_STREAM_END));
			}
		}
	}
	deflateEnd(&z);
	// Unfiltered unless that is over 20%, 10% or 5% larger.
	int margin = level >= 6 ? 20 : level == 5 ? 10 : 5;
	return 100 * size[0] <= size_t(100 + margin) * size[1];
}

// One image's rows filtered by m (fixed: see pick) and, with deflating,
// deflated; the zlib stream's bytes, and the rows taking each filter in used.
static size_t encode(const picture &p, method m, int fixed, const zlib_setting &zs, bool deflating,
                     uint64_t used[5])
{
	size_t n = p.w * p.bpp;
	std::vector<uc> zero(n, 0), out(1 << 16);
	zlib_setting to = zs;
	if (m == m_adaptive || m == m_adaptive_whole) {
		bool plain = leave_unfiltered(p, m == m_adaptive_whole, zs.unfiltered_level);
		m = plain ? m_none : m_minsum_no_avg;
		if (plain)
			to.level = zs.unfiltered_level, to.strategy = Z_DEFAULT_STRATEGY, to.mem = 8;
	}
	picker pk(m, n, p.bpp);
	z_stream z;
	memset(&z, 0, sizeof z);
	if (deflating && deflateInit2(&z, to.level, Z_DEFLATED, 15, to.mem, to.strategy) != Z_OK)
		abort();
	size_t total = 0;
	for (size_t y = 0; y < p.h; y++) {
		const uc *row = pk.pick(&p.rows[n * y], y ? &p.rows[n * (y - 1)] : zero.data(), fixed);
		used[row[0]]++;
		if (!deflating)
			continue;
		z.next_in = const_cast<uc *>(row), z.avail_in = uInt(n + 1);
		int flush = y + 1 == p.h ? Z_FINISH : Z_NO_FLUSH, rc;
		do {
			z.next_out = out.data(), z.avail_out = uInt(out.size());
			rc = deflate(&z, flush);
			total += out.size() - z.avail_out;
		} while (z.avail_in || z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
	}
	if (deflating)
		deflateEnd(&z);
	return total;
}

// A PNG of z zlib bytes as the writer puts it: signature, IHDR, PLTE for
// indexes, IDAT chunks of at most 64 KiB, IEND.
static size_t file_bytes(size_t z, bool indexed)
{
	return 8 + 25 + (indexed ? 12 + 768 : 0) + z + 12 * ((z + 65535) / 65536) + 12;
}

int main(int argc, char **argv)
{
	zlib_setting zs;
	int runs = 3, kinds = 3;  // bit 0 RGB, bit 1 indexed
	std::string dir;
	std::vector<method> chosen;
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i];
		if (a == "--rgb")
			kinds = 1;
		else if (a == "--indexed")
			kinds = 2;
		else if (a == "--filtered")
			zs.strategy = Z_FILTERED;
		else if ((a == "--level" || a == "--mem" || a == "--runs") && i + 1 < argc)
			(a == "--level" ? zs.level : a == "--mem" ? zs.mem : runs) = atoi(argv[++i]);
		else if (a == "--unfiltered-level" && i + 1 < argc)
			zs.unfiltered_level = atoi(argv[++i]);
		else if (dir.empty() && a[0] != '-')
			dir = a;
		else {
			int k = 0;
			while (k < methods && a != method_names[k])
				k++;
			if (k == methods) {
				fprintf(stderr, "usage: qzt_png_filters [--rgb | --indexed] [--level N] [--filtered] [--mem N] "
				                "[--unfiltered-level N] [--runs N] BMPDIR [CHOICE...]\n");
				return 2;
			}
			chosen.push_back(method(k));
		}
	}
	if (!zs.unfiltered_level)
		zs.unfiltered_level = zs.level;
	if (chosen.empty())
		for (int k = 0; k < methods; k++)
			chosen.push_back(method(k));
	std::vector<picture> pics[2];
	DIR *d = opendir(dir.c_str());
	if (!d) {
		fprintf(stderr, "qzt_png_filters: cannot list %s\n", dir.c_str());
		return 1;
	}
	std::vector<std::string> names;
	while (dirent *e = readdir(d)) {
		std::string name = e->d_name;
		if (name.size() > 4 && name.substr(name.size() - 4) == ".BMP")
			names.push_back(name);
	}
	closedir(d);
	std::sort(names.begin(), names.end());
	for (const std::string &name : names) {
		picture p;
		if (load(dir + "/" + name, p))
			pics[p.bpp == 1].push_back(std::move(p));
	}
	printf("zlib level %d, %s strategy, memLevel %d (adaptive's unfiltered images: level %d); best of %d runs\n",
	       zs.level, zs.strategy == Z_FILTERED ? "filtered" : "default", zs.mem, zs.unfiltered_level, runs);
	printf("%-8s %-14s %6s %8s %11s %11s %6s %6s %6s %6s %6s %9s %8s\n", "kind", "choice", "images", "raw MB",
	       "zlib bytes", "file bytes", "none", "sub", "up", "avg", "paeth", "choice/s", "all/s");
	for (int indexed = 0; indexed < 2; indexed++) {
		if (!(kinds >> indexed & 1) || pics[indexed].empty())
			continue;
		double raw = 0;
		for (const picture &p : pics[indexed])
			raw += double(p.rows.size());
		for (method m : chosen) {
			size_t zbytes = 0, fbytes = 0;
			uint64_t used[5] = {0};
			double t_all = 1e30, t_choice = 1e30;
			for (int run = 0; run < runs; run++)
				for (int deflating = 0; deflating < 2; deflating++) {
					uint64_t u[5] = {0};
					size_t zt = 0, ft = 0;
					auto t0 = std::chrono::steady_clock::now();
					for (const picture &p : pics[indexed]) {
						size_t best = 0;
						int passes = m == m_best_fixed ? 5 : 1;
						uint64_t best_used[5] = {0};
						for (int k = 0; k < passes; k++) {
							uint64_t uk[5] = {0};
							int fixed = m == m_best_fixed ? k : m <= m_paeth ? int(m) : 0;
							size_t z = encode(p, m, fixed, zs, deflating, uk);
							if (k == 0 || z < best)
								best = z, memcpy(best_used, uk, sizeof uk);
						}
						for (int f = 0; f < 5; f++)
							u[f] += best_used[f];
						zt += best;
						ft += file_bytes(best, indexed);
					}
					double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
					if (deflating) {
						t_all = std::min(t_all, t);
						zbytes = zt, fbytes = ft;
						memcpy(used, u, sizeof used);
					} else {
						t_choice = std::min(t_choice, t);
					}
				}
			printf("%-8s %-14s %6zu %8.2f %11zu %11zu", indexed ? "indexed" : "rgb", method_names[m],
			       pics[indexed].size(), raw / 1e6, zbytes, fbytes);
			uint64_t rows = 0;
			for (uint64_t v : used)
				rows += v;
			for (uint64_t v : used)
				printf(" %5.1f%%", rows ? 100.0 * double(v) / double(rows) : 0.0);
			printf(" %9.1f %8.2f\n", raw / 1e6 / t_choice, raw / 1e6 / t_all);
			fflush(stdout);
		}
	}
	return 0;
}
