/* For the tests of the Windows programs under Wine.
 *
 * Without arguments, run while the Windows program's file-open dialog is
 * open: prints what the dialog shows, one line each, as "type: TEXT" for the
 * file-type box, "choice: TEXT" for each entry of its list and "file: NAME"
 * for each entry of the file list.
 *
 * "acp": prints "acp: N", the ANSI code page this probe runs with; it
 * carries the programs' manifest.
 * "resources EXE": prints the manifest of EXE, then "version: A.B.C.D" and
 * "NAME: TEXT" for each string of its version resource.
 * "hold FILE MS DIR PROGRAM ARG": opens FILE without delete sharing, runs
 * PROGRAM ARG, and once a temporary file appears in DIR holds FILE MS
 * milliseconds more; prints "temporary kept: yes" when the program was still
 * waiting then. Ends with the program's status.
 * "console PROGRAM ARG...": runs PROGRAM in a new console that the probe
 * shares, its three standard handles on it; once it has ended prints
 * "status: N" and then the console's rows, as UTF-8, trailing blanks cut.
 * "windows": prints "window: TITLE" for each dialog box shown, then "text:
 * TEXT" for each of its unnamed labels (a message box's message).
 * "alone FILE PROGRAM ARG...": runs PROGRAM in a new console that is its
 * own, with "x" and Enter already typed there. Two seconds after FILE
 * appears, joins the console and prints "waiting: yes" if PROGRAM has not
 * ended by then, else "waiting: no"; then the rows, then types Enter and
 * prints "status: N" once PROGRAM has ended.
 *
 * Wine carries the combo and list box messages to the dialog's process, but
 * not those of a list view, whose item holds a pointer: for Wine's
 * Explorer-style dialog that item and its text are placed in the dialog's
 * process. The old-style dialog of Windows lists files in a list box. */
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { text_max = 512, file_list = 0x460, shell_view = 0x461, type_box = 0x470 };

static void print(const char *what, const WCHAR *text)
{
	char utf8[4 * text_max];
	if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL))
		printf("%s: %s\n", what, utf8);
}

static HWND find_dialog(void)
{
	for (int i = 0; i < 300; i++) {
		HWND h = FindWindowA("#32770", "Open");
		if (h)
			return h;
		Sleep(100);
	}
	return NULL;
}

static void print_types(HWND box)
{
	WCHAR text[text_max] = {0};
	SendMessageW(box, WM_GETTEXT, text_max, (LPARAM)text);
	print("type", text);
	LRESULT n = SendMessageW(box, CB_GETCOUNT, 0, 0);
	for (LRESULT i = 0; i < n; i++)
		if (SendMessageW(box, CB_GETLBTEXTLEN, i, 0) < text_max &&
		    SendMessageW(box, CB_GETLBTEXT, i, (LPARAM)text) != CB_ERR)
			print("choice", text);
}

static void print_list_box(HWND box)
{
	WCHAR text[text_max];
	LRESULT n = SendMessageW(box, LB_GETCOUNT, 0, 0);
	for (LRESULT i = 0; i < n; i++)
		if (SendMessageW(box, LB_GETTEXTLEN, i, 0) < text_max &&
		    SendMessageW(box, LB_GETTEXT, i, (LPARAM)text) != LB_ERR)
			print("file", text);
}

static int print_list_view(HWND view)
{
	DWORD pid;
	GetWindowThreadProcessId(view, &pid);
	HANDLE p = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
	char *remote = p ? VirtualAllocEx(p, NULL, sizeof(LVITEMW) + sizeof(WCHAR) * text_max, MEM_COMMIT,
	                                  PAGE_READWRITE)
	                 : NULL;
	if (!remote) {
		puts("cannot reach the dialog's process");
		return 1;
	}
	LRESULT n = SendMessageW(view, LVM_GETITEMCOUNT, 0, 0);
	for (LRESULT i = 0; i < n; i++) {
		LVITEMW item = {0};
		item.mask = LVIF_TEXT;
		item.iItem = (int)i;
		item.pszText = (WCHAR *)(remote + sizeof item);
		item.cchTextMax = text_max;
		WCHAR text[text_max] = {0};
		if (!WriteProcessMemory(p, remote, &item, sizeof item, NULL))
			continue;
		SendMessageW(view, LVM_GETITEMTEXTW, i, (LPARAM)remote);
		if (ReadProcessMemory(p, remote + sizeof item, text, sizeof text - sizeof(WCHAR), NULL))
			print("file", text);
	}
	VirtualFreeEx(p, remote, 0, MEM_RELEASE);
	CloseHandle(p);
	return 0;
}

static int print_acp(void)
{
	printf("acp: %u\n", GetACP());
	return 0;
}

static int print_resources(const char *exe)
{
	HMODULE m = LoadLibraryExA(exe, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
	HRSRC r = m ? FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) : NULL;
	HGLOBAL g = r ? LoadResource(m, r) : NULL;
	if (!g) {
		puts("no manifest");
		return 1;
	}
	fwrite(LockResource(g), 1, SizeofResource(m, r), stdout);
	FreeLibrary(m);

	DWORD ignored, size = GetFileVersionInfoSizeA(exe, &ignored);
	char *info = size ? malloc(size) : NULL;
	VS_FIXEDFILEINFO *fixed;
	UINT len;
	if (!info || !GetFileVersionInfoA(exe, 0, size, info) || !VerQueryValueA(info, "\\", (void **)&fixed, &len)) {
		puts("no version");
		return 1;
	}
	printf("version: %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
	       fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
	static const char *names[] = {"FileVersion", "ProductVersion", "ProductName", "FileDescription",
	                              "LegalCopyright", "OriginalFilename"};
	for (size_t i = 0; i < sizeof names / sizeof *names; i++) {
		char key[64];
		char *text;
		snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", names[i]);
		if (VerQueryValueA(info, key, (void **)&text, &len) && len)
			printf("%s: %s\n", names[i], text);
	}
	free(info);
	return 0;
}

static int temp_in(const char *dir)
{
	char pattern[MAX_PATH];
	WIN32_FIND_DATAA d;
	snprintf(pattern, sizeof pattern, "%s.*.tmp", dir);
	HANDLE h = FindFirstFileA(pattern, &d);
	if (h == INVALID_HANDLE_VALUE)
		return 0;
	FindClose(h);
	return 1;
}

static int hold(char **argv)
{
	HANDLE f = CreateFileA(argv[0], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
	if (f == INVALID_HANDLE_VALUE) {
		puts("cannot open the file to hold");
		return 1;
	}
	char line[4 * MAX_PATH];
	snprintf(line, sizeof line, "\"%s\" \"%s\"", argv[3], argv[4]);
	STARTUPINFOA si;
	ZeroMemory(&si, sizeof si);
	si.cb = sizeof si;
	PROCESS_INFORMATION pi;
	fflush(stdout);
	if (!CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
		puts("cannot start the program");
		return 1;
	}
	for (int i = 0; i < 60000 && !temp_in(argv[2]) && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; i++)
		Sleep(1);
	Sleep((DWORD)atoi(argv[1]));
	int kept = temp_in(argv[2]);
	CloseHandle(f);
	WaitForSingleObject(pi.hProcess, INFINITE);
	DWORD status = 1;
	GetExitCodeProcess(pi.hProcess, &status);
	printf("temporary kept: %s\n", kept ? "yes" : "no");
	return (int)status;
}

/* The probe's own arguments from first on, as one command line that
 * CommandLineToArgvW reads back the same: each quoted, a backslash doubled
 * where a quote follows it. */
static WCHAR *command_line(WCHAR **args, int first, int n)
{
	size_t len = 1;
	for (int i = first; i < n; i++)
		len += 2 * wcslen(args[i]) + 3;
	WCHAR *line = malloc(len * sizeof(WCHAR)), *p = line;
	if (!line)
		return NULL;
	for (int i = first; i < n; i++) {
		if (i > first)
			*p++ = L' ';
		*p++ = L'"';
		for (const WCHAR *c = args[i];; c++) {
			size_t slashes = 0;
			for (; *c == L'\\'; c++)
				slashes++;
			size_t doubled = !*c || *c == L'"' ? 2 * slashes + (*c == L'"') : slashes;
			for (size_t k = 0; k < doubled; k++)
				*p++ = L'\\';
			if (!*c)
				break;
			*p++ = *c;
		}
		*p++ = L'"';
	}
	*p = 0;
	return line;
}

/* Inheritable handles on the input and the screen of this probe's console,
 * the screen made wider than the tests' lines but one. */
static int console_handles(HANDLE *in, HANDLE *out)
{
	SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
	*in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
	                  OPEN_EXISTING, 0, NULL);
	*out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
	                   OPEN_EXISTING, 0, NULL);
	COORD size = {200, 300};
	SetConsoleScreenBufferSize(*out, size);
	return *in != INVALID_HANDLE_VALUE && *out != INVALID_HANDLE_VALUE;
}

static int new_console(HANDLE *in, HANDLE *out)
{
	FreeConsole();
	return AllocConsole() && console_handles(in, out);
}

static int start_on(HANDLE in, HANDLE out, WCHAR **args, int first, int n, PROCESS_INFORMATION *pi)
{
	STARTUPINFOW si;
	ZeroMemory(&si, sizeof si);
	si.cb = sizeof si;
	si.dwFlags = STARTF_USESTDHANDLES;
	si.hStdInput = in;
	si.hStdOutput = out;
	si.hStdError = out;
	WCHAR *line = command_line(args, first, n);
	// Under load, Wine now and then fails to start a process it starts a
	// moment later: a few tries before the test is told.
	int ok = 0;
	for (int tries = 0; line && !ok && tries < 5; tries++) {
		ok = CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &si, pi);
		if (!ok)
			Sleep(500);
	}
	free(line);
	return ok;
}

/* Every row of the screen down to the cursor's, as UTF-8. */
static void print_rows(HANDLE out)
{
	CONSOLE_SCREEN_BUFFER_INFO info;
	if (!GetConsoleScreenBufferInfo(out, &info)) {
		puts("cannot read the screen");
		return;
	}
	WCHAR row[text_max];
	SHORT width = info.dwSize.X < text_max - 1 ? info.dwSize.X : text_max - 1;
	SHORT last = info.dwCursorPosition.X ? info.dwCursorPosition.Y : info.dwCursorPosition.Y - 1;
	for (SHORT y = 0; y <= last; y++) {
		COORD at = {0, y};
		DWORD got = 0;
		ReadConsoleOutputCharacterW(out, row, (DWORD)width, at, &got);
		while (got && row[got - 1] == L' ')
			got--;
		row[got] = 0;
		char utf8[4 * text_max];
		if (WideCharToMultiByte(CP_UTF8, 0, row, -1, utf8, sizeof utf8, NULL, NULL))
			printf("%s\n", utf8);
	}
}

/* Keys as typed on the console's keyboard: each pressed and released. */
static void type_keys(HANDLE in, const WCHAR *keys)
{
	for (; *keys; keys++) {
		INPUT_RECORD r[2];
		ZeroMemory(r, sizeof r);
		for (int i = 0; i < 2; i++) {
			r[i].EventType = KEY_EVENT;
			r[i].Event.KeyEvent.bKeyDown = i == 0;
			r[i].Event.KeyEvent.wRepeatCount = 1;
			r[i].Event.KeyEvent.wVirtualKeyCode = *keys == L'\r' ? VK_RETURN : (WORD)VkKeyScanW(*keys) & 0xFF;
			r[i].Event.KeyEvent.uChar.UnicodeChar = *keys;
		}
		DWORD n;
		WriteConsoleInputW(in, r, 2, &n);
	}
}

static int end_status(PROCESS_INFORMATION *pi)
{
	WaitForSingleObject(pi->hProcess, 60000);
	DWORD status = 1;
	GetExitCodeProcess(pi->hProcess, &status);
	return (int)status;
}

static int in_console(WCHAR **args, int n)
{
	HANDLE in, out;
	PROCESS_INFORMATION pi;
	fflush(stdout);
	if (!new_console(&in, &out) || !start_on(in, out, args, 2, n, &pi)) {
		puts("cannot start the program in a console");
		return 1;
	}
	printf("status: %d\n", end_status(&pi));
	print_rows(out);
	return 0;
}

static int alone(WCHAR **args, int n)
{
	HANDLE in, out;
	PROCESS_INFORMATION pi;
	fflush(stdout);
	if (!new_console(&in, &out)) {
		puts("cannot make a console");
		return 1;
	}
	type_keys(in, L"x\r");
	if (!start_on(in, out, args, 3, n, &pi)) {
		puts("cannot start the program in a console");
		return 1;
	}
	/* Gone before the program looks whether its console is its own. */
	CloseHandle(in);
	CloseHandle(out);
	FreeConsole();
	for (int i = 0; i < 600 && GetFileAttributesW(args[2]) == INVALID_FILE_ATTRIBUTES &&
	                WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT;
	     i++) {
	}
	int waiting = WaitForSingleObject(pi.hProcess, 2000) == WAIT_TIMEOUT;
	printf("waiting: %s\n", waiting ? "yes" : "no");
	if (waiting && AttachConsole(pi.dwProcessId) && console_handles(&in, &out)) {
		print_rows(out);
		type_keys(in, L"\r");
	}
	printf("status: %d\n", end_status(&pi));
	return 0;
}

static BOOL CALLBACK print_label(HWND h, LPARAM dialog)
{
	WCHAR cls[16], text[text_max] = {0};
	if (GetParent(h) == (HWND)dialog && GetDlgCtrlID(h) == 0xFFFF && GetClassNameW(h, cls, 16) &&
	    !lstrcmpiW(cls, L"Static") && SendMessageW(h, WM_GETTEXT, text_max, (LPARAM)text) > 0)
		print("text", text);
	return TRUE;
}

static BOOL CALLBACK print_dialog(HWND h, LPARAM unused)
{
	(void)unused;
	WCHAR cls[16], title[text_max] = {0};
	if (!IsWindowVisible(h) || !GetClassNameW(h, cls, 16) || lstrcmpW(cls, L"#32770"))
		return TRUE;
	GetWindowTextW(h, title, text_max);
	print("window", title);
	EnumChildWindows(h, print_label, (LPARAM)h);
	return TRUE;
}

int main(int argc, char **argv)
{
	if (argc == 2 && !strcmp(argv[1], "windows"))
		return !EnumWindows(print_dialog, 0);
	if (argc >= 3 && (!strcmp(argv[1], "console") || (argc >= 4 && !strcmp(argv[1], "alone")))) {
		int n;
		WCHAR **args = CommandLineToArgvW(GetCommandLineW(), &n);
		if (!args || n != argc)
			return 1;
		return !strcmp(argv[1], "console") ? in_console(args, n) : alone(args, n);
	}
	if (argc == 2 && !strcmp(argv[1], "acp"))
		return print_acp();
	if (argc == 3 && !strcmp(argv[1], "resources"))
		return print_resources(argv[2]);
	if (argc == 7 && !strcmp(argv[1], "hold"))
		return hold(argv + 2);

	HWND dlg = find_dialog();
	HWND types = dlg ? GetDlgItem(dlg, type_box) : NULL;
	if (!types) {
		puts("no dialog with a file-type box");
		return 1;
	}
	print_types(types);
	HWND view = FindWindowExW(GetDlgItem(dlg, shell_view), NULL, WC_LISTVIEWW, NULL);
	if (view)
		return print_list_view(view);
	print_list_box(GetDlgItem(dlg, file_list));
	return 0;
}
