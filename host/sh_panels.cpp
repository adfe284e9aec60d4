// The panels service the host hands to its modules (import id 0x0F): a table
// of routines, of which slot 24 and slot 36 (the key-event routine) exist.
// Modules call the key-event routine from several threads at once, so the
// state change and the log entry are made under one lock. Also the globals
// block (import id 0x02).
#include "host/simhost.h"
#include <stdio.h>

unsigned char g_globals[GLOB_SIZE];

enum { PANEL_SLOTS = 64, KEYLOG_MAX = 65536 };

struct KeyLogEntry {
    int64_t t;
    DWORD tid;
    uint32_t event, param;
};

static void *panels[PANEL_SLOTS];
static CRITICAL_SECTION keylock;
static SimState sim;
static KeyLogEntry keylog[KEYLOG_MAX];
static uint32_t keylog_next;      // sequence number of the next entry
static uint32_t keylog_first;     // oldest sequence number still held
static volatile LONG s24_calls, s24_last;

static void __stdcall key_event(DWORD event, DWORD param)
{
    EnterCriticalSection(&keylock);
    int64_t t = clock_ticks();   // under the lock: log order is time order
    keystate_apply(&sim, g_globals, event, param);
    KeyLogEntry *e = &keylog[keylog_next % KEYLOG_MAX];
    e->t = t;
    e->tid = GetCurrentThreadId();
    e->event = event;
    e->param = param;
    keylog_next++;
    if (keylog_next - keylog_first > KEYLOG_MAX)
        keylog_first = keylog_next - KEYLOG_MAX;
    LeaveCriticalSection(&keylock);
}

static void __stdcall slot24(DWORD value)
{
    InterlockedExchange(&s24_last, (LONG)value);
    InterlockedIncrement(&s24_calls);
}

void panels_init(void)
{
    InitializeCriticalSection(&keylock);
    keystate_init(&sim, g_globals);
    panels[24] = (void *)slot24;
    panels[36] = (void *)key_event;
}

void **panels_table(void)
{
    return panels;
}

void sim_state(SimState *out)
{
    EnterCriticalSection(&keylock);
    *out = sim;
    LeaveCriticalSection(&keylock);
}

// For the IPC server module in this process (found by name): bit 0 paused,
// bit 1 slewed.
extern "C" __declspec(dllexport) uint32_t __cdecl simhost_sim_flags(void)
{
    SimState s;
    sim_state(&s);
    return (s.paused ? 1u : 0u) | (s.slewed ? 2u : 0u);
}

uint32_t keylog_count(void)
{
    EnterCriticalSection(&keylock);
    uint32_t n = keylog_next;
    LeaveCriticalSection(&keylock);
    return n;
}

uint32_t keylog_lines(uint32_t from, uint32_t max, std::string *out)
{
    EnterCriticalSection(&keylock);
    if (from < keylog_first)
        from = keylog_first;
    uint32_t n = 0;
    for (uint32_t s = from; s < keylog_next && n < max; s++, n++) {
        const KeyLogEntry *e = &keylog[s % KEYLOG_MAX];
        char b[200];
        snprintf(b, sizeof b, "| seq=%u t=%s tid=%lu event=%u param=%d name=%s\n", s,
                 clock_text(e->t).c_str(), (unsigned long)e->tid, e->event, (int)e->param,
                 keystate_name(e->event));
        *out += b;
    }
    uint32_t next = from + n;
    LeaveCriticalSection(&keylock);
    return next;
}

void keylog_clear(void)
{
    EnterCriticalSection(&keylock);
    keylog_first = keylog_next;
    LeaveCriticalSection(&keylock);
}

uint32_t slot24_calls(void)
{
    return (uint32_t)s24_calls;
}

uint32_t slot24_last(void)
{
    return (uint32_t)s24_last;
}
