/*
 * Gathers output in a chunk-sized buffer and, each time that is emptied, passes the bytes to a
 * temporary file, to a vector or to a comparison with bytes in memory. sink_open, sink_collect or
 * sink_compare comes first, as it chooses among these and sets the buffer. sink_room hands out
 * space, and flush empties it. A file ends with sink_close or sink_close_unless, a comparison with
 * sink_same.
 */
#include "sink.h"

#include <cstring>

#include "../platform/platform.h"
#include "error.h"

// Removes the unfinished file and ends the run with the line.
[[noreturn]] static void fail(sink &s, line id)
{
	if (s.f)
		fclose(s.f);
	// Null, so that the destructor does not close the file again as the failure unwinds.
	s.f = nullptr;
	if (s.to && !s.tmp.empty())
		remove_temp(*s.to->sys, s.dir, s.tmp);
	s.tmp.clear();
	fail_run(id, s.path);
}

sink::~sink()
{
	if (f) {
		fclose(f);
		remove_temp(*to->sys, dir, tmp);
	}
}

void sink_open(sink &s, out_folder &to, const std::string &name, line create_line)
{
	s.to = &to;
	// The folder's own buffer, so two sinks open on one folder would overwrite each other; it must
	// already hold out_chunk bytes, as nothing here sizes it.
	s.buf = to.chunk.data();
	s.expect = nullptr;
	s.collect = nullptr;
	s.name = name;
	s.path = to.dir + name;
	s.dir = to.dir + source_dir_of(name);
	s.base = name.substr(source_dir_of(name).size());
	s.create_line = create_line;
	s.used = 0;
	s.hash = digest64();
	s.length = 0;
	s.tmp.clear();
	s.f = may_replace(*to.sys, s.dir, s.base) ? create_temp(*to.sys, s.dir, to.program, s.tmp) : nullptr;
	if (!s.f)
		fail_run(create_line, s.path);
	setvbuf(s.f, nullptr, _IONBF, 0);  // the chunk is the only buffer
}

void sink_collect(sink &s, std::vector<unsigned char> &chunk, std::vector<unsigned char> &out)
{
	if (chunk.size() < out_chunk)
		chunk.resize(out_chunk);
	s.to = nullptr;
	s.buf = chunk.data();
	s.f = nullptr;
	s.expect = nullptr;
	s.collect = &out;
	out.clear();
	s.used = 0;
	s.hash = digest64();
	s.length = 0;
}

static void flush(sink &s)
{
	if (s.expect) {
		// at never passes expect_len, so the subtraction cannot wrap, and memcmp runs only once
		// the bytes are known to fit.
		s.same = s.same && s.used <= s.expect_len - s.at && (!s.used || !memcmp(s.buf, s.expect + s.at, s.used));
		s.at = s.same ? s.at + s.used : s.at;
		s.used = 0;
		return;
	}
	s.hash.add(s.buf, s.used);
	s.length += s.used;
	if (s.collect)
		s.collect->insert(s.collect->end(), s.buf, s.buf + s.used);
	else if (s.used && fwrite(s.buf, 1, s.used, s.f) != s.used)
		fail(s, line::file_write_error);
	s.used = 0;
}

void sink_flush(sink &s) { flush(s); }

unsigned char *sink_room(sink &s, size_t n)
{
	if (out_chunk - s.used < n)
		flush(s);
	unsigned char *p = s.buf + s.used;
	// The bytes count before the caller has filled them, so they must be filled before the next
	// call that may flush.
	s.used += n;
	return p;
}

void sink_bytes(sink &s, const unsigned char *p, size_t n)
{
	while (n) {
		size_t k = n < out_chunk ? n : out_chunk;
		memcpy(sink_room(s, k), p, k);
		p += k;
		n -= k;
	}
}

void sink_zeros(sink &s, size_t n)
{
	while (n) {
		size_t k = n < out_chunk ? n : out_chunk;
		memset(sink_room(s, k), 0, k);
		n -= k;
	}
}

bool sink_close(sink &s)
{
	bool left;
	return sink_close_unless(s, nullptr, left);
}

bool sink_close_unless(sink &s, const std::function<bool()> &changed, bool &left)
{
	left = false;
	flush(s);
	if (s.collect)
		return true;
	FILE *f = s.f;
	// Cleared before fclose, which ends the stream even when it fails, so that fail does not close
	// it twice.
	s.f = nullptr;
	if (fclose(f) != 0)
		fail(s, line::file_write_error);
	bool was_changed;
	try {
		was_changed = changed && changed();
	} catch (...) {
		remove_temp(*s.to->sys, s.dir, s.tmp);  // closed: the sink's end no longer removes it
		s.tmp.clear();
		throw;
	}
	if (was_changed) {
		remove_temp(*s.to->sys, s.dir, s.tmp);
		s.tmp.clear();
		left = true;
		return true;
	}
	if (!replace_temp(*s.to->sys, s.dir, s.tmp, s.base))
		fail(s, s.create_line);
	s.tmp.clear();
	return s.to->written.add(s.name);
}

void sink_fail(sink &s) { fail(s, line::file_write_error); }

void sink_compare(sink &s, std::vector<unsigned char> &chunk, const unsigned char *p, size_t n)
{
	if (chunk.size() < out_chunk)
		chunk.resize(out_chunk);
	s.to = nullptr;
	s.buf = chunk.data();
	s.f = nullptr;
	s.collect = nullptr;
	s.used = 0;
	s.expect = p;
	s.expect_len = n;
	s.at = 0;
	s.same = true;
}

bool sink_same(sink &s)
{
	flush(s);
	return s.same && s.at == s.expect_len;
}

bool sink_comparing(const sink &s) { return s.expect != nullptr; }

const unsigned char *sink_match(sink &s, size_t n)
{
	flush(s);  // what was put before comes first
	if (!s.same || n > s.expect_len - s.at) {
		s.same = false;
		return nullptr;
	}
	const unsigned char *p = s.expect + s.at;
	s.at += n;
	return p;
}

void sink_differs(sink &s) { s.same = false; }

// A sink that does not compare is undecided throughout, so a writer stopping on false still puts
// every byte.
bool sink_undecided(const sink &s) { return !s.expect || s.same; }
