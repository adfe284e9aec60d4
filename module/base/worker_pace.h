/*
 * How each worker thread of the module is paced: the priority it runs at and
 * the shortest wait it ever takes. The simulator's own user-interface thread
 * runs at normal priority; on a one-processor PC a worker above normal
 * priority that never truly waits keeps it from running (a zero-length sleep
 * gives the processor only to threads of the same priority), and on any PC
 * it burns a whole core. So no worker sleeps zero-length: every sleep of a
 * worker lasts at least WORKER_SHORTEST_WAIT_MS (Interval 0 is two 1 ms
 * sleeps per datagram on a server, one per receive attempt on a polling
 * client), and a blocking client that finds datagrams waiting one after
 * another pauses as sync/busy_rules.h says. Platform-free.
 */
#ifndef SKYWEAVE_MODULE_BASE_WORKER_PACE_H
#define SKYWEAVE_MODULE_BASE_WORKER_PACE_H

#include <stdint.h>

#include "module/base/settings_record.h"

/* Thread priorities, with the numbers the platform gives them. */
enum pace_priority {
    PACE_BELOW_NORMAL = -1,
    PACE_NORMAL = 0,
    PACE_ABOVE_NORMAL = 1,
    PACE_TIME_CRITICAL = 15
};

enum worker_kind { WORKER_SYNC, WORKER_PRESENTER, WORKER_FORCE_UPDATE, WORKER_WEATHER_APPLY };

enum { WORKER_SHORTEST_WAIT_MS = 1 };

/* The sync thread's priority for a Priority setting: 0 below normal, 1
   normal, 2 above normal, 3 (or more) time critical. */
int pace_priority_of(unsigned priority);

/* What a worker's sleep of `asked` ms really waits: at least the shortest
   wait. */
uint64_t worker_wait_ms(uint64_t asked);

/* A sleep of microseconds: at least WORKER_SHORTEST_FINE_WAIT_US where the
   wait takes a timeout that fine (a true wait, which gives the processor
   up), and where it does not, today's sleep: the whole ms asked, rounded
   down, and at least the shortest wait. */
enum { WORKER_SHORTEST_FINE_WAIT_US = 50 };
uint64_t worker_fine_wait_us(uint64_t asked_us);
uint64_t worker_coarse_wait_ms(uint64_t asked_us);

struct worker_pace {
    int priority;              /* enum pace_priority */
    uint64_t shortest_wait_ms; /* the shortest of the worker's waits */
    /* Only a blocking client's sync thread: the longest it goes on taking
       datagrams that are already waiting before it pauses (0: every turn of
       its loop sleeps). */
    uint64_t longest_busy_ms;
};

/* The pace of one worker under these settings. */
struct worker_pace worker_pace_of(const struct settings_record *s, enum worker_kind kind);

/* A blocking client's run of work without a true wait: its wait on the
   socket returns at once while datagrams are queued (its server's, or a
   flood from elsewhere), so the thread would go on taking them without ever
   giving the processor up. A wait that lasted the shortest wait or more
   begins a new run; a run that has lasted longest_busy_ms ends in a pause of
   the shortest wait. Times in microseconds of one steady clock. */
struct busy_run {
    int64_t since_us;
};

/* A wait from start_us to end_us (or the pause itself). */
void busy_run_waited(struct busy_run *r, int64_t start_us, int64_t end_us);

/* Whether the run has lasted long enough to pause before the next wait. */
bool busy_run_pause_due(const struct busy_run *r, int64_t now_us, uint64_t longest_busy_ms);

#endif
