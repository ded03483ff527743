// Rows of the game's colours as 8-bit channels: the hot loop of every
// background, both ways a file holds them (a BMP's blue, green, red; a
// PNG's red, green, blue), written once for both.
//
// A row is pixels colour15 values, big-endian words at src; it becomes
// 3 * pixels bytes, each channel as colour.h shows it (v << 3, bit 15
// dropped). On x86 with SSSE3 eight pixels go at a time (the comparison
// sixteen with AVX2); the rest of a row, and other machines, one at a time.
#pragma once

#include <cstddef>

enum class channel_order { bgr, rgb };  // a BMP's, a PNG's

// The row at src as 3 * pixels bytes at dst.
void colour15_row(const unsigned char *src, unsigned char *dst, size_t pixels, channel_order order);

// Whether the 3 * pixels bytes at want are what colour15_row makes of the
// row at src: bmp2qzt asks it of every background row, so it stops at no
// byte but tests the whole row at once.
bool colour15_row_is(const unsigned char *src, const unsigned char *want, size_t pixels, channel_order order);
