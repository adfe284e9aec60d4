// The model of the Windows system timer under the IPC exchange's timeout:
// armed from the environment as the module leaves it, the time the client
// gives a server that answers late ends on a tick of the process's grid, not
// at the timeout itself.
#include <windows.h>
#include <gtest/gtest.h>

#include "datalib/ipc_client_win.h"
#include "datalib/ipc_platform_win.h"
#include "datalib/ipc_timer_model_win.h"
#include "responder.h"
#include "shared/timer_model_rules.h"

namespace {

double now_ms(void)
{
    LARGE_INTEGER f, n;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&n);
    return (double)n.QuadPart * 1000.0 / (double)f.QuadPart;
}

const double TICK_MS = TIMER_MODEL_TICK_NS / 1e6;

// How far past the last tick of the grid at phase 0.
double into_tick(double t)
{
    return t - TICK_MS * (double)(long long)(t / TICK_MS);
}

TEST(IpcTimerModel, ALateAnswersTimeoutEndsOnATick)
{
    responder server;
    ASSERT_TRUE(server.start());
    server.delay_ms = 200;
    SetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL", "phase=0");
    SetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL_PERIOD", NULL);
    ipc_timer_model_from_environment();
    const UINT timeout = 20;
    ipc_client c;
    ASSERT_EQ(c.open(server.window(), 0x10000, timeout), 1);
    // Begun just after a tick, the 20 ms end 11 ms before the next one: the
    // model holds the wait until that tick.
    double from = 0;
    for (int tries = 0; tries < 20; tries++) {
        while (into_tick(now_ms()) > 1.0)
            Sleep(1);
        from = now_ms();
        if (into_tick(from) < 3.0)
            break;
    }
    unsigned char d = 0;
    c.addread(0, 1, &d);
    EXPECT_EQ(c.process(), 0) << "no answer in time";
    double took = now_ms() - from;
    double tick_end = TICK_MS * 2 - into_tick(from);
    printf("begun %.2f ms into a tick: the timeout took %.2f ms (the tick %.2f ms)\n", into_tick(from), took,
           tick_end);
    // A wait never ends before its time: not before the tick, whatever the load.
    EXPECT_GE(took, tick_end - 0.5) << "the 20 ms timeout lasts until the tick after it";
    ASSERT_TRUE(server.wait_served(1));
    SetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL", NULL);
    ipc_os = ipc_os_default;
}

} // namespace
