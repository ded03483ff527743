// A run entered in this process, for the stages and writers that take
// one: its lines go to standard output, its files into dir.
#pragma once

#include <string>

#include "codec/format.h"
#include "codec/image.h"
#include "convert/convert.h"
#include "core/sink.h"
#include "helpers.h"
#include "run/run.h"

struct in_process {
	run_context c;
	explicit in_process(const std::string &dir = "") : c(qzt2bmp_program)
	{
		enter_run(c);
		c.out.dir = dir;
	}
	~in_process() { leave_run(c); }
};

// The file that put makes of img, written through a sink as name into the
// run's folder, and read back.
inline bytes put_file(in_process &p, void (*put)(sink &, const image &), const image &img,
                      const std::string &name = "T.BMP")
{
	sink s;
	sink_open(s, p.c.out, name, line::file_create_error);
	put(s, img);
	sink_close(s);
	return read_bytes(p.c.out.dir + name);
}

// Whether what put makes of img is exactly file, by a comparing sink.
inline bool compares_same(void (*put)(sink &, const image &), const image &img, const bytes &file)
{
	std::vector<unsigned char> chunk;
	sink k;
	sink_compare(k, chunk, file.data(), file.size());
	put(k, img);
	return sink_same(k);
}
