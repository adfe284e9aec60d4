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
   phase_ns + k * tick_ns (TIMER_MODEL_TICK_NS without a finer period): until
   the first tick at or after now + wait. A zero-length wait stays zero. */
inline uint64_t timer_model_wait_ns_ticking(uint64_t now_ns, uint64_t wait_ns, uint64_t phase_ns,
                                            uint64_t tick_ns)
{
    if (wait_ns == 0)
        return 0;
    uint64_t due = now_ns + wait_ns;
    uint64_t past_tick = (due + tick_ns - phase_ns % tick_ns) % tick_ns;
    return past_tick == 0 ? wait_ns : wait_ns + (tick_ns - past_tick);
}

inline uint64_t timer_model_wait_ns(uint64_t now_ns, uint64_t wait_ns, uint64_t phase_ns)
{
    return timer_model_wait_ns_ticking(now_ns, wait_ns, phase_ns, TIMER_MODEL_TICK_NS);
}

/* The tick of a process that holds a 1 ms period: a wait with a timeout finer
   than a millisecond (the wait on an address in 100 ns units) still ends on
   a tick of it, the first at or after its due time, on the same phase. */
enum : uint64_t { TIMER_MODEL_FINE_TICK_NS = 1000000 };

/* A relative timeout in 100 ns units (as the native wait takes it: the
   magnitude of a negative timeout) on a grid of tick_ns, rounded up to the
   next 100 ns. */
inline uint64_t timer_model_wait_100ns(uint64_t now_ns, uint64_t units, uint64_t phase_ns, uint64_t tick_ns)
{
    return (timer_model_wait_ns_ticking(now_ns, units * 100u, phase_ns, tick_ns) + 99u) / 100u;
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
