// The operating system as Windows offers it: the real file enumeration and
// file-open dialog, drive letters, and a file system that ignores case.
#include <windows.h>
#include <commdlg.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../common/qzt.h"
#include "platform.h"

bool pick_input(std::string &path)
{
	char file[256];
	file[0] = 0;
	OPENFILENAMEA ofn;
	ZeroMemory(&ofn, sizeof ofn);
	ofn.lStructSize = sizeof ofn;
	ofn.hwndOwner = nullptr;
	// Pairs of description and patterns, the list ended by an empty string
	// (the literal's own NUL); an empty first description would end it at once.
	ofn.lpstrFilter = "BG and TEX files (*.BG;*.TEX)\0*.BG;*.TEX\0All files (*.*)\0*.*\0";
	ofn.nFilterIndex = 1;
	ofn.lpstrFile = file;
	ofn.nMaxFile = sizeof file;
	ofn.lpstrFileTitle = nullptr;
	ofn.lpstrInitialDir = nullptr;
	ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
	if (!GetOpenFileNameA(&ofn))
		return false;
	path = file;
	return true;
}

std::string program_dir(const char *)
{
	std::vector<char> buf(MAX_PATH);
	for (;;) {
		DWORD n = GetModuleFileNameA(nullptr, buf.data(), DWORD(buf.size()));
		if (n == 0)
			return "";
		if (n < buf.size())
			return winpath::exe_dir(std::string(buf.data(), n));
		buf.resize(buf.size() * 2);
	}
}

struct walk {
	HANDLE h;
	WIN32_FIND_DATAA data;
	bool pending;  // data holds an entry not yet handed out
};

walk *walk_open(const std::string &pattern)
{
	walk *w = new walk;
	w->h = FindFirstFileA(pattern.c_str(), &w->data);
	w->pending = w->h != INVALID_HANDLE_VALUE;
	return w;
}

bool walk_next(walk *w, std::string &name, bool &is_dir)
{
	if (!w->pending && (w->h == INVALID_HANDLE_VALUE || !FindNextFileA(w->h, &w->data)))
		return false;
	w->pending = false;
	name = w->data.cFileName;
	is_dir = (w->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
	return true;
}

void walk_close(walk *w)
{
	if (w->h != INVALID_HANDLE_VALUE)
		FindClose(w->h);
	delete w;
}

std::string source_dir_of(const std::string &input) { return winpath::source_dir(input); }

FILE *open_catalogue(const std::string &input, const std::string &source_dir, int &variant,
                     std::string &tried)
{
	// The root of the input's drive: its drive letter as typed, else the
	// drive or share of its full path.
	std::string root = winpath::drive_of(source_dir);
	if (!root.empty()) {
		root += "\\";
	} else {
		std::vector<char> full(MAX_PATH);
		DWORD n = GetFullPathNameA(input.c_str(), DWORD(full.size()), full.data(), nullptr);
		if (n >= full.size()) {
			full.resize(n + 1);
			n = GetFullPathNameA(input.c_str(), DWORD(full.size()), full.data(), nullptr);
		}
		root = n && n < full.size() ? winpath::root_of(std::string(full.data(), n)) : "";
		if (root.empty())
			root = "\\";
	}
	for (int v = 1; v <= 2; v++) {
		tried = root + (v == 1 ? "00QZT1.BIN" : "00QZT2.BIN");
		if (FILE *f = fopen(tried.c_str(), "rb")) {
			variant = v;
			return f;
		}
	}
	return nullptr;
}

FILE *open_derived(const std::string &dir, const std::string &name, std::string &shown)
{
	shown = dir + name;
	return fopen(shown.c_str(), "rb");
}

std::string companion_dir(const std::string &source_dir) { return upper(source_dir); }

FILE *create_temp(const std::string &dir, std::string &tmp)
{
	static unsigned serial;
	for (int tries = 0; tries < 100; tries++) {
		tmp = dir + ".qzt2bmp-" + std::to_string(GetCurrentProcessId()) + "-" +
		      std::to_string(serial++) + ".tmp";
		int fd = _open(tmp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
		               _S_IREAD | _S_IWRITE);
		if (fd >= 0) {
			FILE *f = _fdopen(fd, "wb");
			if (!f) {
				_close(fd);
				remove(tmp.c_str());
			}
			return f;
		}
		if (errno != EEXIST)
			return nullptr;
	}
	return nullptr;
}

bool replace_file(const std::string &tmp, const std::string &path)
{
	return MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_file(const std::string &path) { remove(path.c_str()); }

bool file_length(FILE *f, size_t &len)
{
	if (_fseeki64(f, 0, SEEK_END) != 0)
		return false;
	long long n = _ftelli64(f);
	if (n < 0 || _fseeki64(f, 0, SEEK_SET) != 0)
		return false;
	len = size_t(n);
	return true;
}
