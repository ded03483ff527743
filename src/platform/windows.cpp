// The operating system as Windows offers it: the real file enumeration and
// file-open dialog, drive letters, and a file system that ignores case.
//
// Every path inside the program is UTF-8; the system is reached through its
// wide (UTF-16) calls only, so that no locale and no Windows version loses a
// character of a name, and a long path goes in its \\?\ form.
#include <windows.h>
#include <commdlg.h>
#include <fcntl.h>
#include <io.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform.h"

// --- UTF-8 inside, UTF-16 at the edge ---

static std::wstring wide(const std::string &s)
{
	if (s.empty())
		return L"";
	int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
	std::wstring w(size_t(n), L'\0');
	MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], n);
	return w;
}

static std::string narrow(const wchar_t *w, size_t len)
{
	if (!len)
		return "";
	int n = WideCharToMultiByte(CP_UTF8, 0, w, int(len), nullptr, 0, nullptr, nullptr);
	std::string s(size_t(n), '\0');
	WideCharToMultiByte(CP_UTF8, 0, w, int(len), &s[0], n, nullptr, nullptr);
	return s;
}

static std::string narrow(const wchar_t *w) { return narrow(w, wcslen(w)); }

// The full path of w, sized by what the call asks for; "" on failure.
static std::wstring full_path(const std::wstring &w)
{
	std::wstring full(w.size() + MAX_PATH, L'\0');
	for (;;) {
		DWORD n = GetFullPathNameW(w.c_str(), DWORD(full.size()), &full[0], nullptr);
		if (n == 0)
			return L"";
		if (n < full.size()) {
			full.resize(n);
			return full;
		}
		full.resize(n);
	}
}

// A path as the wide calls take it (winpath::call_path): the \\?\ prefix
// on a long one lifts the limit on every Windows, whatever the system's
// long-path setting.
static std::wstring sys(const std::string &path)
{
	std::wstring full = full_path(wide(path));
	return wide(winpath::call_path(path, narrow(full.data(), full.size())));
}

// The console's output code page before the run, put back at exit: the
// console outlives the program. The exit and the console event handler
// must reach it, so it is the process's own.
static UINT old_output_cp;

static void restore_console()
{
	if (old_output_cp)
		SetConsoleOutputCP(old_output_cp);
}

// A closed standard handle takes no number here. The C runtime's argv went
// through the ANSI code page, which turns every character it lacks into '?':
// the command line is read again, as UTF-16. Every argument comes as typed:
// a pattern is expanded by the file enumeration, not by the C runtime.
std::vector<std::string> begin_process(int argc, char **argv)
{
	std::vector<std::string> args(argv, argv + argc);
	int n;
	if (LPWSTR *w = CommandLineToArgvW(GetCommandLineW(), &n)) {
		args.clear();
		for (int i = 0; i < n; i++)
			args.push_back(narrow(w[i]));
		LocalFree(w);
	}
	if (!old_output_cp && (old_output_cp = GetConsoleOutputCP()) != 0) {
		SetConsoleOutputCP(CP_UTF8);
		atexit(restore_console);
	}
	return args;
}

bool write_stream(FILE *stream, const char *text, size_t n)
{
	bool ok = fwrite(text, 1, n, stream) == n;
	return fflush(stream) == 0 && ok;
}

// The dialog's filter: pairs of description and patterns, the list ended by
// an empty string. An empty first description would end it at once.
static std::wstring dialog_filter(const picker_filter &filter)
{
	std::wstring patterns;
	for (const char *const *e = filter.extensions; *e; e++)
		patterns += (patterns.empty() ? L"" : L";") + std::wstring(L"*.") + wide(*e);
	std::wstring f = wide(filter.label) + L" (" + patterns + L")" + L'\0' + patterns + L'\0';
	f += L"All files (*.*)";
	f += L'\0';
	f += L"*.*";
	f += L'\0';
	return f;  // and the string's own terminating NUL ends the list
}

picked pick_input(const char *, const picker_filter &filter, const std::string &)
{
	picked r;
	// The longest path the system has.
	std::vector<wchar_t> file(32768, L'\0');
	std::wstring patterns = dialog_filter(filter);
	OPENFILENAMEW ofn;
	ZeroMemory(&ofn, sizeof ofn);
	ofn.lStructSize = sizeof ofn;
	ofn.hwndOwner = nullptr;
	ofn.lpstrFilter = patterns.c_str();
	ofn.nFilterIndex = 1;
	ofn.lpstrFile = file.data();
	ofn.nMaxFile = DWORD(file.size());
	ofn.lpstrFileTitle = nullptr;
	ofn.lpstrInitialDir = nullptr;
	ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
	if (!GetOpenFileNameW(&ofn)) {
		// Cancelled, or the dialog failed: only a failure is worth a line.
		DWORD e = CommDlgExtendedError();
		r.how = e == FNERR_BUFFERTOOSMALL ? picked::too_long : e ? picked::failed : picked::cancelled;
		r.error = e;
		return r;
	}
	r.path = narrow(file.data());
	r.how = picked::file;
	return r;
}

std::string program_dir(const char *)
{
	std::vector<wchar_t> buf(MAX_PATH);
	for (;;) {
		DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
		if (n == 0)
			return "";
		if (n < buf.size())
			return winpath::exe_dir(narrow(buf.data(), n));
		buf.resize(buf.size() * 2);
	}
}

// --- the run ---

// The temporary file being written, for the console event handler, which
// runs on a thread of its own: guarded by a lock.
static CRITICAL_SECTION pending_lock;
static std::wstring pending;

// Ctrl+C, Ctrl+Break, the console closing, logoff or shutdown: the unfinished
// file goes, then the process ends at once with the status Ctrl+C gives
// (nothing else runs that could wait on a lock the main thread holds). The
// file was opened with delete sharing, so it can be deleted while open.
static BOOL WINAPI on_console_event(DWORD)
{
	EnterCriticalSection(&pending_lock);
	if (!pending.empty())
		DeleteFileW(pending.c_str());
	restore_console();
	TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
	return TRUE;
}

// A run's handles: none are kept on Windows, whose calls take paths. The
// lock the console event handler shares is made with the first run.
struct fs {
	unsigned serial = 0;  // of the temporary files made
};

fs *fs_open()
{
	static bool ready;  // the lock and the handler are the process's own: the handler must reach them
	if (!ready) {
		InitializeCriticalSection(&pending_lock);
		SetConsoleCtrlHandler(on_console_event, TRUE);
		ready = true;
	}
	return new fs;
}

void fs_close(fs *sys) { delete sys; }

// A console that opened with this program (a double click, a folder dropped
// on it) closes when it ends: keep it until the user has read it. Never in
// a console someone else started, nor with input that is not a console,
// so that scripts never wait.
bool own_console()
{
	DWORD ids[2], mode;
	return GetConsoleProcessList(ids, 2) == 1 && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

void wait_for_enter()
{
	int c;
	while ((c = getchar()) != EOF && c != '\n') {
	}
}

void show_lines(const char *, const std::string &) {}

// --- input ---

std::string as_pattern(const std::string &input)
{
	DWORD a = GetFileAttributesW(sys(input).c_str());
	return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? winpath::dir_pattern(input) : input;
}

struct walk {
	HANDLE h;
	WIN32_FIND_DATAW data;
	bool pending;  // data holds an entry not yet handed out
};

walk *walk_open(fs &, const std::string &pattern)
{
	walk *w = new walk;
	w->h = FindFirstFileW(sys(pattern).c_str(), &w->data);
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
	if (!w->pending && (w->h == INVALID_HANDLE_VALUE || !FindNextFileW(w->h, &w->data)))
		return false;
	w->pending = false;
	name = narrow(w->data.cFileName);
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
	HANDLE h = CreateFileW(sys(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

FILE *open_input(fs &, const std::string &path) { return open_regular(path); }

// From the input's folder up to its drive's root (or \\server\share\),
// nearest first: a disc copied into any folder finds its own catalogue, and
// a disc in a drive finds it at the root, the last folder tried.
FILE *open_catalogue(fs &, const std::string &input, const std::string &source_dir, const char *const names[2],
                     int &variant, std::string &tried, std::string &from)
{
	std::wstring full = full_path(wide(input));
	std::string dir = full.empty() ? source_dir : winpath::source_dir(narrow(full.data(), full.size()));
	std::string root = winpath::root_of(dir);
	if (root.empty())
		root = "\\";
	// Named as on Linux, without its last separator but for a root's.
	from = dir.size() > root.size() && dir.back() == '\\' ? dir.substr(0, dir.size() - 1) : dir;
	for (std::string d = dir; !d.empty(); d = winpath::parent(d)) {
		for (int v = 1; v <= 2; v++) {
			std::string path = d + names[v - 1];
			if (FILE *f = open_regular(path)) {
				variant = v;
				tried = path;
				return f;
			}
		}
	}
	tried = root + names[1];
	return nullptr;
}

FILE *open_derived(fs &, const std::string &dir, const std::string &name, std::string &shown)
{
	shown = dir + name;
	return open_regular(shown);
}

bool derived_exists(fs &, const std::string &dir, const std::string &name, std::string &shown)
{
	shown = dir + name;
	if (GetFileAttributesW(sys(shown).c_str()) != INVALID_FILE_ATTRIBUTES)
		return true;
	DWORD e = GetLastError();
	return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
}

std::vector<derived_entry> open_variants(fs &handles, const std::string &dir, const std::string &name)
{
	std::vector<derived_entry> found;
	found.reserve(1);
	std::string shown;
	FILE *f = open_derived(handles, dir, name, shown);
	if (f || derived_exists(handles, dir, name, shown))
		found.push_back({shown, f});
	return found;
}

std::string companion_dir(const std::string &source_dir)
{
	std::string up = source_dir;
	for (char &c : up)
		if (c >= 'a' && c <= 'z')
			c = char(c - 'a' + 'A');
	return up;
}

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
			CreateDirectoryW(sys(dir.substr(0, i)).c_str(), nullptr);
	CreateDirectoryW(sys(dir).c_str(), nullptr);
	DWORD a = GetFileAttributesW(sys(dir).c_str());
	return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool may_replace(fs &, const std::string &dir, const std::string &name)
{
	DWORD a = GetFileAttributesW(sys(dir + name).c_str());
	return a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) || !(a & FILE_ATTRIBUTE_READONLY);
}

FILE *create_temp(fs &handles, const std::string &dir, const char *program, std::string &tmp)
{
	for (int tries = 0; tries < 100; tries++) {
		tmp = "." + std::string(program) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
		      std::to_string(handles.serial++) + ".tmp";
		std::wstring path = sys(dir + tmp);
		EnterCriticalSection(&pending_lock);
		HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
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
			remove_temp(handles, dir, tmp);
		}
		return f;
	}
	return nullptr;
}

// Someone may hold the old file for a moment (an antivirus, an indexer, an
// image viewer): a sharing violation or a denial is waited out for up to two
// seconds, in waits growing from 10 ms. A read-only file or a folder in the
// way will not go away: that fails at once.
bool replace_temp(fs &, const std::string &dir, const std::string &tmp, const std::string &name)
{
	std::wstring from = sys(dir + tmp), to = sys(dir + name);
	DWORD waited = 0;
	for (DWORD wait = 10;; wait *= 2) {
		EnterCriticalSection(&pending_lock);
		bool ok = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
		DWORD e = GetLastError();
		if (ok)
			pending.clear();
		LeaveCriticalSection(&pending_lock);
		if (ok)
			return true;
		if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED)
			return false;
		DWORD a = GetFileAttributesW(to.c_str());
		if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
			return false;
		if (waited >= 2000)
			return false;
		if (wait > 2000 - waited)
			wait = 2000 - waited;
		Sleep(wait);  // outside the lock: an interrupt is not kept waiting
		waited += wait;
	}
}

void remove_temp(fs &, const std::string &dir, const std::string &tmp)
{
	EnterCriticalSection(&pending_lock);
	DeleteFileW(sys(dir + tmp).c_str());
	pending.clear();
	LeaveCriticalSection(&pending_lock);
}
