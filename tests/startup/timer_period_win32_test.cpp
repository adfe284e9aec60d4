// The module's 1 ms period of the system timer inside a test program: begun
// by the start-up that creates the sync thread, ended by stop threads (which
// Config..., a new start-up and the close all go through), each period
// begun and ended exactly once on every path - a sync thread that cannot be
// made, a transport that cannot be opened, a timeBeginPeriod that fails.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>

#include <string>

#include "config/settings.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "module/startup.h"
#include "module/threads.h"
#include "module/timer_period.h"
#include "sync/transport.h"
#include "tests/support/box_catcher.h"
#include "tests/support/own_desktop.h"
#include "tests/support/watchdog.h"

namespace {

own_desktop own_desktop_instance("timer-period-test");

// The period calls the module made, and with which period.
int begun, ended, odd_periods;
MMRESULT WINAPI counting_begin(UINT period)
{
    begun++;
    odd_periods += period != 1;
    return system_call_real_timeBeginPeriod(period);
}
MMRESULT WINAPI counting_end(UINT period)
{
    ended++;
    odd_periods += period != 1;
    return system_call_real_timeEndPeriod(period);
}
// A timeBeginPeriod that fails, counted.
MMRESULT WINAPI failing_begin(UINT)
{
    begun++;
    return TIMERR_NOCANDO;
}

class TimerPeriod : public ::testing::Test {
  protected:
    char folder[MAX_PATH];
    char previous[MAX_PATH];

    void SetUp() override
    {
        GetCurrentDirectoryA(sizeof previous, previous);
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        snprintf(folder, sizeof folder, "%sskyweave-period-%lu", temp, (unsigned long)GetCurrentProcessId());
        CreateDirectoryA(folder, NULL);
        SetCurrentDirectoryA(folder);
        settings = settings_record{};
        set_ready_flag(1);
        set_started_flag(0);
        set_paused_state(0);
        system_calls_reset();
        sys.timeBeginPeriod = counting_begin;
        sys.timeEndPeriod = counting_end;
        begun = ended = odd_periods = 0;
    }
    void TearDown() override
    {
        {
            watchdog guard("stop threads");
            stop_threads();
        }
        close_transport();
        system_calls_reset();
        DeleteFileA("skyweavemod.ini");
        SetCurrentDirectoryA(previous);
        RemoveDirectoryA(folder);
    }
    void settings_file(const std::string &address)
    {
        FILE *f = fopen("skyweavemod.ini", "wb");
        fprintf(f, "[Settings]\r\nRole=1\r\nBroadcastAddress=%s\r\nSocketID=%u\r\n", address.c_str(),
                0x5A00 + (unsigned)(GetCurrentProcessId() & 0xFF));
        fclose(f);
    }
};

// Steps: S a start-up, X stop threads (Config..., the close). After every
// step a period is held exactly while the sync thread exists, and at the end
// the calls made are counted.
TEST_F(TimerPeriod, HeldExactlyWhileTheSyncThreadExists)
{
    struct {
        const char *name;
        const char *address;   // BroadcastAddress: "nowhere" keeps the transport shut
        const char *failing;   // a call of the table made to fail, or null
        const char *steps;
        int begun, ended;      // the calls made over the steps
        bool thread_expected;  // whether a start-up makes the sync thread
    } cases[] = {
        {"one start-up, then stop threads twice", "127.255.255.255", nullptr, "SXX", 1, 1, true},
        {"a second start-up ends the first one's period", "127.255.255.255", nullptr, "SSX", 2, 2, true},
        {"a stop before any start-up", "127.255.255.255", nullptr, "XSX", 1, 1, true},
        {"the sync thread cannot be made", "127.255.255.255", "CreateThread", "SX", 1, 1, false},
        {"the transport cannot be opened", "nowhere", nullptr, "SX", 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        begun = ended = 0;
        settings_file(c.address);
        if (c.failing) {
            ASSERT_TRUE(system_call_fail(c.failing, 0));
        }
        for (const char *s = c.steps; *s; s++) {
            watchdog guard(c.name);
            box_catcher boxes;
            set_ready_flag(1);
            if (*s == 'S')
                startup_sequence();
            else
                stop_threads();
            bool thread = sync_worker.thread != NULL;
            EXPECT_EQ(thread, *s == 'S' && c.thread_expected) << "after step " << (s - c.steps);
            EXPECT_EQ(timer_period_held(), thread) << "after step " << (s - c.steps);
            EXPECT_EQ(begun - ended, thread ? 1 : 0) << "after step " << (s - c.steps);
        }
        EXPECT_EQ(begun, c.begun);
        EXPECT_EQ(ended, c.ended);
        close_transport();
        system_calls_reset();
        sys.timeBeginPeriod = counting_begin;
        sys.timeEndPeriod = counting_end;
    }
    EXPECT_EQ(odd_periods, 0) << "every call asks for 1 ms";
}

TEST_F(TimerPeriod, AFailedBeginIsNeverEnded)
{
    settings_file("127.255.255.255");
    sys.timeBeginPeriod = failing_begin;
    watchdog guard("a start-up whose period fails");
    box_catcher boxes;
    startup_sequence();
    EXPECT_TRUE(sync_worker.thread) << "synchronisation goes on without the period";
    EXPECT_EQ(begun, 1);
    EXPECT_FALSE(timer_period_held());
    stop_threads();
    EXPECT_EQ(ended, 0) << "no period was held, none is ended";
    sys.timeBeginPeriod = counting_begin;
    startup_sequence();
    EXPECT_TRUE(timer_period_held()) << "the next start-up asks again";
    stop_threads();
    EXPECT_EQ(ended, 1);
}

} // namespace
