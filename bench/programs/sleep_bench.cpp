// sleep_bench.exe: the ways a worker thread can sleep Interval ms and still
// see a hold or an end promptly, measured one at a time so that a later change
// to the worker's sleep can choose from figures. Each way is a sleep on the
// worker's side and a wake-up on the controller's:
//   event    WaitForSingleObject on a wake event with the timeout (the worker
//            sleeps so today); the controller sets the event
//   slice1   Sleep(1) in slices until the time is up, the request flag looked
//   slice2   at between slices; the controller only sets the flag
//   apc      SleepEx(ms, TRUE); the controller queues an APC to the worker
//   address  WaitOnAddress on the request flag; WakeByAddressAll (Windows 8)
//   condvar  SleepConditionVariableCS; WakeConditionVariable (Vista)
//   plain    Sleep(ms) whole, the flag looked at after it (the reference loops'
//            sleep: no round trip, but a request waits for the sleep's end)
//   paced    the wait on an address, as the presenter sleeps: towards deadlines
//            INTERVAL apart on the machine's clock, each wait the whole
//            milliseconds left (rounded down, at least 1: the presenter's own
//            rule), so that it wakes exactly 1000 / INTERVAL times a second
//            where a wait of a fixed INTERVAL wakes a little less often (each
//            one ends late)
//   paced-fine   the same deadlines, each wait ntdll's wait on an address
//            (which WaitOnAddress wraps) for the microseconds left, as the
//            worker's sleep of microseconds waits (at least 50 us)
//   paced-aimed  the same, each wait aimed before its deadline by the wakes'
//            mean lateness, learned over about 16 wakes (at most a quarter
//            frame; a wake more than a frame late teaches nothing)
// Under Wine a wait with a timeout is a round trip to the wineserver, which
// does not show in the caller's own processor time: the driver
// (skyweave_bench) runs each way in a prefix of its own and reads that
// prefix's wineserver too.
//   sleep_bench cost WAY INTERVAL FROM_MS TO_MS   idle until FROM_MS, then
//                                                 sleeps of INTERVAL until TO_MS
//   sleep_bench hold WAY INTERVAL COUNT           COUNT requests at random moments
//   sleep_bench wake WAY INTERVAL COUNT           COUNT paced sleeps: how late
//                                                 each ended against its deadline
// The times of "cost" are on the machine's clock (QueryPerformanceCounter in
// ms, which under Wine is the Linux CLOCK_MONOTONIC_RAW the driver reads), so
// that the driver can take the same process idle and sleeping, side by side
// in time. "cost" prints the number of sleeps and how long they lasted on
// average;
// "wake" prints the lateness p1, p50, p99 in microseconds (negative: early);
// "hold" prints how long the worker took to see a request: median, p99 and
// max in microseconds, from the controller's request to the worker's noticing
// it (whatever it was doing: sleeping, or between two sleeps).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench/programs/bench_win32.h"
#include "bench/percentile.h"
#include "sync/presenter_rules.h"

namespace {

// The Vista and Windows 8 calls, looked up at run time: the tree builds for
// older Windows, where they are absent.
struct condition_variable {
    void *p;
};
typedef BOOL(WINAPI *wait_on_address_fn)(volatile void *, void *, SIZE_T, DWORD);
typedef LONG(NTAPI *fine_wait_on_address_fn)(const void *, const void *, SIZE_T, const LARGE_INTEGER *);
fine_wait_on_address_fn fine_wait_on_address; // ntdll's, which WaitOnAddress wraps
typedef void(WINAPI *wake_by_address_fn)(void *);
typedef void(WINAPI *init_condition_fn)(condition_variable *);
typedef BOOL(WINAPI *sleep_condition_fn)(condition_variable *, CRITICAL_SECTION *, DWORD);
typedef void(WINAPI *wake_condition_fn)(condition_variable *);
wait_on_address_fn wait_on_address;
wake_by_address_fn wake_by_address_all;
init_condition_fn init_condition;
sleep_condition_fn sleep_condition;
wake_condition_fn wake_condition;

volatile LONG request;      // a hold or an end is pending
HANDLE wake;                // manual-reset: set while a request is pending (event)
HANDLE noticed, resume;     // auto-reset: the worker saw it / the controller let go
HANDLE worker_thread;
CRITICAL_SECTION lock;      // condvar
condition_variable condition;
double noticed_at;          // ms, when the worker saw the request
volatile LONG stop_worker;
unsigned long sleeps;
double slept_ms;

double now_ms()
{
    return bench_now_us() / 1000.0;
}

void CALLBACK nothing(ULONG_PTR) {}

// Sleeps up to ms; returns early once a request is pending.
typedef void (*sleep_fn)(DWORD ms);
typedef void (*wake_fn)(void);

void sleep_event(DWORD ms)
{
    WaitForSingleObject(wake, ms);
}

void wake_event(void)
{
    SetEvent(wake);
}

void sleep_slices(DWORD ms, DWORD slice)
{
    double end = now_ms() + ms;
    while (!request) {
        double left = end - now_ms();
        if (left <= 0)
            return;
        Sleep(left < slice ? (DWORD)left + 1 : slice);
    }
}

void sleep_slice1(DWORD ms)
{
    sleep_slices(ms, 1);
}

void sleep_slice2(DWORD ms)
{
    sleep_slices(ms, 2);
}

void wake_flag_only(void) {}

void sleep_apc(DWORD ms)
{
    SleepEx(ms, TRUE);
}

void wake_apc(void)
{
    QueueUserAPC(nothing, worker_thread, 0);
}

void sleep_address(DWORD ms)
{
    LONG idle = 0;
    wait_on_address(&request, &idle, sizeof idle, ms);
}

// The paced ways: deadlines a frame apart, as the presenter keeps them.
double deadline_us;     // the one the last paced sleep was for
int64_t late_us16;      // paced-aimed: the wakes' mean lateness, in 1/16 us
int64_t aimed_due_us;   // when the last aimed sleep was to end (0: none)

double next_deadline(DWORD ms)
{
    double now = bench_now_us(), frame = ms * 1000.0;
    deadline_us = deadline_us == 0 ? now + frame : deadline_us + frame;
    if (deadline_us < now - frame) // left behind by more than a frame
        deadline_us = now + frame;
    return now;
}

void sleep_paced(DWORD ms)
{
    double now = next_deadline(ms);
    unsigned long whole = presenter_sleep_ms((int64_t)deadline_us, (int64_t)now);
    LONG idle = 0;
    wait_on_address(&request, &idle, sizeof idle, whole < 1 ? 1 : whole);
}

void sleep_fine(DWORD ms, bool aimed)
{
    int64_t frame = (int64_t)ms * 1000;
    int64_t now = (int64_t)next_deadline(ms);
    int64_t aim = 0;
    if (aimed) {
        int64_t late = now - aimed_due_us;
        if (aimed_due_us && late <= frame)
            late_us16 += (late < 0 ? 0 : late) - late_us16 / 16;
        aim = late_us16 / 16 > frame / 4 ? frame / 4 : late_us16 / 16;
    }
    int64_t left = (int64_t)deadline_us - aim - now;
    int64_t us = left < 50 ? 50 : left; // the worker's shortest fine wait
    aimed_due_us = left < 50 ? 0 : now + us;
    LONG idle = 0;
    LARGE_INTEGER timeout;
    timeout.QuadPart = -(LONGLONG)us * 10;
    fine_wait_on_address((const void *)&request, &idle, sizeof idle, &timeout);
}

void sleep_paced_fine(DWORD ms)
{
    sleep_fine(ms, false);
}

void sleep_paced_aimed(DWORD ms)
{
    sleep_fine(ms, true);
}

void wake_address(void)
{
    wake_by_address_all((void *)&request);
}

void sleep_condvar(DWORD ms)
{
    EnterCriticalSection(&lock);
    if (!request)
        sleep_condition(&condition, &lock, ms);
    LeaveCriticalSection(&lock);
}

void wake_condvar(void)
{
    EnterCriticalSection(&lock);
    wake_condition(&condition);
    LeaveCriticalSection(&lock);
}

void sleep_plain(DWORD ms)
{
    Sleep(ms);
}

struct way {
    const char *name;
    sleep_fn sleep;
    wake_fn wake;
};

const way ways[] = {
    {"event", sleep_event, wake_event},     {"slice1", sleep_slice1, wake_flag_only},
    {"slice2", sleep_slice2, wake_flag_only}, {"apc", sleep_apc, wake_apc},
    {"address", sleep_address, wake_address}, {"condvar", sleep_condvar, wake_condvar},
    {"plain", sleep_plain, wake_flag_only},   {"paced", sleep_paced, wake_address},
    {"paced-fine", sleep_paced_fine, wake_address}, {"paced-aimed", sleep_paced_aimed, wake_address},
};

const way *chosen;
DWORD interval;
double sleep_from = 0; // cost: when the worker begins (ms on the machine's clock)

// The worker: sleeps of Interval back to back, as the engine's do; at a
// request it notes the time, tells the controller and waits to be let go.
DWORD WINAPI worker(LPVOID)
{
    double wait = sleep_from - now_ms();
    if (wait > 0)
        Sleep((DWORD)wait);
    while (!stop_worker) {
        if (request) {
            noticed_at = now_ms();
            SetEvent(noticed);
            WaitForSingleObject(resume, INFINITE);
            continue;
        }
        double t = now_ms();
        chosen->sleep(interval);
        slept_ms += now_ms() - t;
        sleeps++;
    }
    return 0;
}

bool bind_optional_calls(void)
{
    HMODULE base = GetModuleHandleA("kernelbase.dll");
    if (!base)
        base = LoadLibraryA("kernelbase.dll");
    HMODULE k32 = GetModuleHandleA("kernel32.dll");
    if (base) {
        wait_on_address = (wait_on_address_fn)(void *)GetProcAddress(base, "WaitOnAddress");
        wake_by_address_all = (wake_by_address_fn)(void *)GetProcAddress(base, "WakeByAddressAll");
    }
    init_condition = (init_condition_fn)(void *)GetProcAddress(k32, "InitializeConditionVariable");
    sleep_condition = (sleep_condition_fn)(void *)GetProcAddress(k32, "SleepConditionVariableCS");
    wake_condition = (wake_condition_fn)(void *)GetProcAddress(k32, "WakeConditionVariable");
    HMODULE nt = GetModuleHandleA("ntdll.dll");
    fine_wait_on_address = nt ? (fine_wait_on_address_fn)(void *)GetProcAddress(nt, "RtlWaitOnAddress") : NULL;
    if (strncmp(chosen->name, "paced-", 6) == 0)
        return fine_wait_on_address && wake_by_address_all;
    if (strcmp(chosen->name, "address") == 0 || strcmp(chosen->name, "paced") == 0)
        return wait_on_address && wake_by_address_all;
    if (strcmp(chosen->name, "condvar") == 0)
        return init_condition && sleep_condition && wake_condition;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5 && argc != 6) {
        printf("usage: sleep_bench cost WAY INTERVAL FROM_MS TO_MS | hold|wake WAY INTERVAL COUNT\n");
        return 2;
    }
    bool wake_mode = strcmp(argv[1], "wake") == 0;
    bool hold = wake_mode || strcmp(argv[1], "hold") == 0; // the same arguments
    for (const way &w : ways)
        if (strcmp(w.name, argv[2]) == 0)
            chosen = &w;
    interval = (DWORD)atoi(argv[3]);
    double amount = atof(argv[4]);
    if (!chosen || (hold ? argc != 5 : strcmp(argv[1], "cost") != 0 || argc != 6)) {
        printf("sleep_bench: unknown mode or way\n");
        return 2;
    }
    if (!hold)
        sleep_from = amount; // before the worker starts
    if (!bind_optional_calls()) {
        printf("way=%s absent\n", chosen->name);
        return 3;
    }
    if (wake_mode) {
        if (strncmp(chosen->name, "paced", 5) != 0) {
            printf("sleep_bench: wake takes a paced way\n");
            return 2;
        }
        std::vector<double> late_us;
        for (int i = 0; i < (int)amount; i++) {
            chosen->sleep(interval);
            late_us.push_back(bench_now_us() - deadline_us);
        }
        printf("way=%s interval=%lu wakes=%zu late_p1_us=%.1f late_p50_us=%.1f late_p99_us=%.1f\n",
               chosen->name, (unsigned long)interval, late_us.size(), bench_percentile(late_us, 0.01),
               bench_percentile(late_us, 0.5), bench_percentile(late_us, 0.99));
        return 0;
    }
    wake = CreateEventA(NULL, TRUE, FALSE, NULL);
    noticed = CreateEventA(NULL, FALSE, FALSE, NULL);
    resume = CreateEventA(NULL, FALSE, FALSE, NULL);
    InitializeCriticalSection(&lock);
    if (init_condition)
        init_condition(&condition);
    worker_thread = CreateThread(NULL, 0, worker, NULL, 0, NULL);
    if (!worker_thread)
        return 1;

    if (!hold) {
        double left = atof(argv[5]) - now_ms();
        if (left > 0)
            Sleep((DWORD)left);
        printf("way=%s interval=%lu sleeps=%lu mean_sleep_ms=%.3f\n", chosen->name,
               (unsigned long)interval, sleeps, sleeps ? slept_ms / (double)sleeps : 0.0);
        fflush(stdout);
        ExitProcess(0); // the worker may be in a sleep
    }

    std::vector<double> seen_us;
    srand(12345);
    for (int i = 0; i < (int)amount; i++) {
        // a moment anywhere within two sleeps, so that requests land in a
        // sleep, at its end and between sleeps alike
        Sleep(3 + (DWORD)(rand() % (int)(2 * interval + 7)));
        double asked = now_ms();
        InterlockedExchange(&request, 1);
        chosen->wake();
        if (WaitForSingleObject(noticed, 5000) != WAIT_OBJECT_0) {
            printf("way=%s: a request was not seen within 5 s\n", chosen->name);
            return 1;
        }
        seen_us.push_back((noticed_at - asked) * 1000.0);
        InterlockedExchange(&request, 0);
        ResetEvent(wake);
        SetEvent(resume);
    }
    printf("way=%s interval=%lu holds=%zu median_us=%.1f p99_us=%.1f max_us=%.1f\n", chosen->name,
           (unsigned long)interval, seen_us.size(), bench_percentile(seen_us, 0.5),
           bench_percentile(seen_us, 0.99), bench_percentile(seen_us, 1.0));
    fflush(stdout);
    ExitProcess(0);
}
