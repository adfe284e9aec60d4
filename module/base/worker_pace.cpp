// The priority and shortest wait of each worker (see worker_pace.h).
#include "module/base/worker_pace.h"

int pace_priority_of(unsigned priority)
{
    switch (priority) {
    case 0: return PACE_BELOW_NORMAL;
    case 1: return PACE_NORMAL;
    case 2: return PACE_ABOVE_NORMAL;
    default: return PACE_TIME_CRITICAL;
    }
}

uint64_t worker_wait_ms(uint64_t asked)
{
    return asked < WORKER_SHORTEST_WAIT_MS ? (uint64_t)WORKER_SHORTEST_WAIT_MS : asked;
}

uint64_t worker_fine_wait_us(uint64_t asked_us)
{
    return asked_us < WORKER_SHORTEST_FINE_WAIT_US ? (uint64_t)WORKER_SHORTEST_FINE_WAIT_US : asked_us;
}

uint64_t worker_coarse_wait_ms(uint64_t asked_us)
{
    return worker_wait_ms(asked_us / 1000);
}

// The longest a blocking client takes waiting datagrams before it pauses.
static uint64_t busy_bound_ms(const struct settings_record *s)
{
    return worker_wait_ms(s->Interval);
}

struct worker_pace worker_pace_of(const struct settings_record *s, enum worker_kind kind)
{
    struct worker_pace p = {PACE_NORMAL, 0, 0};
    switch (kind) {
    case WORKER_SYNC:
        p.priority = pace_priority_of(s->Priority);
        if (s->Role == 0 && !s->NonBlockingMode) {
            // waits on the socket; a run of waiting datagrams ends in a pause
            p.shortest_wait_ms = worker_wait_ms(0);
            p.longest_busy_ms = busy_bound_ms(s);
        } else {
            // the server's sleeps (a stopped blocking one sleeps Interval or
            // 1 ms), a polling client's one sleep per receive attempt
            p.shortest_wait_ms = worker_wait_ms(s->Interval);
        }
        break;
    case WORKER_PRESENTER:
        // at the sync thread's priority; a deadline already passed (catching
        // up) still waits
        p.priority = pace_priority_of(s->Priority);
        p.shortest_wait_ms = worker_wait_ms(0);
        break;
    case WORKER_FORCE_UPDATE:
    case WORKER_WEATHER_APPLY:
        // normal priority; ForceEvery or ForceRate 0 still waits
        p.shortest_wait_ms = worker_wait_ms(0);
        break;
    }
    return p;
}

void busy_run_waited(struct busy_run *r, int64_t start_us, int64_t end_us)
{
    if (end_us - start_us >= (int64_t)WORKER_SHORTEST_WAIT_MS * 1000)
        r->since_us = end_us;
}

bool busy_run_pause_due(const struct busy_run *r, int64_t now_us, uint64_t longest_busy_ms)
{
    return longest_busy_ms > 0 && now_us - r->since_us >= (int64_t)longest_busy_ms * 1000;
}
