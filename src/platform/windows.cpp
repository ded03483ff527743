// The operating system as Windows offers it: the real file enumeration and
// file-open dialog, drive letters, and a file system that ignores case.
#include <windows.h>
#include <commdlg.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../common/qzt.h"
#include "platform.h"

// Every argument as typed: a pattern is expanded by the file enumeration,
// not by the C runtime.
std::vector<std::string> input_args(int argc, char **argv) { return {argv + (argc > 1 ? 1 : argc), argv + argc}; }

void begin_process() {}  // a closed standard handle takes no number here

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

// --- the run ---

// The temporary file being written, for the console event handler, which
// runs on a thread of its own: guarded by a lock.
static CRITICAL_SECTION pending_lock;
static std::string pending;

// Ctrl+C, Ctrl+Break, the console closing, logoff or shutdown: the unfinished
// file goes, then the process ends at once with the status Ctrl+C gives
// (nothing else runs that could wait on a lock the main thread holds). The
// file was opened with delete sharing, so it can be deleted while open.
static BOOL WINAPI on_console_event(DWORD)
{
	EnterCriticalSection(&pending_lock);
	if (!pending.empty())
		DeleteFileA(pending.c_str());
	TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
	return TRUE;
}

void begin_run()
{
	static bool ready;
	if (!ready) {
		InitializeCriticalSection(&pending_lock);
		SetConsoleCtrlHandler(on_console_event, TRUE);
		ready = true;
	}
}

void end_run() {}

// A console that opened with this program (a double click, a folder dropped
// on it) closes when it ends: keep it until the user has read it. Never in
// a console someone else started, nor with input that is not a console,
// so that scripts never wait.
void show_result(const std::string &)
{
	DWORD ids[2], mode;
	if (GetConsoleProcessList(ids, 2) != 1 || !GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode))
		return;
	printf("Press Enter to close.\n");
	fflush(stdout);
	int c;
	while ((c = getchar()) != EOF && c != '\n') {
	}
}

// --- input ---

std::string as_pattern(const std::string &input)
{
	DWORD a = GetFileAttributesA(input.c_str());
	return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? winpath::dir_pattern(input) : input;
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
	if (!w->pending) {
		// Only a name or folder that is not there means "no match"; a folder
		// that cannot be read, a drive with no disc, a share that does not
		// answer, are failures.
		DWORD e = GetLastError();
		if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_INVALID_NAME &&
		    e != ERROR_DIRECTORY && e != ERROR_NO_MORE_FILES) {
			delete w;
			return nullptr;
		}
	}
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

bool walk_real_dir(walk *w)
{
	DWORD a = w->data.dwFileAttributes;
	return (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

void walk_close(walk *w)
{
	if (w->h != INVALID_HANDLE_VALUE)
		FindClose(w->h);
	delete w;
}

std::string source_dir_of(const std::string &input) { return winpath::source_dir(input); }

// Opens path for binary reading if it is a file on a disk: a device name
// (CON, COM1, NUL.BG), a pipe or a folder is no input.
static FILE *open_regular(const std::string &path)
{
	HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return nullptr;
	BY_HANDLE_FILE_INFORMATION info;
	int fd = -1;
	if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
	    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
		fd = _open_osfhandle(intptr_t(h), _O_RDONLY | _O_BINARY);
	if (fd < 0) {
		CloseHandle(h);
		return nullptr;
	}
	FILE *f = _fdopen(fd, "rb");
	if (!f)
		_close(fd);
	else
		setvbuf(f, nullptr, _IONBF, 0);  // one read of what is asked
	return f;
}

FILE *open_input(const std::string &path) { return open_regular(path); }

FILE *open_catalogue(const std::string &input, const std::string &source_dir, int &variant,
                     std::string &tried, std::string &from)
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
	from = root;
	for (int v = 1; v <= 2; v++) {
		tried = root + (v == 1 ? "00QZT1.BIN" : "00QZT2.BIN");
		if (FILE *f = open_regular(tried)) {
			variant = v;
			return f;
		}
	}
	return nullptr;
}

FILE *open_derived(const std::string &dir, const std::string &name, std::string &shown)
{
	shown = dir + name;
	return open_regular(shown);
}

bool derived_exists(const std::string &dir, const std::string &name, std::string &shown)
{
	shown = dir + name;
	if (GetFileAttributesA(shown.c_str()) != INVALID_FILE_ATTRIBUTES)
		return true;
	DWORD e = GetLastError();
	return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
}

std::vector<derived_entry> open_variants(const std::string &dir, const std::string &name)
{
	std::vector<derived_entry> found;
	found.reserve(1);
	std::string shown;
	FILE *f = open_derived(dir, name, shown);
	if (f || derived_exists(dir, name, shown))
		found.push_back({shown, f});
	return found;
}

std::string companion_dir(const std::string &source_dir) { return upper(source_dir); }

bool file_length(FILE *f, size_t &len)
{
	LARGE_INTEGER n;
	if (!GetFileSizeEx(HANDLE(_get_osfhandle(_fileno(f))), &n) || n.QuadPart < 0)
		return false;
	len = size_t(n.QuadPart);
	return true;
}

// --- output ---

std::string as_dir(const std::string &dir)
{
	char last = dir.empty() ? 0 : dir.back();
	return last == '\\' || last == '/' || last == ':' ? dir : dir + "\\";
}

bool make_dirs(const std::string &dir)
{
	// Each parent in turn from the top, past the drive or share; one already
	// there is no failure.
	for (size_t i = 0; i < dir.size(); i++)
		if ((dir[i] == '\\' || dir[i] == '/') && i > 0 && dir[i - 1] != ':' && dir[i - 1] != '\\')
			CreateDirectoryA(dir.substr(0, i).c_str(), nullptr);
	CreateDirectoryA(dir.c_str(), nullptr);
	DWORD a = GetFileAttributesA(dir.c_str());
	return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool may_replace(const std::string &dir, const std::string &name)
{
	DWORD a = GetFileAttributesA((dir + name).c_str());
	return a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) || !(a & FILE_ATTRIBUTE_READONLY);
}

FILE *create_temp(const std::string &dir, std::string &tmp)
{
	begin_run();  // the lock exists even for a writer used on its own
	static unsigned serial;
	for (int tries = 0; tries < 100; tries++) {
		tmp = "." + std::string(program_name) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
		      std::to_string(serial++) + ".tmp";
		std::string path = dir + tmp;
		EnterCriticalSection(&pending_lock);
		HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
		                       FILE_ATTRIBUTE_NORMAL, nullptr);
		DWORD e = GetLastError();
		if (h != INVALID_HANDLE_VALUE)
			pending = path;
		LeaveCriticalSection(&pending_lock);
		if (h == INVALID_HANDLE_VALUE) {
			if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS)
				return nullptr;
			continue;
		}
		int fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
		FILE *f = fd < 0 ? nullptr : _fdopen(fd, "wb");
		if (!f) {
			if (fd < 0)
				CloseHandle(h);
			else
				_close(fd);
			remove_temp(dir, tmp);
		}
		return f;
	}
	return nullptr;
}

bool replace_temp(const std::string &dir, const std::string &tmp, const std::string &name)
{
	EnterCriticalSection(&pending_lock);
	bool ok = MoveFileExA((dir + tmp).c_str(), (dir + name).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
	if (ok)
		pending.clear();
	LeaveCriticalSection(&pending_lock);
	return ok;
}

void remove_temp(const std::string &dir, const std::string &tmp)
{
	EnterCriticalSection(&pending_lock);
	DeleteFileA((dir + tmp).c_str());
	pending.clear();
	LeaveCriticalSection(&pending_lock);
}
