// A worker's sleep of microseconds under the model of the Windows system
// timer: its end lies on the model's grid of ticks, the first at or after
// its due time (as a timed wait ends on Windows, however fine its timeout),
// and on a 1 ms grid of the same phase while the module holds its 1 ms
// period. Only lower bounds: a loaded machine makes a wait longer, never
// shorter, and without the model a fine sleep would end well before either.
#include <gtest/gtest.h>
#include <windows.h>

#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "module/base/timer_model_win.h"
#include "module/base/worker.h"
#include "shared/timer_model_win.h"
#include "tests/support/watchdog.h"

namespace {

struct worker model_worker;
volatile LONG done;
const int SLEEPS = 12;
const unsigned long ASKED_US = 3300;
uint64_t began_ns[SLEEPS], ended_ns[SLEEPS];

DWORD WINAPI sleeping_routine(LPVOID)
{
    for (int i = 0; i < SLEEPS; i++) {
        began_ns[i] = timer_model_now_ns();
        if (!worker_sleep_us(&model_worker, ASKED_US))
            return 1;
        ended_ns[i] = timer_model_now_ns();
    }
    InterlockedExchange(&done, 1);
    return 0;
}

// The first tick of a grid at or after t.
uint64_t tick_at_or_after(uint64_t t, uint64_t tick)
{
    return (t + tick - 1) / tick * tick; // phase 0
}

void sleep_and_check(uint64_t tick)
{
    done = 0;
    ASSERT_TRUE(worker_start(&model_worker, sleeping_routine));
    ASSERT_TRUE(worker_sleeps_finely(&model_worker));
    ASSERT_TRUE(eventually([] { return done == 1; }));
    worker_end(&model_worker);
    for (int i = 0; i < SLEEPS; i++) {
        uint64_t due = began_ns[i] + (uint64_t)ASKED_US * 1000u;
        EXPECT_GE(ended_ns[i], tick_at_or_after(due, tick)) << "sleep " << i << " ended before its tick";
    }
}

TEST(FineSleepUnderTheModel, EndsOnTheTicks)
{
    SetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL", "phase=0");
    timer_model_from_environment();
    {
        SCOPED_TRACE("without a finer period: the 15.625 ms tick");
        watchdog guard("coarse sleeps");
        sleep_and_check(TIMER_MODEL_TICK_NS);
    }
    {
        SCOPED_TRACE("with the 1 ms period held");
        ASSERT_EQ(sys.timeBeginPeriod(1), (MMRESULT)TIMERR_NOERROR);
        watchdog guard("sleeps with the period");
        sleep_and_check(TIMER_MODEL_FINE_TICK_NS);
        sys.timeEndPeriod(1);
    }
    SetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL", NULL);
}

} // namespace
