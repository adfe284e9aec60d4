// The control channel's "threads" command: every thread of the host process
// with the module its start routine lies in, so that a test can count the
// threads a module has started (its sync thread, say) from outside. The start
// routine is the one the thread was created with (the Win32 start address the
// system keeps for it), looked up among the loaded images. "threads name TID"
// gives one thread of the process the name "w<TID>" the way a debugger is
// told a thread's name (exception 0x406D1388), which Wine passes on to the
// system's thread (its comm under /proc): a benchmark outside the process
// then finds that thread's processor time with no guessing.
#include "host/simhost.h"
#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>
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

// Thread names for a debugger: raised with the thread's id, seen first by
// this handler, which lets the program go on.
static LONG WINAPI name_seen(EXCEPTION_POINTERS *e)
{
    return e->ExceptionRecord->ExceptionCode == 0x406D1388 ? EXCEPTION_CONTINUE_EXECUTION
                                                           : EXCEPTION_CONTINUE_SEARCH;
}

static void name_thread(const std::vector<std::string> &w, std::string *answer)
{
    char *end = NULL;
    unsigned long tid = w.size() == 3 ? strtoul(w[2].c_str(), &end, 10) : 0;
    if (!tid || !end || *end) {
        *answer += "err syntax threads name TID\n";
        return;
    }
    std::vector<HostThread> threads;
    bool found = false;
    if (host_threads(&threads))
        for (const HostThread &t : threads)
            found = found || t.tid == tid;
    if (!found) {
        *answer += "err notfound no such thread in this process\n";
        return;
    }
    char name[16];
    snprintf(name, sizeof name, "w%lu", tid);
    ULONG_PTR info[4] = {0x1000, (ULONG_PTR)name, (ULONG_PTR)tid, 0};
    PVOID handler = AddVectoredExceptionHandler(1, name_seen);
    if (!handler) {
        *answer += "err system no exception handler\n";
        return;
    }
    RaiseException(0x406D1388, 0, 4, info);
    RemoveVectoredExceptionHandler(handler);
    *answer += std::string("ok name=") + name + "\n";
}

void cmd_threads(const std::vector<std::string> &w, std::string *answer)
{
    if (w.size() >= 2 && w[1] == "name")
        return name_thread(w, answer);
    if (w.size() != 1) {
        *answer += "err syntax threads [name TID]\n";
        return;
    }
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
