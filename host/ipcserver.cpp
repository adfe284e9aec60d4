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
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "host/ipc_exec.h"
#include "host/ipc_owned.h"
#include "host/ipc_space.h"

enum { VERSION_QUERY = 0x480, DEFAULT_LATE_MS = 3000, POLL_MS = 200 };

static HINSTANCE inst;
static CRITICAL_SECTION lock;
static IpcSpace *space;
static UINT ipc_message;
static HWND main_window, uipc_window;
static WNDPROC previous_proc;
static UINT_PTR poll_timer;
static volatile LONG exchanges;
static volatile LONG opt_version = 10085;
static volatile LONG opt_build;
static volatile LONG opt_simulator = (LONG)IPC_SIMULATOR_WORD;
static volatile LONG opt_late_ms;
static volatile LONG opt_answer = 1;
static volatile LONG opt_uipc = 1;
static std::vector<HANDLE> precreated;
static int class_registered;

// The host fills in its globals block (id 0x02) after loading the module; a
// process that loads the server without a host leaves it 0, and the position
// variables are then stored like any other.
extern "C" {
uint32_t ImportTable[4] = {0x02, 0, 0, 0};
}

static IpcVars vars_now(void)
{
    IpcVars v = {space, (unsigned char *)(uintptr_t)ImportTable[1]};
    return v;
}

static int vars_read(void *, uint32_t offset, uint32_t size, unsigned char *out)
{
    IpcVars v = vars_now();
    return ipc_vars_read(&v, offset, size, out);
}

static int vars_write(void *, uint32_t offset, uint32_t size, const unsigned char *in)
{
    IpcVars v = vars_now();
    return ipc_vars_write(&v, offset, size, in);
}

// The version words follow the options.
static void store_words(void)
{
    EnterCriticalSection(&lock);
    ipc_vars_set_words(space, ipc_version_word((uint32_t)opt_version, (uint32_t)opt_build),
                       (uint32_t)opt_simulator);
    LeaveCriticalSection(&lock);
}

// Exact size of the mapping behind a view: the section's size when ntdll
// tells it, else the committed region of the view (whole pages).
typedef LONG(WINAPI *NtQuerySectionFn)(HANDLE, int, PVOID, ULONG, PULONG);
struct SectionBasic {
    PVOID base;
    ULONG attributes;
    LARGE_INTEGER size;
};

static size_t mapping_size(HANDLE mapping, void *view)
{
    static NtQuerySectionFn query =
        (NtQuerySectionFn)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySection");
    MEMORY_BASIC_INFORMATION mbi;
    size_t region = VirtualQuery(view, &mbi, sizeof mbi) ? mbi.RegionSize : 0;
    if (query) {
        SectionBasic sb;
        ULONG got = 0;
        if (query(mapping, 0, &sb, sizeof sb, &got) == 0 && sb.size.QuadPart > 0 &&
            (uint64_t)sb.size.QuadPart <= region)
            return (size_t)sb.size.QuadPart;
    }
    return region;
}

static LRESULT exchange(WPARAM wp)
{
    char name[256];
    if (!GlobalGetAtomNameA((ATOM)wp, name, sizeof name))
        return 0;
    HANDLE m = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE | SECTION_QUERY, FALSE, name);
    if (!m)
        return 0;
    unsigned char *view = (unsigned char *)MapViewOfFile(m, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!view) {
        CloseHandle(m);
        return 0;
    }
    size_t size = mapping_size(m, view);
    IpcVarOps ops = {NULL, vars_read, vars_write};
    EnterCriticalSection(&lock);
    int ok = ipc_exec_block(view, size, &ops);
    LeaveCriticalSection(&lock);
    UnmapViewOfFile(view);
    CloseHandle(m);
    InterlockedIncrement(&exchanges);
    if (opt_late_ms > 0)
        Sleep((DWORD)opt_late_ms);
    return ok ? (LRESULT)opt_answer : 0;
}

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

static void uipc_create(void)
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

static void uipc_destroy(void)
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

static int precreate(const char *pattern)
{
    // "%X" in the name stands for this process's id, as the client writes it.
    std::string n = pattern;
    char pid[16];
    snprintf(pid, sizeof pid, "%X", (unsigned)GetCurrentProcessId());
    for (size_t at; (at = n.find("%X")) != std::string::npos;)
        n.replace(at, 2, pid);
    const char *name = n.c_str();
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 0x10000, name);
    if (!h)
        return 0;
    EnterCriticalSection(&lock);
    precreated.push_back(h);
    LeaveCriticalSection(&lock);
    return 1;
}

static int number(const char *s, long long *out)
{
    if (!s || !*s)
        return 0;
    char *end;
    long long v = strtoll(s, &end, 0);
    if (*end)
        return 0;
    *out = v;
    return 1;
}

extern "C" int __cdecl ipcsrv_option(const char *name, const char *value)
{
    long long v;
    std::string n = name ? name : "";
    const char *val = value ? value : "";
    if (n == "version" && number(val, &v)) {
        InterlockedExchange(&opt_version, (LONG)(DWORD)v);
        store_words();
        return 1;
    }
    if (n == "build" && number(val, &v) && v >= 0 && v <= 0xFFFF) {
        InterlockedExchange(&opt_build, (LONG)v);
        store_words();
        return 1;
    }
    if (n == "simulator" && number(val, &v)) {
        InterlockedExchange(&opt_simulator, (LONG)(DWORD)v);
        store_words();
        return 1;
    }
    if (n == "answer" && number(val, &v)) {
        InterlockedExchange(&opt_answer, (LONG)v);
        return 1;
    }
    if (n == "late") {
        if (!*val || !strcmp(val, "on"))
            v = DEFAULT_LATE_MS;
        else if (!strcmp(val, "off"))
            v = 0;
        else if (!number(val, &v) || v < 0)
            return 0;
        InterlockedExchange(&opt_late_ms, (LONG)v);
        return 1;
    }
    if (n == "uipc") {
        int on = !strcmp(val, "1") || !strcmp(val, "on");
        if (!on && strcmp(val, "0") && strcmp(val, "off"))
            return 0;
        InterlockedExchange(&opt_uipc, on);
        if (on && main_window)
            uipc_create();
        else if (!on)
            uipc_destroy();
        return 1;
    }
    if (n == "precreate" && *val)
        return precreate(val);
    return 0;
}

extern "C" int __cdecl ipcsrv_read(unsigned offset, unsigned size, void *out)
{
    EnterCriticalSection(&lock);
    int ok = vars_read(NULL, offset, size, (unsigned char *)out);
    LeaveCriticalSection(&lock);
    return ok;
}

extern "C" int __cdecl ipcsrv_write(unsigned offset, unsigned size, const void *in)
{
    EnterCriticalSection(&lock);
    int ok = vars_write(NULL, offset, size, (const unsigned char *)in);
    LeaveCriticalSection(&lock);
    return ok;
}

extern "C" unsigned __cdecl ipcsrv_count(void)
{
    return (unsigned)exchanges;
}

// Command line words, with "..." grouping as the C runtime does it.
static std::vector<std::string> command_words(void)
{
    std::vector<std::string> out;
    const char *p = GetCommandLineA();
    while (*p) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            break;
        std::string w;
        int quoted = 0;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"')
                quoted = !quoted;
            else
                w += *p;
            p++;
        }
        out.push_back(w);
    }
    return out;
}

static void read_command_line(void)
{
    std::vector<std::string> w = command_words();
    for (size_t i = 1; i < w.size(); i++) {
        const std::string &a = w[i];
        const char *next = i + 1 < w.size() ? w[i + 1].c_str() : NULL;
        long long v;
        if (a == "--no-uipc") {
            opt_uipc = 0;
        } else if (a == "--ipc-version" && next) {
            ipcsrv_option("version", next);
            i++;
        } else if (a == "--ipc-build" && next) {
            ipcsrv_option("build", next);
            i++;
        } else if (a == "--ipc-simulator" && next) {
            ipcsrv_option("simulator", next);
            i++;
        } else if (a == "--ipc-answer" && next) {
            ipcsrv_option("answer", next);
            i++;
        } else if (a == "--ipc-late") {
            if (next && number(next, &v)) {
                ipcsrv_option("late", next);
                i++;
            } else {
                ipcsrv_option("late", "on");
            }
        } else if (a == "--ipc-precreate" && next) {
            precreate(next);
            i++;
        }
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
