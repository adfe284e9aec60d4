// The control datagram commands with the module's real worker control and a
// real sync thread standing in for the engine: the datagram is written and
// sent while that thread is parked at a safe point, the thread goes on
// afterwards, and a hold taken before (a pause) is still in force after.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/settings.h"
#include "module/base/datagram.h"
#include "module/base/process_state.h"
#include "module/menu.h"
#include "tests/menu/menu_fakes.h"

namespace {

volatile LONG iterations;
volatile LONG inside; // between two safe points, as the engine is while it works

DWORD WINAPI stand_in_sync_routine(LPVOID)
{
    while (worker_safe_point(&sync_worker)) {
        InterlockedExchange(&inside, 1);
        datagram_buffer[DATAGRAM_TYPE] = 0; // what the engine might do meanwhile
        datagram_buffer[DATAGRAM_TYPE] = 7;
        InterlockedIncrement(&iterations);
        InterlockedExchange(&inside, 0);
        if (!worker_sleep(&sync_worker, 2))
            break;
    }
    return 1;
}

// Waits (generously) until the thread has run n more iterations.
bool runs_on(LONG n)
{
    LONG from = iterations;
    for (int i = 0; i < 3000 && iterations - from < n; i++)
        Sleep(10);
    return iterations - from >= n;
}

} // namespace

void fake_worker_reset(void)
{
    worker_end(&sync_worker);
}

bool fake_sync_held(void)
{
    return sync_worker.thread && sync_worker.parked && !inside;
}

namespace {

class CommandsWithRealWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        settings.Role = 1;
        fake_set_transport_open(true);
        ASSERT_TRUE(worker_start(&sync_worker, stand_in_sync_routine));
        ASSERT_TRUE(runs_on(3)) << "the stand-in sync thread runs";
    }
    void TearDown() override
    {
        worker_end(&sync_worker);
        EXPECT_TRUE(sync_worker.thread == NULL);
    }
};

TEST_F(CommandsWithRealWorker, SentWhileHeldThenLetGo)
{
    struct {
        const char *name;
        WPARAM id;
        int answer;
        const char *send;
        uint32_t started_after, resend_after;
    } cases[] = {
        {"Start", MENU_START, IDOK, "send 105 open held", 1, 1},
        {"Stop", MENU_STOP, IDOK, "send 104 open held", 0, 0},
        {"Shutdown remotes", MENU_SHUTDOWN_REMOTES, IDYES, "send 100 open held", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake_set_box_answer(c.answer);
        set_weather_resend_flag(0);
        size_t before = fake_calls().size();
        menu_command(NULL, c.id);
        std::vector<std::string> calls = fake_calls();
        calls.erase(calls.begin(), calls.begin() + (long)before);
        calls.erase(std::remove(calls.begin(), calls.end(), "box"), calls.end());
        EXPECT_EQ(calls, std::vector<std::string>{c.send});
        EXPECT_EQ(started_flag.load(), c.started_after);
        EXPECT_EQ(weather_resend_flag.load(), c.resend_after);
        EXPECT_EQ(sync_worker.holds, 0) << "the hold was let go";
        EXPECT_TRUE(runs_on(3)) << "the sync thread goes on";
    }
}

TEST_F(CommandsWithRealWorker, APauseOutlastsTheCommand)
{
    worker_hold(&sync_worker); // as pause does
    ASSERT_EQ(sync_worker.parked, 1);
    menu_command(NULL, MENU_START);
    EXPECT_EQ(fake_calls(), std::vector<std::string>{"send 105 open held"});
    EXPECT_EQ(sync_worker.holds, 1) << "the pause's hold is still there";
    EXPECT_EQ(sync_worker.parked, 1) << "still parked after the command";
    LONG at = iterations;
    Sleep(100);
    EXPECT_EQ(iterations, at) << "no iteration while paused";
    worker_release(&sync_worker); // as resume does
    EXPECT_TRUE(runs_on(3));
}

TEST_F(CommandsWithRealWorker, RefusedCommandsDoNotHold)
{
    settings.Role = 0;
    menu_command(NULL, MENU_START);
    set_ready_flag(0);
    settings.Role = 1;
    menu_command(NULL, MENU_STOP);
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"box", "not_started_report"}));
    EXPECT_EQ(sync_worker.holds, 0);
    EXPECT_TRUE(runs_on(3));
}

} // namespace
