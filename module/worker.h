/*
 * Cooperative control of the module's worker threads (sync, force-update,
 * weather-apply). The user-interface thread never suspends or kills a worker:
 * it asks, and the worker parks or ends itself at one of its safe points -
 * the top of an iteration, a sleep, a receive that is waiting. Whoever asks
 * waits until the worker is there; a wait on the user-interface thread keeps
 * answering sent messages, so a worker's IPC exchange with the server window
 * on that thread still completes.
 */
#ifndef SKYWEAVE_MODULE_WORKER_H
#define SKYWEAVE_MODULE_WORKER_H

#include <windows.h>

struct worker {
    HANDLE thread;       /* null when there is no such thread */
    HANDLE wake;         /* manual-reset: set while a hold or an end is pending */
    HANDLE parked_event; /* manual-reset: set while the worker is parked */
    volatile LONG holds; /* nested holds asked for by the user-interface thread */
    volatile LONG ending;
    volatile LONG parked;
};

/* Creates the thread, running at once. False (and no thread) on failure. */
bool worker_start(struct worker *w, LPTHREAD_START_ROUTINE routine);

/* Holds the worker: returns once it is parked at a safe point. Holds nest.
   Does nothing when there is no thread. */
void worker_hold(struct worker *w);

/* Lets go one hold; the worker goes on when the last one is let go. */
void worker_release(struct worker *w);

/* Asks the worker to end, also when held, waits until it has ended, releases
   its handle and sets it to null. Does nothing when there is no thread. */
void worker_end(struct worker *w);

/* Worker side. Each returns false when the worker must end now. */
bool worker_safe_point(struct worker *self);             /* parks while held */
bool worker_sleep(struct worker *self, unsigned long ms); /* cut short by hold or end */

/* Waits for an object while answering sent messages (for the user-interface
   thread; harmless on any thread). */
void wait_answering_sent_messages(HANDLE object);

#endif
