// The inner loops of the writers, in output bytes per second: 15-bit to
// 24-bit expansion taking rows bottom-up, 8-bit rows with padding, and the
// PNG writer's choice of filter for RGB rows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "codec/bmp.h"
#include "codec/png.h"
#include "game/colour_rows.h"

static void expand_15_to_24(benchmark::State &state)
{
	// The pad rounds each row up to a multiple of four bytes: width 320 gives 960 and no pad, 317
	// gives 951 and a pad of 1.
	const size_t w = size_t(state.range(0)), h = 224, pad = (4 - 3 * w % 4) % 4;
	std::vector<unsigned char> src(w * h * 2), dst((3 * w + pad) * h);
	for (size_t i = 0; i < src.size(); i++)
		src[i] = (unsigned char)(i * 131 + 7);
	for (auto _ : state) {
		unsigned char *d = dst.data();
		// The test comes before the decrement, so the unsigned row runs from 223 down to 0 and
		// stops without wrapping.
		for (size_t row = h; row-- > 0;) {
			colour15_row(src.data() + 2 * w * row, d, w, channel_order::bgr);
			memset(d + 3 * w, 0, pad);
			d += 3 * w + pad;
		}
		// Lets dst's address escape, so that with the clobber below the compiler must keep stores
		// that nothing reads.
		benchmark::DoNotOptimize(dst.data());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}
BENCHMARK(expand_15_to_24)->Arg(320)->Arg(317);

static void indexed_rows(benchmark::State &state)
{
	const size_t w = size_t(state.range(0)), h = 224, pad = (4 - w % 4) % 4;
	std::vector<unsigned char> src(w * h), dst((w + pad) * h);
	for (size_t i = 0; i < src.size(); i++)
		src[i] = (unsigned char)(i * 131 + 7);
	for (auto _ : state) {
		unsigned char *d = dst.data();
		for (size_t row = h; row-- > 0;) {
			put_index_row(d, src.data() + w * row, w, w, pad);
			d += w + pad;
		}
		benchmark::DoNotOptimize(dst.data());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}
// 320 needs no padding; 318 is 2 past a multiple of four and takes 2 bytes.
BENCHMARK(indexed_rows)->Arg(320)->Arg(318);

static void png_filters(benchmark::State &state)
{
	const size_t n = 3 * size_t(state.range(0)), h = 224;
	std::vector<unsigned char> src(n * h), work(5 * (n + 1)), zero(n);
	// Clears the low three bits of each sample, leaving 32 levels: at i = 1, 138 becomes 136.
	for (size_t i = 0; i < src.size(); i++)
		src[i] = (unsigned char)((i * 131 + 7) >> 3 << 3);
	for (auto _ : state) {
		// Row 0 has no row above, so the zeros stand in for it, as PNG filtering defines.
		for (size_t row = 0; row < h; row++)
			benchmark::DoNotOptimize(
				png_filter_row(&src[row * n], row ? &src[(row - 1) * n] : zero.data(), n, work.data()));
		benchmark::ClobberMemory();
	}
	// Counts the filter byte PNG puts before each row: 961 bytes at width 320.
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t((n + 1) * h));
}
BENCHMARK(png_filters)->Arg(320);

BENCHMARK_MAIN();
