#include "colour_rows.h"

#include <cstring>

#include "colour.h"

// One pixel at a time: the rule itself, and the rest of a row.
template <channel_order O>
static void row_plain(const unsigned char *src, unsigned char *dst, size_t pixels)
{
	for (size_t i = 0; i < pixels; i++, src += 2, dst += 3)
		O == channel_order::bgr ? colour15_bgr(colour15(src), dst) : colour15_rgb(colour15(src), dst);
}

template <channel_order O>
static bool is_plain(const unsigned char *src, const unsigned char *want, size_t pixels)
{
	unsigned char px[3];
	for (size_t i = 0; i < pixels; i++, src += 2, want += 3) {
		row_plain<O>(src, px, 1);
		if (memcmp(px, want, 3))
			return false;
	}
	return true;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

// Eight pixels in 16-bit lanes, laid out as 24 bytes by two shuffles each:
// the first channel of the file's order paired with green in a lane, the
// third packed to bytes. 16 bytes go to lo, 8 to the low half of hi.
alignas(16) static const signed char shuffles[4][16] = {
	{0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10},           // pairs, bytes 0-15
	{-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1},      // thirds, bytes 0-15
	{11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1}, // pairs, bytes 16-23
	{-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1},    // thirds, bytes 16-23
};

// The four shuffles, loaded once a row.
struct shuffles128 {
	__m128i k[4];
	__attribute__((target("ssse3"))) shuffles128()
	{
		for (int i = 0; i < 4; i++)
			k[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(shuffles[i]));
	}
};

// The big-endian words swapped to the machine's order, each channel
// shifted into its lane and masked to its 8-bit value.
template <channel_order O>
__attribute__((target("ssse3"))) static inline void lanes8(const unsigned char *src, const shuffles128 &sh,
                                                           __m128i &lo, __m128i &hi)
{
	const __m128i mask = _mm_set1_epi16(0xF8);
	__m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
	__m128i v = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
	__m128i b = _mm_and_si128(_mm_srli_epi16(v, 7), mask);
	__m128i g = _mm_and_si128(_mm_srli_epi16(v, 2), mask);
	__m128i r = _mm_and_si128(_mm_slli_epi16(v, 3), mask);
	__m128i first = O == channel_order::bgr ? b : r, third = O == channel_order::bgr ? r : b;
	__m128i pairs = _mm_or_si128(first, _mm_slli_epi16(g, 8));
	__m128i thirds = _mm_packus_epi16(third, third);
	lo = _mm_or_si128(_mm_shuffle_epi8(pairs, sh.k[0]), _mm_shuffle_epi8(thirds, sh.k[1]));
	hi = _mm_or_si128(_mm_shuffle_epi8(pairs, sh.k[2]), _mm_shuffle_epi8(thirds, sh.k[3]));
}

template <channel_order O>
__attribute__((target("ssse3"))) static void row_ssse3(const unsigned char *src, unsigned char *dst, size_t pixels)
{
	const shuffles128 sh;
	size_t i = 0;
	for (; i + 8 <= pixels; i += 8, src += 16, dst += 24) {
		__m128i lo, hi;
		lanes8<O>(src, sh, lo, hi);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(dst), lo);
		_mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 16), hi);
	}
	row_plain<O>(src, dst, pixels - i);
}

template <channel_order O>
__attribute__((target("ssse3"))) static bool is_ssse3(const unsigned char *src, const unsigned char *want,
                                                      size_t pixels)
{
	const shuffles128 sh;
	__m128i diff = _mm_setzero_si128();
	size_t i = 0;
	for (; i + 8 <= pixels; i += 8, src += 16, want += 24) {
		__m128i lo, hi;
		lanes8<O>(src, sh, lo, hi);
		diff = _mm_or_si128(diff, _mm_xor_si128(lo, _mm_loadu_si128(reinterpret_cast<const __m128i *>(want))));
		diff = _mm_or_si128(diff, _mm_xor_si128(hi, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(want + 16))));
	}
	return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF && is_plain<O>(src, want, pixels - i);
}

// Sixteen pixels at a time: the same steps in each 128-bit half, whose 24
// bytes lie side by side in the row.
template <channel_order O>
__attribute__((target("avx2"))) static bool is_avx2(const unsigned char *src, const unsigned char *want,
                                                    size_t pixels)
{
	const __m256i mask = _mm256_set1_epi16(0xF8);
	__m256i sh[4];
	for (int k = 0; k < 4; k++)
		sh[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(shuffles[k])));
	__m256i diff = _mm256_setzero_si256();
	size_t i = 0;
	for (; i + 16 <= pixels; i += 16, src += 32, want += 48) {
		__m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
		__m256i v = _mm256_or_si256(_mm256_slli_epi16(x, 8), _mm256_srli_epi16(x, 8));
		__m256i b = _mm256_and_si256(_mm256_srli_epi16(v, 7), mask);
		__m256i g = _mm256_and_si256(_mm256_srli_epi16(v, 2), mask);
		__m256i r = _mm256_and_si256(_mm256_slli_epi16(v, 3), mask);
		__m256i first = O == channel_order::bgr ? b : r, third = O == channel_order::bgr ? r : b;
		__m256i pairs = _mm256_or_si256(first, _mm256_slli_epi16(g, 8));
		__m256i thirds = _mm256_packus_epi16(third, third);
		__m256i lo = _mm256_or_si256(_mm256_shuffle_epi8(pairs, sh[0]), _mm256_shuffle_epi8(thirds, sh[1]));
		__m256i hi = _mm256_or_si256(_mm256_shuffle_epi8(pairs, sh[2]), _mm256_shuffle_epi8(thirds, sh[3]));
		const __m128i *w = reinterpret_cast<const __m128i *>(want);
		__m256i wlo = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(w)),
		                                      _mm_loadu_si128(reinterpret_cast<const __m128i *>(want + 24)), 1);
		__m256i whi = _mm256_inserti128_si256(
			_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(want + 16))),
			_mm_loadl_epi64(reinterpret_cast<const __m128i *>(want + 40)), 1);
		diff = _mm256_or_si256(diff, _mm256_or_si256(_mm256_xor_si256(lo, wlo), _mm256_xor_si256(hi, whi)));
	}
	return _mm256_testz_si256(diff, diff) && is_ssse3<O>(src, want, pixels - i);
}

// The processor is asked each row (a load and a test of what the runtime
// found at start), so that no flag of ours is state.
template <channel_order O> static void row(const unsigned char *src, unsigned char *dst, size_t pixels)
{
	__builtin_cpu_supports("ssse3") ? row_ssse3<O>(src, dst, pixels) : row_plain<O>(src, dst, pixels);
}

template <channel_order O> static bool row_is(const unsigned char *src, const unsigned char *want, size_t pixels)
{
	return __builtin_cpu_supports("avx2")    ? is_avx2<O>(src, want, pixels)
	       : __builtin_cpu_supports("ssse3") ? is_ssse3<O>(src, want, pixels)
	                                         : is_plain<O>(src, want, pixels);
}
#else
template <channel_order O> static void row(const unsigned char *src, unsigned char *dst, size_t pixels)
{
	row_plain<O>(src, dst, pixels);
}

template <channel_order O> static bool row_is(const unsigned char *src, const unsigned char *want, size_t pixels)
{
	return is_plain<O>(src, want, pixels);
}
#endif

void colour15_row(const unsigned char *src, unsigned char *dst, size_t pixels, channel_order order)
{
	order == channel_order::bgr ? row<channel_order::bgr>(src, dst, pixels)
	                            : row<channel_order::rgb>(src, dst, pixels);
}

bool colour15_row_is(const unsigned char *src, const unsigned char *want, size_t pixels, channel_order order)
{
	return order == channel_order::bgr ? row_is<channel_order::bgr>(src, want, pixels)
	                                   : row_is<channel_order::rgb>(src, want, pixels);
}
