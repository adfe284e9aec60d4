/*
 * Cooperative control of the module's worker threads (sync, force-update,
 * weather-apply, and the presenter of a client that smooths). The
 * user-interface thread never suspends or kills a worker: it asks, and the
 * worker parks or ends itself at one of its safe points - the top of an
 * iteration, a sleep, a receive that is waiting. Whoever asks waits until the
 * worker is there; a wait on the user-interface thread keeps answering sent
 * messages, so a worker's IPC exchange with the server window on that thread
 * still completes.
 *
 * One controller at a time per worker: holds, releases and ends of one worker
 * come from one thread (the user-interface thread; for the weather-apply
 * thread, whichever thread restarts or ends it).
 */
#ifndef SKYWEAVE_MODULE_BASE_WORKER_H
#define SKYWEAVE_MODULE_BASE_WORKER_H

#include <windows.h>
#include <atomic>
#include <stdint.h>

struct worker {
    HANDLE thread;       /* null when there is no such thread */
    HANDLE wake;         /* manual-reset: set while a hold or an end is pending (the
                            waits on other objects, and the sleeps where the
                            request word cannot be waited on, wait on it too) */
    HANDLE resume;       /* manual-reset: set while no hold is pending (or an end is) */
    HANDLE parked_event; /* manual-reset: set while the worker is parked */
    /* The words both sides read and write. */
    std::atomic<int32_t> holds;  /* nested holds asked for by the controller */
    std::atomic<int32_t> ending; /* 1 once an end is asked for */
    std::atomic<int32_t> parked; /* 1 while the worker is parked */
    /* The request word: the controller adds one at every hold and end and
       wakes whoever waits on the word; a sleep waits on it (below). */
    std::atomic<int32_t> requests;
    /* Whether this thread's sleeps wait on the request word (the calls were
       found when it started) or on the wake event; set by worker_start. */
    bool sleeps_on_address;
};

/* Creates the thread, running at once, after ending the worker's thread if it
   still has one (never call it from that thread). False (and no thread) on
   failure. */
bool worker_start(struct worker *w, LPTHREAD_START_ROUTINE routine);

/* Holds the worker: returns once it is parked at a safe point (or has ended
   by itself). Holds nest. Does nothing when there is no thread. */
void worker_hold(struct worker *w);

/* Lets go one hold; the worker goes on when the last one is let go. */
void worker_release(struct worker *w);

/* Asks the worker to end, also when held, waits until it has ended, releases
   its handle and sets it to null. Does nothing when there is no thread. */
void worker_end(struct worker *w);

/* Worker side. Each returns false when the worker must end now. */
bool worker_safe_point(struct worker *self);             /* parks while held */
bool worker_sleep(struct worker *self, unsigned long ms); /* cut short by an end; a hold parks;
                                                            never shorter than 1 ms
                                                            (worker_pace.h) */
bool worker_sleep_long(struct worker *self, uint64_t ms); /* the same for long sleeps, in
                                                            pieces (sleep_pieces.h) */
/* A sleep of microseconds (at least WORKER_SHORTEST_FINE_WAIT_US), where the
   native wait on an address with its timeout to 100 ns is there; otherwise
   the sleep of whole ms rounded down, at least 1 (worker_pace.h). A hold or
   an end during it is seen as in worker_sleep. Under Wine it ends tens of
   microseconds after its time; on Windows on the timer's next tick. The
   server's close looks before a copy use it; the presenter sleeps whole ms
   all the same (bench/README.md, "The presenter's wakes to the
   microsecond"). */
bool worker_sleep_us(struct worker *self, unsigned long us);
/* Whether this worker's sleeps of microseconds are that fine. */
bool worker_sleeps_finely(const struct worker *self);
/* A sleep waits on the request word (WaitOnAddress, where the system has it)
   with the time left as its timeout: under Wine that wait stays inside the
   process, where a wait on an event with a timeout is a round trip to the
   wineserver. Where the call is missing (Windows 9x, 2000, XP, Vista, 7) it
   waits on the wake event, a plain kernel wait there. Either way a hold or
   an end wakes it at once. */

/* Waits until the object is signalled, parking while held (such a wait is a
   safe point). True when the object was signalled or a hold came and went
   (the caller looks again at what it waits for); false when the worker must
   end. Without a worker it only waits for the object. */
bool worker_wait_for(struct worker *self, HANDLE object);

/* Worker side: whether a hold or an end is waiting for this worker (a wait
   cut short for it should go on to a safe point without acting). */
bool worker_pending(struct worker *self);

/* Waits for an object while answering sent messages (for the user-interface
   thread; harmless on any thread). */
void wait_answering_sent_messages(HANDLE object);

/* The same for several objects; returns the index of the one that ended the
   wait, or -1 when the wait failed. */
int wait_any_answering_sent_messages(const HANDLE *objects, DWORD count);

#endif
