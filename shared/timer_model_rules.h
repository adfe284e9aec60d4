/*
 * The rules of the test builds' model of the Windows system timer
 * (module/base/timer_model_win.h), platform-free. Without a finer period asked
 * for, Windows ends a timed wait on a tick of its system timer, every
 * 15.625 ms: a wait lasts until the first tick at or after its due time. The
 * grid of ticks has a phase of its own on every PC; in the model, every
 * process has its own.
 */
#ifndef SKYWEAVE_SHARED_TIMER_MODEL_RULES_H
#define SKYWEAVE_SHARED_TIMER_MODEL_RULES_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum : uint64_t { TIMER_MODEL_TICK_NS = 15625000 };

/* How long a wait of wait_ns begun at now_ns lasts when the ticks fall at
   phase_ns + k * TIMER_MODEL_TICK_NS: until the first tick at or after
   now + wait. A zero-length wait stays zero. */
inline uint64_t timer_model_wait_ns(uint64_t now_ns, uint64_t wait_ns, uint64_t phase_ns)
{
    if (wait_ns == 0)
        return 0;
    uint64_t due = now_ns + wait_ns;
    uint64_t past_tick = (due + TIMER_MODEL_TICK_NS - phase_ns % TIMER_MODEL_TICK_NS) % TIMER_MODEL_TICK_NS;
    return past_tick == 0 ? wait_ns : wait_ns + (TIMER_MODEL_TICK_NS - past_tick);
}

/* The same for a timeout in whole milliseconds as the waits take it, rounded
   up to a whole millisecond; 0 and the endless wait (0xFFFFFFFF) are kept. */
inline uint32_t timer_model_wait_ms(uint64_t now_ns, uint32_t ms, uint64_t phase_ns)
{
    if (ms == 0 || ms == 0xFFFFFFFFu)
        return ms;
    uint64_t ns = timer_model_wait_ns(now_ns, (uint64_t)ms * 1000000u, phase_ns);
    uint64_t out = (ns + 999999u) / 1000000u;
    return out >= 0xFFFFFFFFu ? 0xFFFFFFFEu : (uint32_t)out;
}

/* The same in microseconds (select's timeout), rounded up. */
inline uint64_t timer_model_wait_us(uint64_t now_ns, uint64_t us, uint64_t phase_ns)
{
    return (timer_model_wait_ns(now_ns, us * 1000u, phase_ns) + 999u) / 1000u;
}

/* What SKYWEAVE_TIMER_MODEL asks for: unset, empty or "0" is off; "phase=N"
   arms the model with its ticks at N microseconds past every multiple of the
   tick on the performance counter's time (so that a test can place two
   processes' grids); any other value arms it with a phase of the process's
   own. */
struct timer_model_request {
    bool armed;
    bool phase_given;
    uint64_t phase_ns;
};

inline timer_model_request timer_model_parse(const char *value)
{
    timer_model_request r = {false, false, 0};
    if (!value || !*value || strcmp(value, "0") == 0)
        return r;
    r.armed = true;
    if (strncmp(value, "phase=", 6) == 0) {
        char *end = nullptr;
        unsigned long long us = strtoull(value + 6, &end, 10);
        if (end != value + 6 && *end == 0) {
            r.phase_given = true;
            r.phase_ns = (us * 1000u) % TIMER_MODEL_TICK_NS;
        }
    }
    return r;
}

#endif
