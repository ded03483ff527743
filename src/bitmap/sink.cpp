/*
 * Gathers output in the shared out_buffer and, on each flush, either writes it to a temporary file
 * or compares it with expected bytes, depending on whether expect is set. Since the buffer is
 * shared, two sinks must not be filled in turns. A sink is opened or set to compare first, then
 * filled, then ended by sink_close or sink_same.
 */
#include "sink.h"

#include <cstring>

#include "../common/qzt.h"
#include "../platform/platform.h"

// Removes the unfinished file, prints the failure and ends the run.
[[noreturn]] static void fail(sink &s, const char *msg)
{
	if (s.f)
		fclose(s.f);
	// Cleared so that the destructor, run as the exception unwinds, does not close the file again.
	s.f = nullptr;
	remove_temp(output_dir, s.tmp);
	say(msg, s.path.c_str());
	throw fatal_exit{};
}

sink::~sink()
{
	if (f) {
		fclose(f);
		remove_temp(output_dir, tmp);
	}
}

void sink_open(sink &s, const std::string &name, const char *create_msg)
{
	s.expect = nullptr;
	s.name = name;
	s.path = output_dir + name;
	s.create_msg = create_msg;
	s.used = 0;
	s.f = may_replace(output_dir, name) ? create_temp(output_dir, s.tmp) : nullptr;
	if (!s.f) {
		say(create_msg, s.path.c_str());
		throw fatal_exit{};
	}
	setvbuf(s.f, nullptr, _IONBF, 0);  // out_buffer is the only buffer
}

static void flush(sink &s)
{
	if (s.expect) {
		// at never passes expect_len, so the subtraction cannot wrap; the length test comes first
		// and keeps memcmp inside the expected bytes.
		s.same = s.same && s.used <= s.expect_len - s.at && (!s.used || !memcmp(out_buffer, s.expect + s.at, s.used));
		s.at = s.same ? s.at + s.used : s.at;
	} else if (s.used && fwrite(out_buffer, 1, s.used, s.f) != s.used) {
		fail(s, "file write error![%s]\n");
	}
	s.used = 0;
}

unsigned char *sink_room(sink &s, size_t n)
{
	// Flushing restarts the buffer, so a returned pointer must be filled before the next call on
	// the sink.
	if (out_chunk - s.used < n)
		flush(s);
	unsigned char *p = out_buffer + s.used;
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

void sink_close(sink &s, const char *twice_msg)
{
	flush(s);
	FILE *f = s.f;
	// fclose ends the stream even when it fails, so fail must not find it still set.
	s.f = nullptr;
	if (fclose(f) != 0)
		fail(s, "file write error![%s]\n");
	if (!replace_temp(output_dir, s.tmp, s.name))
		fail(s, s.create_msg);
	if (!first_write(s.name))
		say(twice_msg, s.path.c_str());
}

void sink_compare(sink &s, const unsigned char *p, size_t n)
{
	s.f = nullptr;
	s.used = 0;
	s.expect = p;
	s.expect_len = n;
	s.at = 0;
	s.same = true;
}

bool sink_same(sink &s)
{
	flush(s);
	// Surplus output already fails in flush; comparing at with the length catches output that
	// stops short.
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
	// Counted as matched in advance; the caller reports a difference through sink_differs.
	s.at += n;
	return p;
}

void sink_differs(sink &s) { s.same = false; }

bool sink_undecided(const sink &s) { return !s.expect || s.same; }
