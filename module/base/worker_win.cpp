// Cooperative holding and ending of the module's worker threads: the
// controller asks through the worker's events and waits (answering sent
// messages) until the worker has parked or ended at one of its safe points.
#include "module/base/worker.h"

#include "module/base/counter_clock.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "module/base/sleep_pieces.h"
#include "module/base/timer_model_win.h"
#include "module/base/worker_pace.h"

namespace {

// The wait on an address and its wake-up (Windows 8 and later, and Wine),
// looked up at run time: the module runs on systems that lack them. Looked
// up by worker_start before each thread is made, so that the worker and its
// controller agree on how it sleeps; every look-up finds the same calls.
typedef void(WINAPI *wake_by_address_fn)(void *address);
std::atomic<wait_on_address_fn> wait_on_address(nullptr);
std::atomic<wake_by_address_fn> wake_by_address_all(nullptr);
// The native wait that WaitOnAddress wraps, with a timeout to 100 ns (null
// where ntdll lacks it: the sleeps of microseconds then wait whole ms).
std::atomic<fine_wait_on_address_fn> fine_wait_on_address(nullptr);
const LONG FINE_WAIT_TIMED_OUT = 0x102; // STATUS_TIMEOUT

// Whether the calls are there.
bool bind_address_calls(void)
{
    // Where the system has them, kernelbase is in every process already; an
    // older system has no such module, and nothing is loaded to find out.
    HMODULE base = sys.GetModuleHandleA("kernelbase.dll");
    if (!base)
        return false;
    wait_on_address_fn wait = (wait_on_address_fn)(void *)GetProcAddress(base, "WaitOnAddress");
    wake_by_address_fn wake = (wake_by_address_fn)(void *)GetProcAddress(base, "WakeByAddressAll");
    if (!wait || !wake)
        return false;
    wake_by_address_all.store(wake);
    wait_on_address.store(timer_model_wait_on_address(wait));
    HMODULE nt = sys.GetModuleHandleA("ntdll.dll");
    fine_wait_on_address_fn fine =
        nt ? (fine_wait_on_address_fn)(void *)GetProcAddress(nt, "RtlWaitOnAddress") : nullptr;
    fine_wait_on_address.store(timer_model_fine_wait_on_address(fine));
    return true;
}

// The controller's side of a hold or an end: the request word changes and
// its waiter wakes; a wait on the wake event ends too.
void wake_worker(struct worker *w)
{
    w->requests.fetch_add(1);
    SetEvent(w->wake);
    if (w->sleeps_on_address)
        wake_by_address_all.load()((void *)&w->requests);
}

} // namespace

int wait_any_answering_sent_messages(const HANDLE *objects, DWORD count)
{
    for (;;) {
        DWORD r = sys.MsgWaitForMultipleObjects(count, objects, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r < WAIT_OBJECT_0 + count)
            return (int)(r - WAIT_OBJECT_0);
        if (r == WAIT_OBJECT_0 + count) {
            // Answers every message sent to this thread's windows meanwhile.
            MSG m;
            PeekMessageA(&m, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + count)
            return (int)(r - WAIT_ABANDONED_0);
        return -1;
    }
}

void wait_answering_sent_messages(HANDLE object)
{
    wait_any_answering_sent_messages(&object, 1);
}

static void close_events(struct worker *w)
{
    HANDLE *events[] = {&w->wake, &w->resume, &w->parked_event};
    for (HANDLE *e : events) {
        if (*e)
            CloseHandle(*e);
        *e = NULL;
    }
}

bool worker_start(struct worker *w, LPTHREAD_START_ROUTINE routine)
{
    // One thread per worker: one still there is ended first.
    worker_end(w);
    close_events(w);
    w->holds = 0;
    w->ending = 0;
    w->parked = 0;
    w->requests = 0;
    w->sleeps_on_address = bind_address_calls();
    w->wake = CreateEventA(NULL, TRUE, FALSE, NULL);
    w->resume = CreateEventA(NULL, TRUE, TRUE, NULL);
    w->parked_event = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (!w->wake || !w->resume || !w->parked_event) {
        close_events(w);
        return false;
    }
    DWORD id;
    w->thread = sys.CreateThread(NULL, 0, routine, NULL, 0, &id);
    if (!w->thread) {
        close_events(w);
        return false;
    }
    return true;
}

void worker_hold(struct worker *w)
{
    if (!w->thread)
        return;
    // The resume event goes down before the count goes up, so a worker that
    // sees the hold never finds the event still set.
    if (w->holds == 0)
        ResetEvent(w->resume);
    w->holds++;
    wake_worker(w);
    HANDLE objects[2] = {w->parked_event, w->thread};
    wait_any_answering_sent_messages(objects, 2);
}

void worker_release(struct worker *w)
{
    if (!w->thread || w->holds <= 0)
        return;
    if (--w->holds == 0) {
        if (!w->ending)
            ResetEvent(w->wake);
        SetEvent(w->resume);
    }
}

void worker_end(struct worker *w)
{
    if (!w->thread)
        return;
    w->ending = 1;
    wake_worker(w);
    SetEvent(w->resume);
    wait_answering_sent_messages(w->thread);
    CloseHandle(w->thread);
    w->thread = NULL;
    close_events(w);
    w->holds = 0;
    w->ending = 0;
    w->parked = 0;
    w->requests = 0;
}

bool worker_pending(struct worker *self)
{
    return self && (self->ending || self->holds > 0);
}

bool worker_wait_for(struct worker *self, HANDLE object)
{
    if (!self) {
        if (sys.WaitForSingleObject(object, INFINITE) != WAIT_OBJECT_0)
            sys.Sleep(1);
        return true;
    }
    if (worker_pending(self))
        return worker_safe_point(self);
    HANDLE objects[2] = {object, self->wake};
    DWORD r = sys.WaitForMultipleObjects(2, objects, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0)
        return true;
    if (r == WAIT_OBJECT_0 + 1)
        return worker_safe_point(self);
    // A wait that fails (an object gone): a sleep instead, never a busy loop.
    return worker_sleep(self, 1);
}

bool worker_safe_point(struct worker *self)
{
    if (!self)
        return true;
    for (;;) {
        if (self->ending)
            return false;
        if (self->holds <= 0)
            return true;
        self->parked = 1;
        SetEvent(self->parked_event);
        while (self->holds > 0 && !self->ending)
            sys.WaitForSingleObject(self->resume, INFINITE);
        // Unpark, then look again: a hold that came meanwhile parks us anew
        // before anything else runs.
        ResetEvent(self->parked_event);
        self->parked = 0;
    }
}

namespace {

// One sleep of a worker, handed piece by piece to the sleep of one piece. Time
// spent parked counts towards the sleep, also past the end of the piece it
// began in (`carry`).
struct worker_sleeper {
    struct worker *self;
    uint32_t carry;
};

enum wait_result { WAITED_OUT, WOKEN, WAIT_BROKEN };

// Waits at most ms (not 0) for a hold or an end of the worker. WOKEN may also
// come without one (a wait on an address can wake for nothing).
wait_result wait_for_request(struct worker *self, DWORD ms)
{
    if (!self->sleeps_on_address) {
        DWORD r = sys.WaitForSingleObject(self->wake, ms);
        return r == WAIT_TIMEOUT ? WAITED_OUT : r == WAIT_OBJECT_0 ? WOKEN : WAIT_BROKEN;
    }
    // The word is read before the requests are looked at: a request made
    // after that changes the word, and the wait then returns at once.
    int32_t seen = self->requests.load();
    if (worker_pending(self))
        return WOKEN;
    if (wait_on_address.load()((volatile void *)&self->requests, &seen, sizeof seen, ms))
        return WOKEN;
    return GetLastError() == ERROR_TIMEOUT ? WAITED_OUT : WAIT_BROKEN;
}

bool sleep_piece(void *context, uint32_t ms)
{
    worker_sleeper *sleeper = static_cast<worker_sleeper *>(context);
    struct worker *self = sleeper->self;
    if (!self) {
        sys.Sleep(ms);
        return true;
    }
    if (sleeper->carry >= ms) {
        sleeper->carry -= ms;
        return true;
    }
    ms -= sleeper->carry;
    sleeper->carry = 0;
    for (;;) {
        DWORD start = GetTickCount();
        switch (wait_for_request(self, ms)) {
        case WAITED_OUT:
            return true;
        case WAIT_BROKEN:
            sys.Sleep(ms); // the wait failed: plain sleep, never a busy loop
            return true;
        case WOKEN:
            break;
        }
        // A hold or an end (or a wake-up for nothing): park here if held (a
        // sleep is a safe point), then sleep on for what is left.
        if (!worker_safe_point(self))
            return false;
        DWORD spent = GetTickCount() - start;
        if (spent >= ms) {
            sleeper->carry = spent - ms;
            return true;
        }
        ms -= spent;
    }
}

} // namespace

bool worker_sleep_long(struct worker *self, uint64_t ms)
{
    // Never a zero-length sleep (Interval 0, a deadline already passed): it
    // would give the processor only to threads of the same priority, and a
    // worker above normal priority would starve the simulator's own thread.
    worker_sleeper sleeper = {self, 0};
    return sleep_in_pieces(worker_wait_ms(ms), sleep_piece, &sleeper);
}

bool worker_sleep(struct worker *self, unsigned long ms)
{
    return worker_sleep_long(self, ms);
}

bool worker_sleeps_finely(const struct worker *self)
{
    return self && self->sleeps_on_address && fine_wait_on_address.load();
}

bool worker_sleep_us(struct worker *self, unsigned long us)
{
    if (!worker_sleeps_finely(self))
        return worker_sleep(self, worker_coarse_wait_ms(us));
    const int64_t end = counter_clock_us() + (int64_t)worker_fine_wait_us(us);
    fine_wait_on_address_fn wait = fine_wait_on_address.load();
    for (;;) {
        int64_t left = end - counter_clock_us();
        if (left <= 0)
            return true;
        // As in the sleeps of whole ms: the word is read before the requests
        // are looked at.
        int32_t seen = self->requests.load();
        if (!worker_pending(self)) {
            LARGE_INTEGER timeout;
            timeout.QuadPart = -left * 10;
            LONG r = wait((const void *)&self->requests, &seen, sizeof seen, &timeout);
            if (r == FINE_WAIT_TIMED_OUT)
                return true;
            if (r != 0) { // the wait failed: plain sleep, never a busy loop
                sys.Sleep((DWORD)worker_wait_ms((uint64_t)left / 1000));
                return true;
            }
        }
        // A hold or an end (or a wake-up for nothing): park here if held,
        // then sleep on for what is left by the clock (parked time counts).
        if (!worker_safe_point(self))
            return false;
    }
}
