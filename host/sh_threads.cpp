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

std::string thread_image(void *address, uintptr_t *base)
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

bool host_threads(std::vector<HostThread> *out)
{
    out->clear();
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return false;
    DWORD self = GetCurrentProcessId();
    THREADENTRY32 e;
    memset(&e, 0, sizeof e);
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e)) {
        if (e.th32OwnerProcessID == self) {
            HostThread t;
            t.tid = e.th32ThreadID;
            t.start = thread_start_address(e.th32ThreadID);
            t.image = thread_image(t.start, &t.base);
            out->push_back(t);
        }
        e.dwSize = sizeof e;
    }
    CloseHandle(snap);
    return true;
}

void cmd_threads(std::string *answer)
{
    std::vector<HostThread> threads;
    if (!host_threads(&threads)) {
        *answer += "err system the threads cannot be listed\n";
        return;
    }
    for (const HostThread &t : threads) {
        char line[400];
        snprintf(line, sizeof line, "| tid=%lu module=%s start=0x%lx offset=0x%lx ui=%d\n",
                 (unsigned long)t.tid, t.image.c_str(), (unsigned long)(uintptr_t)t.start,
                 (unsigned long)((uintptr_t)t.start - t.base), t.tid == g_ui_thread);
        *answer += line;
    }
    char fin[64];
    snprintf(fin, sizeof fin, "ok threads=%u\n", (unsigned)threads.size());
    *answer += fin;
}

int threads_started_in(HMODULE module)
{
    std::vector<HostThread> threads;
    host_threads(&threads);
    int n = 0;
    for (const HostThread &t : threads)
        n += t.start && t.base == (uintptr_t)module;
    return n;
}
