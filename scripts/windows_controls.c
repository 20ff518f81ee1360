/* Prints the controls of the visible top-level windows whose title holds the text given, one a line in UTF-8:
 *   window<TAB>TITLE
 *   control<TAB>CLASS<TAB>ID<TAB>VISIBLE<TAB>CHECKED<TAB>TEXT
 *   item<TAB>ID<TAB>STATE<TAB>TEXT            for each item of a tree view (the installer's components)
 * CHECKED is a button's check state (0, 1, or 2 for indeterminate; 0 for anything that is not a check box or
 * radio button). STATE is a tree item's state image: for NSIS's components, 1 unchecked, 2 checked, and
 * higher for partly chosen or read-only ones. scripts/test_installer.sh builds it with MinGW and runs it
 * under Wine to read the installer's pages, which X cannot see into: their words, buttons and check boxes are
 * Windows controls drawn in one X window. windows_controls.exe TEXT Exits 1 when no such window is shown. */
// windows.h comes first: commctrl.h uses its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <stdio.h>
#include <string.h>
#include <wchar.h>

static void put(const wchar_t *text)
{
    char utf8[8192];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    if (n > 0)
        fwrite(utf8, 1, (size_t)(n - 1), stdout);
}

/* Tabs and line breaks inside a text would split its line. */
static void flatten(wchar_t *text)
{
    for (; *text; ++text)
        if (*text == L'\t' || *text == L'\r' || *text == L'\n')
            *text = L' ';
}

/* A tree view's items live in its own process: the item is asked for through memory lent there. */
static void treeItems(HWND tree)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(tree, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process)
        return;
    enum
    {
        textChars = 512
    };
    char *remote = VirtualAllocEx(process, NULL, sizeof(TVITEMW) + textChars * sizeof(wchar_t),
                                  MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote) {
        HTREEITEM item = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
        while (item) {
            TVITEMW tv = {0};
            wchar_t text[textChars] = {0};
            tv.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_STATE;
            tv.hItem = item;
            tv.stateMask = TVIS_STATEIMAGEMASK;
            tv.pszText = (wchar_t *)(remote + sizeof(TVITEMW));
            tv.cchTextMax = textChars;
            SIZE_T done = 0;
            if (WriteProcessMemory(process, remote, &tv, sizeof tv, &done) &&
                SendMessageW(tree, TVM_GETITEMW, 0, (LPARAM)remote) &&
                ReadProcessMemory(process, remote, &tv, sizeof tv, &done) &&
                ReadProcessMemory(process, remote + sizeof(TVITEMW), text, sizeof text - sizeof(wchar_t),
                                  &done)) {
                flatten(text);
                printf("item\t%d\t%u\t", GetDlgCtrlID(tree),
                       (unsigned)((tv.state & TVIS_STATEIMAGEMASK) >> 12));
                put(text);
                put(L"\n");
            }
            /* Depth first: a child, else the next sibling, else a parent's next sibling. */
            HTREEITEM next = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)item);
            while (!next && item) {
                next = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item);
                if (!next)
                    item = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, (LPARAM)item);
            }
            item = next;
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
}

static BOOL CALLBACK control(HWND hwnd, LPARAM unused)
{
    (void)unused;
    wchar_t cls[256], text[4096];
    GetClassNameW(hwnd, cls, 256);
    text[0] = 0;
    /* WM_GETTEXT rather than GetWindowText, which does not read other processes' controls. */
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, NULL);
    text[4095] = 0;
    flatten(text);
    LRESULT checked = 0;
    if (_wcsicmp(cls, L"Button") == 0) {
        LONG style = GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK;
        if (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX || style == BS_3STATE ||
            style == BS_AUTO3STATE || style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON)
            checked = SendMessageW(hwnd, BM_GETCHECK, 0, 0);
    }
    put(L"control\t");
    put(cls);
    printf("\t%d\t%d\t%d\t", GetDlgCtrlID(hwnd), IsWindowVisible(hwnd) ? 1 : 0, (int)checked);
    put(text);
    put(L"\n");
    if (_wcsicmp(cls, WC_TREEVIEWW) == 0)
        treeItems(hwnd);
    return TRUE;
}

static const wchar_t *wanted;
static int found;

static BOOL CALLBACK top(HWND hwnd, LPARAM unused)
{
    (void)unused;
    wchar_t title[1024];
    if (!IsWindowVisible(hwnd) || !GetWindowTextW(hwnd, title, 1024) || !wcsstr(title, wanted))
        return TRUE;
    found = 1;
    flatten(title);
    put(L"window\t");
    put(title);
    put(L"\n");
    /* Every descendant: the installer's page is a dialog inside the main one. */
    EnumChildWindows(hwnd, control, 0);
    return TRUE;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        fputs("usage: windows_controls.exe TEXT\n", stderr);
        return 2;
    }
    wanted = argv[1];
    EnumWindows(top, 0);
    fflush(stdout);
    return found ? 0 : 1;
}
