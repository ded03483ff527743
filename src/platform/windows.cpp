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

// A console is written UTF-16 with WriteConsoleW, which does not depend on
// its code page: the C runtime turns each byte of UTF-8 into a character of
// its own before the console sees it, and Windows 7 miscounts byte writes at
// code page 65001. The text goes in blocks cut between characters, since
// Windows 7 also refuses a single console write past about 64 KB; each
// "\n" as "\r\n", as the C runtime writes it, so that no console mode
// makes a line start where the last one ended. Anything else is given the
// bytes.
bool write_stream(FILE *stream, const char *text, size_t n)
{
	DWORD mode;
	HANDLE h = stream == stdout ? GetStdHandle(STD_OUTPUT_HANDLE)
	           : stream == stderr ? GetStdHandle(STD_ERROR_HANDLE)
	                              : INVALID_HANDLE_VALUE;
	if (!GetConsoleMode(h, &mode)) {
		bool ok = fwrite(text, 1, n, stream) == n;
		return fflush(stream) == 0 && ok;
	}
	if (fflush(stream) != 0)
		return false;
	enum { block = 8192 };
	wchar_t w[block], line[2 * block];
	for (size_t at = 0; at < n;) {
		size_t end = n - at > block ? at + block : n;
		for (int back = 0; back < 3 && end < n && (text[end] & 0xC0) == 0x80; back++)
			end--;  // to the first byte of a character
		int got = MultiByteToWideChar(CP_UTF8, 0, text + at, int(end - at), w, block);
		if (got <= 0)
			return false;
		DWORD len = 0;
		for (int i = 0; i < got; i++) {
			if (w[i] == L'\n')
				line[len++] = L'\r';
			line[len++] = w[i];
		}
		for (DWORD done = 0; done < len;) {
			DWORD wrote;
			if (!WriteConsoleW(h, line + done, len - done, &wrote, nullptr) || wrote == 0)
				return false;
			done += wrote;
		}
		at = end;
	}
	return true;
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
	// A name typed wrong is refused by the dialog, which stays open, rather
	// than by the run once the dialog has gone.
	ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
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
	DWORD ids[2];
	return GetConsoleProcessList(ids, 2) == 1 && console_input();
}

bool console_input()
{
	DWORD mode;
	return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

// Keys typed during the run (while the dialog was open) are dropped: only
// an Enter pressed after the prompt closes the window.
void wait_for_enter()
{
	FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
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
	bool pending;     // data holds an entry not yet handed out
	std::string dir;  // the folder's path, with its separator: the system's calls take paths
};

static walk *find_first(const std::string &pattern)
{
	walk *w = new walk;
	w->dir = winpath::source_dir(pattern);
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

walk *walk_open(fs &, const std::string &pattern) { return find_first(pattern); }

// A Windows name holds no * or ?: the file named is the only match.
walk *walk_open_exact(fs &sys, const std::string &path) { return walk_open(sys, path); }

walk *walk_open_in(walk *, const std::string &, const std::string &dir) { return find_first(winpath::dir_pattern(dir)); }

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

// A folder's volume and file index: the same for every path that names it.
static folder_id identity_of(const std::string &dir)
{
	folder_id id;
	HANDLE h = CreateFileW(sys(dir).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
	                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	BY_HANDLE_FILE_INFORMATION info;
	if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) &&
	    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
		id.a = info.dwVolumeSerialNumber;
		id.b = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
		id.known = true;
	}
	if (h != INVALID_HANDLE_VALUE)
		CloseHandle(h);
	return id;
}

folder_id folder_identity(fs &, const std::string &dir) { return identity_of(dir); }

bool walk_entry_is(walk *w, const folder_id &id)
{
	folder_id here = identity_of(w->dir + narrow(w->data.cFileName));
	return id.known && here.known && here.a == id.a && here.b == id.b;
}

static FILE *open_regular(const std::string &path);

FILE *walk_open_file(walk *w, const std::string &name) { return open_regular(w->dir + name); }

FILE *walk_open_catalogue(walk *w, const char *const names[2], int &variant, std::string &name)
{
	for (int v = 1; v <= 2; v++) {
		if (FILE *f = open_regular(w->dir + names[v - 1])) {
			variant = v;
			name = names[v - 1];
			return f;
		}
	}
	return nullptr;
}

void walk_close(walk *w)
{
	if (!w)
		return;
	if (w->h != INVALID_HANDLE_VALUE)
		FindClose(w->h);
	delete w;
}

std::string source_dir_of(const std::string &input) { return winpath::source_dir(input); }

std::string parent_folder(const std::string &dir) { return winpath::parent(dir); }

std::string current_folder()
{
	std::wstring here = full_path(L".");
	return as_dir(narrow(here.data(), here.size()));
}

std::string full_path_of(const std::string &path)
{
	std::wstring full = full_path(wide(path));
	return full.empty() ? path : narrow(full.data(), full.size());
}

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

bool seek_file(FILE *f, uint64_t at) { return _fseeki64(f, int64_t(at), SEEK_SET) == 0; }

bool file_length(FILE *f, size_t &len)
{
	LARGE_INTEGER n;
	if (!GetFileSizeEx(HANDLE(_get_osfhandle(_fileno(f))), &n) || n.QuadPart < 0)
		return false;
	len = size_t(n.QuadPart);
	return true;
}

// --- output ---

bool is_one_name(const std::string &part) { return part.find_first_of("\\:") == std::string::npos; }

std::string as_dir(const std::string &dir)
{
	char last = dir.empty() ? 0 : dir.back();
	return last == '\\' || last == '/' || last == ':' ? dir : dir + "\\";
}

// A FILETIME (100 ns since 1601) in nanoseconds since 1970.
static uint64_t unix_ns(const FILETIME &t)
{
	uint64_t v = uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
	return v < 116444736000000000ull ? 0 : (v - 116444736000000000ull) * 100;
}

bool file_stamp(fs &, const std::string &path, uint64_t &length, uint64_t &time)
{
	WIN32_FILE_ATTRIBUTE_DATA a;
	if (!GetFileAttributesExW(sys(path).c_str(), GetFileExInfoStandard, &a) ||
	    (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
		return false;
	length = uint64_t(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
	time = unix_ns(a.ftLastWriteTime);
	return true;
}

bool file_stamp(FILE *f, uint64_t &length, uint64_t &time)
{
	HANDLE h = (HANDLE)_get_osfhandle(_fileno(f));
	BY_HANDLE_FILE_INFORMATION a;
	if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &a) ||
	    (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
		return false;
	length = uint64_t(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
	time = unix_ns(a.ftLastWriteTime);
	return true;
}

// A file held open cannot be replaced (MoveFileEx over it is refused),
// so what is held is a copy.
FILE *open_snapshot(fs &sys, const std::string &path)
{
	FILE *f = open_input(sys, path);
	FILE *copy = f ? scratch_file() : nullptr;
	bool ok = copy != nullptr;
	char buf[1 << 14];
	for (size_t n; ok && (n = fread(buf, 1, sizeof buf, f)) > 0;)
		ok = fwrite(buf, 1, n, copy) == n;
	ok = ok && !ferror(f) && fflush(copy) == 0 && fseek(copy, 0, SEEK_SET) == 0;
	if (f)
		fclose(f);
	if (!ok && copy) {
		fclose(copy);
		copy = nullptr;
	}
	return copy;
}

uint64_t time_now()
{
	FILETIME t;
	GetSystemTimeAsFileTime(&t);
	return unix_ns(t);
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

// The C runtime's tmpfile() writes into the root of the drive, where a user
// may not: a file of the user's temporary folder, deleted by the system
// when its last handle closes, however the process ends.
FILE *scratch_file()
{
	std::vector<wchar_t> dir(MAX_PATH + 1), name(MAX_PATH + 1);
	DWORD n = GetTempPathW(DWORD(dir.size()), dir.data());
	if (n == 0 || n > dir.size() || !GetTempFileNameW(dir.data(), L"qzt", 0, name.data()))
		return nullptr;
	HANDLE h = CreateFileW(name.data(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
	                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
	if (h == INVALID_HANDLE_VALUE) {
		DeleteFileW(name.data());
		return nullptr;
	}
	int fd = _open_osfhandle(intptr_t(h), _O_RDWR | _O_BINARY);
	FILE *f = fd < 0 ? nullptr : _fdopen(fd, "w+b");
	if (!f) {
		if (fd < 0)
			CloseHandle(h);
		else
			_close(fd);
	}
	return f;
}

// The console event handler takes the lock before it ends the process: held,
// it waits. The lock may be taken again by the thread that holds it.
interrupts_held::interrupts_held() { EnterCriticalSection(&pending_lock); }

interrupts_held::~interrupts_held() { LeaveCriticalSection(&pending_lock); }

bool append_to_file(fs &, const std::string &dir, const std::string &name, const std::string &text)
{
	HANDLE h = CreateFileW(sys(dir + name).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
	                       FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return false;
	bool ok = GetFileType(h) == FILE_TYPE_DISK;
	for (size_t at = 0; ok && at < text.size();) {
		DWORD n = 0, want = DWORD(text.size() - at < (1u << 30) ? text.size() - at : 1u << 30);
		ok = WriteFile(h, text.data() + at, want, &n, nullptr) && n > 0;
		at += n;
	}
	return CloseHandle(h) && ok;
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
