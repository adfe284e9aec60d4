// ipcserver.dll: the stand-in for the simulator's IPC server module. Loaded by
// the host like any module. It answers the registered message "FsasmLib:IPC"
// on the host's main window (FS98MAIN of this process) and on its own
// top-level window "UIPCMAIN" alike, by carrying out the request block found
// in the named mapping whose name the atom in wParam holds; "UIPCMAIN" also
// answers the version query 0x480. The variables it owns (ipc_owned.h): the
// read-only version words at 0x3304 and 0x3308, and the position at 0x0560,
// which is the globals block the host hands over through ImportTable.
// Options come from the process command line (--no-uipc, --ipc-version N,
// --ipc-build N, --ipc-simulator N, --ipc-late [MS], --ipc-answer N,
// --ipc-precreate NAME) or from ipcsrv_option.
// The windows and the DLL's attach and detach are here; the exchange is in
// ipcserver_exchange.cpp, the options and the version words in
// ipcserver_options.cpp.
#include "host/ipcserver.h"

static HINSTANCE inst;
CRITICAL_SECTION lock;
IpcSpace *space;
static UINT ipc_message;
HWND main_window;
static HWND uipc_window;
static WNDPROC previous_proc;
static UINT_PTR poll_timer;
static int class_registered;

static LRESULT CALLBACK main_hook(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == ipc_message && ipc_message)
        return exchange(wp);
    return CallWindowProcA(previous_proc, w, m, wp, lp);
}

static LRESULT CALLBACK uipc_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == VERSION_QUERY)
        return (LRESULT)(DWORD)opt_version;
    if (m == ipc_message && ipc_message)
        return exchange(wp);
    return DefWindowProcA(w, m, wp, lp);
}

void uipc_create(void)
{
    if (uipc_window || !opt_uipc)
        return;
    if (!class_registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = uipc_proc;
        wc.hInstance = inst;
        wc.lpszClassName = "UIPCMAIN";
        class_registered = RegisterClassA(&wc) != 0;
    }
    uipc_window = CreateWindowExA(0, "UIPCMAIN", "IPC server", WS_POPUP, 0, 0, 0, 0, NULL, NULL, inst, NULL);
}

void uipc_destroy(void)
{
    if (uipc_window)
        DestroyWindow(uipc_window);
    uipc_window = NULL;
}

// The host's main window of this process, if it exists yet.
static HWND find_main(void)
{
    static const char *classes[] = {"FS98MAIN", "MSCFSMAIN"};
    for (const char *cls : classes) {
        HWND w = NULL;
        while ((w = FindWindowExA(NULL, w, cls, NULL)) != NULL) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == GetCurrentProcessId())
                return w;
        }
    }
    return NULL;
}

static int attach(void)
{
    HWND w = find_main();
    if (!w)
        return 0;
    main_window = w;
    ipc_message = RegisterWindowMessageA("FsasmLib:IPC");
    previous_proc = (WNDPROC)SetWindowLongPtrA(w, GWLP_WNDPROC, (LONG_PTR)main_hook);
    uipc_create();
    return 1;
}

static void CALLBACK poll_proc(HWND, UINT, UINT_PTR, DWORD)
{
    if (attach()) {
        KillTimer(NULL, poll_timer);
        poll_timer = 0;
    }
}

BOOL WINAPI DllMain(HINSTANCE h, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        inst = h;
        InitializeCriticalSection(&lock);
        space = ipc_space_new();
        store_words();
        read_command_line();
        if (!attach())
            poll_timer = SetTimer(NULL, 0, POLL_MS, poll_proc);
    } else if (reason == DLL_PROCESS_DETACH) {
        if (poll_timer)
            KillTimer(NULL, poll_timer);
        if (main_window && IsWindow(main_window) &&
            (WNDPROC)GetWindowLongPtrA(main_window, GWLP_WNDPROC) == main_hook)
            SetWindowLongPtrA(main_window, GWLP_WNDPROC, (LONG_PTR)previous_proc);
        if (uipc_window && IsWindow(uipc_window))
            DestroyWindow(uipc_window);
        if (class_registered)
            UnregisterClassA("UIPCMAIN", inst);
        for (HANDLE m : precreated)
            CloseHandle(m);
        ipc_space_free(space);
        DeleteCriticalSection(&lock);
    }
    return TRUE;
}
