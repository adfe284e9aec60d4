// A stand-in for the worker control, for the menu test program that has no
// real threads: holds and releases are only logged and counted.
#include "tests/menu/menu_fakes.h"

#include "module/base/process_state.h"

static int holds;

void fake_worker_reset(void)
{
    sync_worker.thread = sync_worker.wake = sync_worker.resume = sync_worker.parked_event = NULL;
    sync_worker.holds = sync_worker.ending = sync_worker.parked = 0;
    holds = 0;
}

void fake_set_sync_thread(bool exists)
{
    sync_worker.thread = exists ? (HANDLE)(INT_PTR)0x5A5A : NULL;
}

bool fake_sync_held(void)
{
    return holds > 0;
}

// The real worker_hold does nothing without a thread; so does this one, so
// that a hold the commands make without a thread shows up only as a log line.
void worker_hold(struct worker *w)
{
    fake_log_call(w == &sync_worker ? "hold" : "hold other");
    if (w->thread)
        holds++;
}

void worker_release(struct worker *w)
{
    fake_log_call((w == &sync_worker ? "release " : "release other ") + fake_flags_text());
    if (w->thread && holds > 0)
        holds--;
}
