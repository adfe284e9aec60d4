// The control channel's "threads" command: every thread of the host process
// with the module its start routine lies in, so that a test can count the
// threads a module has started (its sync thread, say) from outside. The start
// routine is the one the thread was created with (the Win32 start address the
// system keeps for it), looked up among the loaded images.
#include "host/simhost.h"
#include <tlhelp32.h>
#include <stdio.h>
#include <string.h>

typedef LONG(WINAPI *QueryThreadFn)(HANDLE, int, PVOID, ULONG, PULONG);
enum { THREAD_START_ADDRESS_CLASS = 9 }; /* ThreadQuerySetWin32StartAddress */

static void *thread_start_address(DWORD tid)
{
    static QueryThreadFn query =
        (QueryThreadFn)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                              "NtQueryInformationThread");
    if (!query)
        return NULL;
    HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, tid);
    if (!t)
        return NULL;
    void *start = NULL;
    if (query(t, THREAD_START_ADDRESS_CLASS, &start, sizeof start, NULL) != 0)
        start = NULL;
    CloseHandle(t);
    return start;
}

// The file name (without its folder) of the image holding the address, and
// the image's base; "-" when no image holds it.
static std::string image_of(void *address, uintptr_t *base)
{
    HMODULE m = NULL;
    *base = 0;
    if (!address || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        (LPCSTR)address, &m))
        return "-";
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(m, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return "-";
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    *base = (uintptr_t)m;
    return name;
}

// Calls fn(tid, start) for every thread of this process; false when the
// threads cannot be listed.
template <typename F> static bool each_thread(F fn)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return false;
    DWORD self = GetCurrentProcessId();
    THREADENTRY32 e;
    memset(&e, 0, sizeof e);
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e)) {
        if (e.th32OwnerProcessID == self)
            fn(e.th32ThreadID, thread_start_address(e.th32ThreadID));
        e.dwSize = sizeof e;
    }
    CloseHandle(snap);
    return true;
}

void cmd_threads(std::string *answer)
{
    unsigned count = 0;
    bool listed = each_thread([&](DWORD tid, void *start) {
        uintptr_t base;
        std::string module = image_of(start, &base);
        char line[400];
        snprintf(line, sizeof line, "| tid=%lu module=%s start=0x%lx offset=0x%lx ui=%d\n",
                 (unsigned long)tid, module.c_str(), (unsigned long)(uintptr_t)start,
                 (unsigned long)((uintptr_t)start - base), tid == g_ui_thread);
        *answer += line;
        count++;
    });
    if (!listed) {
        *answer += "err system the threads cannot be listed\n";
        return;
    }
    char fin[64];
    snprintf(fin, sizeof fin, "ok threads=%u\n", count);
    *answer += fin;
}

int threads_started_in(HMODULE module)
{
    int n = 0;
    each_thread([&](DWORD, void *start) {
        uintptr_t base;
        image_of(start, &base);
        n += start && base == (uintptr_t)module;
    });
    return n;
}
