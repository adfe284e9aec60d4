// The scripted flight (the "flight model" writing a new position block every
// period while the host is neither paused nor slewed: the circuit, or the
// tour with `--flight tour`) and the position
// watcher (a thread that looks at the globals position block every 1 ms, or
// every --watch-period ms, and notes each change). Both log timestamps for the benchmarks and the demo,
// with a hash of the block, so that a client's change can be matched to the
// server's write of the same block. With `--sample-file` the watcher also
// writes every block it looks at, and the flight model every block it
// writes, whole and timestamped, into that file (the sampler).
#include "host/simhost.h"
#include "host/flight.h"
#include "host/posblock.h"
#include <stdio.h>
#include <string.h>

enum { POSLOG_MAX = 262144 };

struct PosLogEntry {
    int64_t t;
    int kind;        // 1 write (flight model), 2 change (watcher)
    uint32_t hash;   // FNV-1a 32 of the 36 bytes written or seen
};

static CRITICAL_SECTION poslock;
static PosLogEntry poslog[POSLOG_MAX];
static uint32_t poslog_next, poslog_first;
static uint32_t n_writes, n_changes;
static volatile LONG stop_flag, flying;
static HANDLE flight_thread, watch_thread;
static void (*flight_path)(double, PosDeg *) = flight_position;

// The sampler's file: records of 48 bytes, little-endian: int64 microseconds
// on the host clock, uint32 kind (0 a sample of the watcher, 1 a write of the
// flight model or `pos set`), then the 36 bytes of the block.
enum { SAMPLE_RECORD = 48 };
static CRITICAL_SECTION samplelock;
static FILE *sample_out;

static void sample_add(int kind, int64_t t, const unsigned char *block)
{
    unsigned char r[SAMPLE_RECORD] = {};
    int64_t us = (int64_t)(clock_ms_of(t) * 1000.0);
    for (int i = 0; i < 8; i++)
        r[i] = (unsigned char)((uint64_t)us >> (8 * i));
    r[8] = (unsigned char)kind;
    memcpy(r + 12, block, POS_SIZE);
    EnterCriticalSection(&samplelock);
    if (sample_out)
        fwrite(r, 1, sizeof r, sample_out);
    LeaveCriticalSection(&samplelock);
}

// FNV-1a, 32 bits: enough to match a client's change to the server's write.
static uint32_t block_hash(const unsigned char *p)
{
    uint32_t h = 2166136261u;
    for (int i = 0; i < POS_SIZE; i++) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

static void poslog_add(int kind, int64_t t, uint32_t hash)
{
    EnterCriticalSection(&poslock);
    PosLogEntry *e = &poslog[poslog_next % POSLOG_MAX];
    e->t = t;
    e->kind = kind;
    e->hash = hash;
    poslog_next++;
    if (poslog_next - poslog_first > POSLOG_MAX)
        poslog_first = poslog_next - POSLOG_MAX;
    if (kind == 1)
        n_writes++;
    else
        n_changes++;
    LeaveCriticalSection(&poslock);
}

static void sample_flush(void)
{
    EnterCriticalSection(&samplelock);
    if (sample_out)
        fflush(sample_out);
    LeaveCriticalSection(&samplelock);
}

void pos_write_now(const unsigned char block[36])
{
    memcpy(g_globals + POS_OFFSET, block, POS_SIZE);
    int64_t t = clock_ticks();
    poslog_add(1, t, block_hash(block));
    sample_add(1, t, block);
}

static DWORD WINAPI flight_main(LPVOID)
{
    double flown = 0;              // seconds of flight so far
    int64_t last = clock_ticks();
    while (!stop_flag) {
        Sleep(g_opt.flight_period_ms);
        int64_t now = clock_ticks();
        double dt = (clock_ms_of(now) - clock_ms_of(last)) / 1000.0;
        last = now;
        SimState s;
        sim_state(&s);
        if (!flying || s.paused || s.slewed)
            continue;
        flown += dt;
        PosDeg d;
        flight_path(flown, &d);
        PosBlock p;
        pos_from_deg(&d, &p);
        unsigned char b[POS_SIZE];
        pos_pack(&p, b);
        pos_write_now(b);
    }
    return 0;
}

static DWORD WINAPI watch_main(LPVOID)
{
    const bool sampling = !g_opt.sample_file.empty();
    uint32_t samples = 0;
    unsigned char seen[POS_SIZE];
    memcpy(seen, g_globals + POS_OFFSET, POS_SIZE);
    while (!stop_flag) {
        Sleep((DWORD)g_opt.watch_period_ms);
        if (sampling) {
            unsigned char now[POS_SIZE];
            int64_t t = clock_ticks();
            memcpy(now, g_globals + POS_OFFSET, POS_SIZE);
            sample_add(0, t, now);
            if (++samples % 100 == 0)
                sample_flush(); // readable while the host runs, a tenth of a second behind
            if (memcmp(seen, now, POS_SIZE) != 0) {
                memcpy(seen, now, POS_SIZE);
                poslog_add(2, t, block_hash(seen));
            }
        } else if (memcmp(seen, g_globals + POS_OFFSET, POS_SIZE) != 0) {
            int64_t t = clock_ticks();
            memcpy(seen, g_globals + POS_OFFSET, POS_SIZE);
            poslog_add(2, t, block_hash(seen));
        }
    }
    return 0;
}

void flight_start(void)
{
    InitializeCriticalSection(&poslock);
    InitializeCriticalSection(&samplelock);
    if (!g_opt.sample_file.empty()) {
        sample_out = fopen(g_opt.sample_file.c_str(), "wb");
        if (sample_out)
            setvbuf(sample_out, NULL, _IOFBF, 1 << 20);
        slog("sampler %s%s", g_opt.sample_file.c_str(), sample_out ? "" : " cannot be opened");
    }
    if (g_opt.flight_tour) {
        flight_path = flight_tour_position;
        slog("flight tour");
    }
    PosDeg d;
    flight_path(0, &d);
    PosBlock p;
    pos_from_deg(&d, &p);
    pos_pack(&p, g_globals + POS_OFFSET);
    flying = g_opt.flight && !g_opt.flight_held;
    flight_thread = CreateThread(NULL, 0, flight_main, NULL, 0, NULL);
    // Without a watcher (--watch-period 0) the host costs less processor time,
    // for the benchmarks that measure a module's share of it; nothing is
    // logged as a change then.
    if (g_opt.watch_period_ms > 0) {
        watch_thread = CreateThread(NULL, 0, watch_main, NULL, 0, NULL);
        SetThreadPriority(watch_thread, THREAD_PRIORITY_ABOVE_NORMAL);
    }
}

void flight_stop(void)
{
    InterlockedExchange(&stop_flag, 1);
    HANDLE h[2] = {flight_thread, watch_thread};
    WaitForMultipleObjects(watch_thread ? 2 : 1, h, TRUE, 10000);
    CloseHandle(flight_thread);
    if (watch_thread)
        CloseHandle(watch_thread);
    EnterCriticalSection(&samplelock);
    if (sample_out)
        fclose(sample_out);
    sample_out = NULL;
    LeaveCriticalSection(&samplelock);
}

void flight_set(int on)
{
    InterlockedExchange(&flying, on ? 1 : 0);
}

int flight_on(void)
{
    return flying != 0;
}

void poslog_counts(uint32_t *writes, uint32_t *changes)
{
    EnterCriticalSection(&poslock);
    *writes = n_writes;
    *changes = n_changes;
    LeaveCriticalSection(&poslock);
}

uint32_t poslog_lines(uint32_t from, uint32_t max, std::string *out)
{
    EnterCriticalSection(&poslock);
    if (from < poslog_first)
        from = poslog_first;
    uint32_t n = 0;
    for (uint32_t s = from; s < poslog_next && n < max; s++, n++) {
        const PosLogEntry *e = &poslog[s % POSLOG_MAX];
        char b[100];
        snprintf(b, sizeof b, "| seq=%u t=%s kind=%s h=%08x\n", s, clock_text(e->t).c_str(),
                 e->kind == 1 ? "write" : "change", (unsigned)e->hash);
        *out += b;
    }
    uint32_t next = from + n;
    LeaveCriticalSection(&poslock);
    return next;
}

void poslog_clear(void)
{
    EnterCriticalSection(&poslock);
    poslog_first = poslog_next;
    LeaveCriticalSection(&poslock);
}
