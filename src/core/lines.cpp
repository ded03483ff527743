#include "lines.h"

#include <cstdio>
#include <cstring>

#include "../platform/platform.h"

const line_text line_texts[] = {
#define QZT_LINE(name, to, program, text) {line::name, #name, stream::to, printed_by::program, text},
#include "lines.def"
#undef QZT_LINE
};
const size_t line_count = sizeof line_texts / sizeof *line_texts;

// Calls put with each piece of the line in turn: its text between the
// conversions, and the arguments in their places.
template <typename F>
static void each_piece(line id, std::initializer_list<std::string_view> args, F put)
{
	const char *t = line_texts[size_t(id)].text, *from = t;
	auto arg = args.begin();
	for (; *t; t++) {
		if (t[0] == '%' && t[1] == 's') {
			put(std::string_view(from, size_t(t - from)));
			if (arg != args.end())
				put(*arg++);
			from = ++t + 1;
		}
	}
	put(std::string_view(from, size_t(t - from)));
}

std::string line_with(line id, std::initializer_list<std::string_view> args)
{
	std::string out;
	each_piece(id, args, [&](std::string_view p) { out.append(p.data(), p.size()); });
	return out;
}

void say(line_log &log, line id, std::initializer_list<std::string_view> args)
{
	// Built on the stack when it fits, so that "insufficient memory" is
	// said when no memory is left.
	char small[2048];
	size_t n = 0;
	each_piece(id, args, [&](std::string_view p) { n += p.size(); });
	std::string big;
	char *text = small;
	if (n > sizeof small) {
		big = line_with(id, args);
		text = &big[0];
	} else {
		size_t at = 0;
		each_piece(id, args, [&](std::string_view p) {
			memcpy(small + at, p.data(), p.size());
			at += p.size();
		});
	}
	FILE *to = line_texts[size_t(id)].to == stream::err ? stderr : stdout;
	if (!write_stream(to, text, n))
		log.failed = true;
	if (log.keep && to == stdout && log.kept.size() <= (1u << 20))
		log.kept.append(text, n);
}
