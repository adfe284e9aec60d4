// A worker's sleep of microseconds on real threads: where the native wait on
// an address is there (Wine has it) it never ends before its time, a sleep
// of 0 still waits, and a hold or an end during it is seen as in the sleeps
// of whole milliseconds, with the time parked counting towards it; where the
// look-up fails it is the sleep of whole milliseconds. Only lower bounds and
// loose upper ones on the times: a loaded machine makes sleeps longer.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "module/base/system_calls_win.h"
#include "module/base/worker.h"
#include "module/base/worker_pace.h"
#include "tests/support/watchdog.h"

namespace {

struct worker fine_worker;
volatile LONG done;
volatile LONG ended_by_request;
unsigned long asked_us;
std::vector<double> slept_us; // the sleeps, as the worker's own clock saw them

double clock_us(void)
{
    LARGE_INTEGER f, now;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart * 1e6 / (double)f.QuadPart;
}

const unsigned long ASKED[] = {0, 120, 300, 700, 1500, 2600};
const int EACH = 20;

DWORD WINAPI measuring_routine(LPVOID)
{
    for (unsigned long us : ASKED)
        for (int i = 0; i < EACH; i++) {
            double start = clock_us();
            if (!worker_sleep_us(&fine_worker, us))
                return 1;
            slept_us.push_back(clock_us() - start);
        }
    InterlockedExchange(&done, 1);
    return 0;
}

DWORD WINAPI one_sleep_routine(LPVOID)
{
    double start = clock_us();
    if (!worker_sleep_us(&fine_worker, asked_us))
        InterlockedExchange(&ended_by_request, 1);
    slept_us.push_back(clock_us() - start);
    InterlockedExchange(&done, 1);
    return 0;
}

class FineSleep : public ::testing::Test {
  protected:
    void SetUp() override
    {
        done = 0;
        ended_by_request = 0;
        slept_us.clear();
    }
    void TearDown() override
    {
        watchdog guard("tear-down end");
        worker_end(&fine_worker);
        system_calls_reset();
    }
    void start(LPTHREAD_START_ROUTINE routine, bool fine)
    {
        if (!fine) {
            ASSERT_TRUE(system_call_fail("GetModuleHandleA", 0)); // no wait on an address at all
        }
        bool started = worker_start(&fine_worker, routine);
        system_calls_reset();
        ASSERT_TRUE(started);
        ASSERT_EQ(worker_sleeps_finely(&fine_worker), fine);
    }
};

TEST_F(FineSleep, NeverEndsBeforeItsTime)
{
    start(measuring_routine, true);
    ASSERT_TRUE(eventually([] { return done == 1; }));
    ASSERT_EQ(slept_us.size(), sizeof ASKED / sizeof ASKED[0] * EACH);
    for (size_t k = 0; k < sizeof ASKED / sizeof ASKED[0]; k++) {
        unsigned long us = (unsigned long)worker_fine_wait_us(ASKED[k]);
        std::vector<double> one(slept_us.begin() + k * EACH, slept_us.begin() + (k + 1) * EACH);
        for (double t : one)
            EXPECT_GE(t, (double)us - 1.0) << "a sleep of " << ASKED[k] << " us ended early"; // to the clock's us
        // a whole millisecond more than asked would be the old rounding up;
        // the loose bound holds on a loaded machine for the median
        std::nth_element(one.begin(), one.begin() + EACH / 2, one.end());
        EXPECT_LT(one[EACH / 2], (double)us + 50000.0) << ASKED[k] << " us";
    }
}

TEST_F(FineSleep, WithoutTheWaitItIsTheSleepOfWholeMilliseconds)
{
    // 120 us asks for 0 ms, which waits the shortest 1 ms: 20 of them last
    // well over the 20 x 120 us of the fine sleep, however early each ends.
    start(measuring_routine, false);
    ASSERT_TRUE(eventually([] { return done == 1; }));
    double sum = 0;
    for (int i = 0; i < EACH; i++)
        sum += slept_us[EACH + i]; // the 120 us row
    EXPECT_GE(sum, 10000.0) << "20 sleeps of 1 ms";
}

TEST_F(FineSleep, AnEndCutsItShort)
{
    for (bool fine : {true, false}) {
        SCOPED_TRACE(fine ? "fine" : "whole ms");
        SetUp();
        asked_us = 4000000000ul; // over an hour
        start(one_sleep_routine, fine);
        Sleep(30);
        {
            watchdog guard("end during a long sleep");
            worker_end(&fine_worker);
        }
        EXPECT_EQ(ended_by_request, 1) << "the sleep returned false for the end";
    }
}

TEST_F(FineSleep, AHoldParksItAndTheTimeParkedCounts)
{
    // 400 ms, held from 50 ms to 350 ms: it ends about 400 ms after it began,
    // not 700 ms, and returns true.
    asked_us = 400000;
    start(one_sleep_routine, true);
    Sleep(50);
    {
        watchdog guard("hold during a fine sleep");
        worker_hold(&fine_worker);
    }
    EXPECT_EQ(fine_worker.parked, 1) << "parked in its sleep";
    Sleep(300);
    EXPECT_EQ(done, 0) << "held, it does not go on";
    worker_release(&fine_worker);
    ASSERT_TRUE(eventually([] { return done == 1; }));
    EXPECT_EQ(ended_by_request, 0);
    ASSERT_EQ(slept_us.size(), 1u);
    EXPECT_GE(slept_us[0], 400000.0);
    EXPECT_LT(slept_us[0], 650000.0) << "the time parked counted towards the sleep";
}

} // namespace
