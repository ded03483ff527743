/* For the desktop test, run under Wine while the Windows program's file-open
 * dialog is open: prints what the dialog shows, one line each, as
 * "type: TEXT" for the file-type box, "choice: TEXT" for each entry of its
 * list and "file: NAME" for each entry of the file list.
 *
 * Wine carries the combo and list box messages to the dialog's process, but
 * not those of a list view, whose item holds a pointer: for Wine's
 * Explorer-style dialog that item and its text are placed in the dialog's
 * process. The old-style dialog of Windows lists files in a list box. */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>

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

int main(void)
{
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
