// The digest that tells a file from any other: XXH64 of its bytes, seed 0,
// written as 16 hexadecimal digits. Made for telling files apart and fast
// enough to take every byte a run writes as it goes; not a CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A running XXH64: add the bytes in any pieces, then take the digest.
class digest64 {
public:
	void add(const unsigned char *p, size_t n);
	uint64_t value() const;

private:
	uint64_t v[4] = {0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full, 0xC2B2AE3D27D4EB4Full, 0,
	                 0 - 0x9E3779B185EBCA87ull};
	unsigned char buf[32];
	size_t held = 0;    // bytes in buf
	uint64_t total = 0;
};

uint64_t digest_of(const unsigned char *p, size_t n);

// 16 lower-case hexadecimal digits, and back; false for anything else.
std::string digest_text(uint64_t d);
bool digest_from_text(const std::string &s, uint64_t &d);
