/*
 * What the two DLLs' models of the Windows system timer share (the module's,
 * module/base/timer_model_win.h; the data library's, datalib/ipc_timer_model_win.h),
 * in test builds only (SKYWEAVE_TEST_HOOKS): the clock a wait is placed on
 * the grid by (the performance counter, in nanoseconds), the arming from the
 * process's environment (SKYWEAVE_TIMER_MODEL, its values in
 * shared/timer_model_rules.h), and the variable through which the module
 * tells the library that it holds its 1 ms period.
 */
#ifndef SKYWEAVE_SHARED_TIMER_MODEL_WIN_H
#define SKYWEAVE_SHARED_TIMER_MODEL_WIN_H

#if SKYWEAVE_TEST_HOOKS

#include <windows.h>

#include "shared/timer_model_rules.h"

/* The performance counter's time, in nanoseconds. */
inline uint64_t timer_model_now_ns(void)
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    uint64_t f = (uint64_t)frequency.QuadPart, n = (uint64_t)now.QuadPart;
    return n / f * 1000000000u + n % f * 1000000000u / f;
}

/* What SKYWEAVE_TIMER_MODEL asks for now, with the phase settled: the one it
   gives or, for a grid of the process's own, where the counter stands, to the
   microsecond. Unset, off, or longer than any value it takes: not armed. */
inline timer_model_request timer_model_request_from_environment(void)
{
    char value[64];
    DWORD n = GetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL", value, sizeof value);
    timer_model_request r = timer_model_parse(n == 0 || n >= sizeof value ? nullptr : value);
    if (r.armed && !r.phase_given)
        r.phase_ns = timer_model_now_ns() / 1000u * 1000u % TIMER_MODEL_TICK_NS;
    return r;
}

/* Whether the module holds its 1 ms period, as it leaves it in the process's
   environment (SKYWEAVE_TIMER_MODEL_PERIOD set while it does). */
inline void timer_model_publish_period(bool held)
{
    SetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL_PERIOD", held ? "1" : NULL);
}

inline bool timer_model_period_published(void)
{
    char value[4];
    return GetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL_PERIOD", value, sizeof value) > 0;
}

#endif

#endif
