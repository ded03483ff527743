// The work folder's page, index.html: every image of the record with its
// thumbnail and where it came from, and every palette once, for a browser
// opened on the file itself. Its format is described at the top of
// page.cpp and in the user's guide.
#pragma once

#include <string>

#include "../core/keys.h"
#include "../core/sink.h"

extern const char page_name[];  // "index.html"

// What the page is told besides the record: which program wrote it, and
// the edits that run kept (by their paths in the record).
struct page_run {
	const char *program = "";
	const key_table *kept = nullptr;
};

// Writes the page of the folder out from its record, through a temporary
// file and a rename; fatal (core/error.h) when it cannot be written, and
// then nothing of it is left. False, with why, when the record cannot be
// read.
bool write_page(out_folder &out, const page_run &run, std::string &why);

// A text as the page shows it: '&', '<', '>' and both quotes as entities,
// a byte that is no part of UTF-8 or a control character as U+FFFD.
std::string html_text(const std::string &s);

// A path of the record (parts apart by '/') as a relative link: every byte
// but letters, digits and "-._~" as %XX, the '/' between parts kept.
std::string link_of(const std::string &path);
