#include "qzt.h"

#include "../platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

unsigned char *pixel_buffer;
size_t pixel_capacity;
unsigned char palette_buffer[palette_bytes];
unsigned char *catalogue_image;
int catalogue_variant;
bool palette_loaded;
size_t palette_held;
int32_t image_width, image_height;
std::string output_dir;
unsigned char *out_buffer;
const char *program_name = "qzt2bmp";
bool keep_lines;
std::string kept_lines;

static void out_of_memory()
{
	say("insufficient memory\n");
	throw fatal_exit{};
}

void alloc_buffers()
{
	pixel_buffer = (unsigned char *)malloc(pixel_buffer_start);
	pixel_capacity = pixel_buffer ? size_t(pixel_buffer_start) : 0;
	catalogue_image = (unsigned char *)calloc(1, catalogue_bytes);
	out_buffer = (unsigned char *)malloc(out_chunk);
	if (!pixel_buffer || !catalogue_image || !out_buffer)
		out_of_memory();
}

void free_buffers()
{
	free(pixel_buffer);
	free(catalogue_image);
	free(out_buffer);
	pixel_buffer = catalogue_image = out_buffer = nullptr;
	pixel_capacity = 0;
}

void reserve_pixels(size_t n)
{
	if (n <= pixel_capacity)
		return;
	// Replace rather than realloc: the old contents are not needed and
	// copying them would cost as much as the read itself.
	free(pixel_buffer);
	pixel_buffer = (unsigned char *)malloc(n);
	pixel_capacity = pixel_buffer ? n : 0;
	if (!pixel_buffer)
		out_of_memory();
}

std::string upper(std::string s)
{
	for (char &c : s)
		if (c >= 'a' && c <= 'z')
			c = char(c - 'a' + 'A');
	return s;
}

// Set when a line could not be written to standard output: a console
// write leaves no error on the stream.
static bool stdout_failed;

// Formats the text and writes it whole to stream, in one write. Most lines
// fit the buffer on the stack, which is all "insufficient memory" needs.
static void say_to(FILE *stream, bool keep, const char *fmt, va_list ap)
{
	char small[1024];
	std::string big;
	va_list again;
	va_copy(again, ap);
	int n = vsnprintf(small, sizeof small, fmt, ap);
	const char *text = small;
	if (n >= int(sizeof small)) {
		try {
			big.resize(size_t(n) + 1);
		} catch (...) {
			va_end(again);
			throw;
		}
		vsnprintf(&big[0], big.size(), fmt, again);
		text = big.data();
	}
	va_end(again);
	if (n < 0)
		return;
	if (!write_stream(stream, text, size_t(n)) && stream == stdout)
		stdout_failed = true;
	// A run's lines are kept to be shown in a window: a screenful or two
	// is what a user reads there, so the copy stops at a megabyte.
	if (keep && keep_lines && kept_lines.size() <= (1u << 20))
		kept_lines.append(text, size_t(n));
}

void say(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	say_to(stdout, true, fmt, ap);
	va_end(ap);
}

void say_error(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	say_to(stderr, false, fmt, ap);
	va_end(ap);
}

int close_stdout(int status)
{
	if (stdout_failed || fflush(stdout) != 0 || ferror(stdout) || fclose(stdout) != 0) {
		say_error("%s: cannot write standard output\n", program_name);
		return 1;
	}
	return status;
}

// The names written in this run: their text in one block, each ended by a
// zero byte, and an open-addressed table of where each starts (plus one;
// 0 is a free slot). A few bytes a name, for runs of many thousand files.
static std::string written_text;
static std::vector<uint32_t> written_slots;
static size_t written_count;

static size_t name_hash(const char *s)
{
	size_t h = 2166136261u;
	for (; *s; s++)
		h = (h ^ (unsigned char)*s) * 16777619u;
	return h;
}

// The slot that holds name, or the free slot where it belongs.
static size_t find_slot(const char *name)
{
	size_t mask = written_slots.size() - 1, i = name_hash(name) & mask;
	while (written_slots[i] && strcmp(&written_text[written_slots[i] - 1], name) != 0)
		i = (i + 1) & mask;
	return i;
}

bool first_write(const std::string &name)
{
	if (written_count * 2 >= written_slots.size()) {
		std::vector<uint32_t> old(written_slots.empty() ? 512 : 2 * written_slots.size(), 0);
		old.swap(written_slots);
		for (uint32_t at : old)
			if (at)
				written_slots[find_slot(&written_text[at - 1])] = at;
	}
	size_t i = find_slot(name.c_str());
	if (written_slots[i])
		return false;
	written_slots[i] = uint32_t(written_text.size() + 1);
	written_text.append(name.c_str(), name.size() + 1);
	written_count++;
	return true;
}

void forget_writes()
{
	std::string().swap(written_text);
	std::vector<uint32_t>().swap(written_slots);
	written_count = 0;
}
