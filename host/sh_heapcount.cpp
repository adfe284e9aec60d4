// Counting the heap requests that chosen modules make, thread by thread, for
// the benchmarks ("0 heap allocations per datagram" is counted, not read from
// the code). "heapcount start NAME..." points every heap import of the named
// loaded modules at a counter that calls on to the real function, and starts
// the counts from 0; "heapcount" lists the counts per thread, with the module
// in which each thread started, for every thread of the process. What the platform allocates inside its own
// calls is not counted: only what the modules' code asks for. The imports are
// found by name: msvcrt's malloc family, kernel32's heap, local, global and
// virtual allocations, ntdll's RtlAllocateHeap.
#include "host/simhost.h"
#include "host/ctl_text.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

struct thread_count {
    volatile LONG tid; // 0: a free slot
    volatile LONG allocs;
    volatile LONG bytes;
};
thread_count counts[64];
volatile LONG lost; // requests of threads beyond the table

void note(size_t size)
{
    LONG me = (LONG)GetCurrentThreadId();
    for (thread_count &c : counts) {
        if (c.tid != me && (c.tid != 0 || InterlockedCompareExchange(&c.tid, me, 0) != 0))
            continue;
        if (c.tid != me)
            continue; // another thread claimed it first
        InterlockedIncrement(&c.allocs);
        InterlockedExchangeAdd(&c.bytes, (LONG)size);
        return;
    }
    InterlockedIncrement(&lost);
}

// The real functions, as the first patched import slot held them.
void *(__cdecl *real_malloc)(size_t);
void *(__cdecl *real_calloc)(size_t, size_t);
void *(__cdecl *real_realloc)(void *, size_t);
char *(__cdecl *real_strdup)(const char *);
LPVOID(WINAPI *real_HeapAlloc)(HANDLE, DWORD, SIZE_T);
LPVOID(WINAPI *real_HeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
HLOCAL(WINAPI *real_LocalAlloc)(UINT, SIZE_T);
HLOCAL(WINAPI *real_LocalReAlloc)(HLOCAL, SIZE_T, UINT);
HGLOBAL(WINAPI *real_GlobalAlloc)(UINT, SIZE_T);
HGLOBAL(WINAPI *real_GlobalReAlloc)(HGLOBAL, SIZE_T, UINT);
LPVOID(WINAPI *real_VirtualAlloc)(LPVOID, SIZE_T, DWORD, DWORD);
PVOID(WINAPI *real_RtlAllocateHeap)(PVOID, ULONG, SIZE_T);

void *__cdecl counted_malloc(size_t n) { note(n); return real_malloc(n); }
void *__cdecl counted_calloc(size_t n, size_t m) { note(n * m); return real_calloc(n, m); }
void *__cdecl counted_realloc(void *p, size_t n) { note(n); return real_realloc(p, n); }
char *__cdecl counted_strdup(const char *s) { note(s ? strlen(s) + 1 : 0); return real_strdup(s); }
LPVOID WINAPI counted_HeapAlloc(HANDLE h, DWORD f, SIZE_T n) { note(n); return real_HeapAlloc(h, f, n); }
LPVOID WINAPI counted_HeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) { note(n); return real_HeapReAlloc(h, f, p, n); }
HLOCAL WINAPI counted_LocalAlloc(UINT f, SIZE_T n) { note(n); return real_LocalAlloc(f, n); }
HLOCAL WINAPI counted_LocalReAlloc(HLOCAL h, SIZE_T n, UINT f) { note(n); return real_LocalReAlloc(h, n, f); }
HGLOBAL WINAPI counted_GlobalAlloc(UINT f, SIZE_T n) { note(n); return real_GlobalAlloc(f, n); }
HGLOBAL WINAPI counted_GlobalReAlloc(HGLOBAL h, SIZE_T n, UINT f) { note(n); return real_GlobalReAlloc(h, n, f); }
LPVOID WINAPI counted_VirtualAlloc(LPVOID p, SIZE_T n, DWORD t, DWORD pr) { note(n); return real_VirtualAlloc(p, n, t, pr); }
PVOID WINAPI counted_RtlAllocateHeap(PVOID h, ULONG f, SIZE_T n) { note(n); return real_RtlAllocateHeap(h, f, n); }

struct counted_import {
    const char *dll;
    const char *name;
    void *counter;
    void **real;
};

const counted_import imports[] = {
    {"msvcrt.dll", "malloc", (void *)counted_malloc, (void **)&real_malloc},
    {"msvcrt.dll", "calloc", (void *)counted_calloc, (void **)&real_calloc},
    {"msvcrt.dll", "realloc", (void *)counted_realloc, (void **)&real_realloc},
    {"msvcrt.dll", "_strdup", (void *)counted_strdup, (void **)&real_strdup},
    {"msvcrt.dll", "strdup", (void *)counted_strdup, (void **)&real_strdup},
    {"kernel32.dll", "HeapAlloc", (void *)counted_HeapAlloc, (void **)&real_HeapAlloc},
    {"kernel32.dll", "HeapReAlloc", (void *)counted_HeapReAlloc, (void **)&real_HeapReAlloc},
    {"kernel32.dll", "LocalAlloc", (void *)counted_LocalAlloc, (void **)&real_LocalAlloc},
    {"kernel32.dll", "LocalReAlloc", (void *)counted_LocalReAlloc, (void **)&real_LocalReAlloc},
    {"kernel32.dll", "GlobalAlloc", (void *)counted_GlobalAlloc, (void **)&real_GlobalAlloc},
    {"kernel32.dll", "GlobalReAlloc", (void *)counted_GlobalReAlloc, (void **)&real_GlobalReAlloc},
    {"kernel32.dll", "VirtualAlloc", (void *)counted_VirtualAlloc, (void **)&real_VirtualAlloc},
    {"ntdll.dll", "RtlAllocateHeap", (void *)counted_RtlAllocateHeap, (void **)&real_RtlAllocateHeap},
};

// Points the module's heap imports at the counters; the number of slots.
int patch_heap_imports(HMODULE m)
{
    unsigned char *base = (unsigned char *)m;
    IMAGE_DOS_HEADER *dos = (IMAGE_DOS_HEADER *)base;
    IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || !dir.VirtualAddress)
        return 0;
    int changed = 0;
    for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress); d->Name; d++) {
        if (!d->OriginalFirstThunk)
            continue; // no names to find the imports by
        const char *dll = (const char *)(base + d->Name);
        IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
        for (; slots->u1.Function; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const char *name = (const char *)((IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData))->Name;
            for (const counted_import &c : imports) {
                if (lstrcmpiA(dll, c.dll) != 0 || strcmp(name, c.name) != 0)
                    continue;
                void *now = (void *)slots->u1.Function;
                if (now == c.counter)
                    break; // patched before
                if (!*c.real)
                    *c.real = now;
                DWORD old;
                if (VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) {
                    InterlockedExchange((volatile LONG *)&slots->u1.Function, (LONG)(uintptr_t)c.counter);
                    VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
                    changed++;
                }
                break;
            }
        }
    }
    return changed;
}

// "name+0xOFFSET" of the address a thread started at, "ui" for the host's
// user-interface thread, "?" when it cannot be told.
std::string thread_start(const HostThread &t)
{
    if (t.tid == g_ui_thread)
        return "ui";
    if (!t.start || !t.base)
        return "?";
    char b[MAX_PATH + 32];
    snprintf(b, sizeof b, "%s+0x%lx", t.image.c_str(), (unsigned long)((uintptr_t)t.start - t.base));
    return b;
}

const thread_count *count_of(DWORD tid)
{
    for (const thread_count &c : counts)
        if (c.tid == (LONG)tid)
            return &c;
    return NULL;
}

void line(std::string *a, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    ctl_vline(a, fmt, ap);
    va_end(ap);
}

} // namespace

void heapcount_command(const std::vector<std::string> &w, std::string *a)
{
    if (w.size() >= 3 && w[1] == "start") {
        int patched = 0;
        for (size_t i = 2; i < w.size(); i++) {
            HMODULE m = GetModuleHandleA(w[i].c_str());
            if (!m)
                return line(a, "err state %s is not loaded", ctl_quote(w[i]).c_str());
            patched += patch_heap_imports(m);
        }
        for (thread_count &c : counts) {
            c.allocs = 0;
            c.bytes = 0;
        }
        lost = 0;
        return line(a, "ok patched=%d", patched);
    }
    if (w.size() != 1)
        return line(a, "err syntax heapcount [start MODULE...]");
    std::vector<HostThread> threads;
    if (!host_threads(&threads))
        return line(a, "err state no thread list");
    long total = 0;
    for (const HostThread &t : threads) {
        const thread_count *c = count_of(t.tid);
        line(a, "| tid=%lu start=%s allocs=%ld bytes=%ld", (unsigned long)t.tid,
             thread_start(t).c_str(), c ? (long)c->allocs : 0L, c ? (long)c->bytes : 0L);
        total += c ? c->allocs : 0;
    }
    // what threads that have ended since asked for
    long ended = 0;
    for (const thread_count &c : counts)
        ended += c.allocs;
    ended -= total;
    line(a, "ok threads=%d allocs=%ld ended=%ld lost=%ld", (int)threads.size(), total, ended, (long)lost);
}
