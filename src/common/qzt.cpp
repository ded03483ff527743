#include "qzt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

unsigned char *pixel_buffer;
size_t pixel_capacity;
unsigned char palette_buffer[palette_bytes];
unsigned char *catalogue_image;
int catalogue_variant;
bool palette_loaded;
int32_t image_width, image_height;
std::string output_dir;
unsigned char *out_buffer;

static void out_of_memory()
{
	printf("insufficient memory\n");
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
