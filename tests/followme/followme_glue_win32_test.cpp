// The follow-me glue on real threads under Wine: the weather-apply worker
// replaced in its ForceRate sleep, ended while its rain check waits for an
// answer from the ending thread's window, and the force-update thread waiting
// for the started flag, held and ended. The host is faked here: a key-event
// recorder and a globals block.
#include <gtest/gtest.h>

#include <windows.h>
#include <string.h>
#include <vector>

#include "config/settings.h"
#include "module/base/host_interface.h"
#include "module/base/library_table.h"
#include "module/base/process_state.h"
#include "module/base/worker.h"
#include "sync/followme.h"
#include "sync/followme_rules.h"

// ---- the fake host ----

namespace {

struct key_record {
    uint32_t event;
    DWORD thread;
};

CRITICAL_SECTION key_lock;
std::vector<key_record> key_log;
uint8_t globals_block[0x800];

struct init_lock {
    init_lock() { InitializeCriticalSection(&key_lock); }
} init_lock_once;

} // namespace

void host_key_event(uint32_t event, uint32_t)
{
    EnterCriticalSection(&key_lock);
    key_log.push_back({event, GetCurrentThreadId()});
    LeaveCriticalSection(&key_lock);
}

uint8_t *host_globals(void)
{
    return globals_block;
}

namespace {

std::vector<key_record> keys(void)
{
    EnterCriticalSection(&key_lock);
    std::vector<key_record> copy = key_log;
    LeaveCriticalSection(&key_lock);
    return copy;
}

size_t key_count(void)
{
    return keys().size();
}

void clear_keys(void)
{
    EnterCriticalSection(&key_lock);
    key_log.clear();
    LeaveCriticalSection(&key_lock);
}

// Waits (generously) until at least n key events have been recorded.
bool wait_for_keys(size_t n)
{
    for (int i = 0; i < 10000; i++) {
        if (key_count() >= n)
            return true;
        Sleep(1);
    }
    return false;
}

std::vector<uint32_t> events_of(DWORD thread)
{
    std::vector<uint32_t> out;
    for (const key_record &k : keys())
        if (k.thread == thread)
            out.push_back(k.event);
    return out;
}

std::vector<uint32_t> all_events(void)
{
    std::vector<uint32_t> out;
    for (const key_record &k : keys())
        out.push_back(k.event);
    return out;
}

void use_settings(uint32_t use_pause, uint32_t use_slew, uint32_t force_update, uint32_t every,
                  uint32_t rate, uint32_t force_rain)
{
    settings.Role = 0;
    settings.UsePause = use_pause;
    settings.UseSlew = use_slew;
    settings.ForceUpdate = force_update;
    settings.ForceEvery = every;
    settings.ForceRate = rate;
    settings.ForceRain = force_rain;
}

// itsraining stand-ins
HANDLE in_rain_check;         // set when the rain check has been entered
HWND answer_window;           // the window whose thread must answer
volatile LONG rain_answered;  // 1 when the sent message was answered
volatile LONG rain_calls;

int SKYWEAVE_OP rain_asking_window(sw_window, uint32_t)
{
    InterlockedIncrement(&rain_calls);
    SetEvent(in_rain_check);
    DWORD_PTR result = 0;
    LRESULT ok = SendMessageTimeoutA(answer_window, WM_APP, 0, 0, SMTO_BLOCK, 10000, &result);
    InterlockedExchange(&rain_answered, ok != 0 && result == 77);
    return 1;
}

int SKYWEAVE_OP rain_always(sw_window, uint32_t)
{
    InterlockedIncrement(&rain_calls);
    return 1;
}

LRESULT CALLBACK answer_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_APP)
        return 77;
    return DefWindowProcA(w, m, wp, lp);
}

struct FollowmeGlue : ::testing::Test {
    void SetUp() override
    {
        clear_keys();
        set_started_flag(0);
        set_raining_state(0);
        library_entries.itsraining = nullptr;
        rain_calls = 0;
        rain_answered = 0;
        memset(globals_block, 0, sizeof globals_block);
    }
    void TearDown() override
    {
        end_weather_apply();
        worker_end(&force_update_worker);
        library_entries.itsraining = nullptr;
    }
};

} // namespace

// Weather written by type 9 and again by type 10: the first weather-apply
// thread is ended in its ForceRate sleep and sends nothing more; the second
// runs from the beginning and leaves the client paused with slew off.
TEST_F(FollowmeGlue, RestartEndsTheFirstPassInItsSleep)
{
    use_settings(1, 0, 1, 5, 1500, 0);
    weather_apply_restart();
    ASSERT_TRUE(wait_for_keys(2)) << "the first pass's slew on and pause off";
    DWORD first = keys()[0].thread;
    weather_apply_restart();
    ASSERT_TRUE(wait_for_keys(6)) << "the second pass runs to its end";
    end_weather_apply();
    Sleep(100);

    std::vector<uint32_t> expect_first = {KEY_SLEW_ON, KEY_PAUSE_OFF};
    EXPECT_EQ(events_of(first), expect_first) << "an ended pass sends none of its remaining events";
    std::vector<uint32_t> expect_all = {KEY_SLEW_ON, KEY_PAUSE_OFF, KEY_SLEW_ON,
                                        KEY_PAUSE_OFF, KEY_PAUSE_ON, KEY_SLEW_OFF};
    EXPECT_EQ(all_events(), expect_all) << "the client ends with pause on and slew off";
    EXPECT_NE(keys()[2].thread, first) << "a new thread made the second pass";
}

// The weather-apply thread is in itsraining, whose IPC exchange waits for the
// window of the very thread that ends it: the ending keeps answering, the rain
// check completes, and nothing is sent after it.
TEST_F(FollowmeGlue, EndingAnswersTheRainCheckSentMessages)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = answer_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "followme_answer";
    RegisterClassA(&wc);
    answer_window = CreateWindowA("followme_answer", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
    ASSERT_NE(answer_window, (HWND)NULL);
    in_rain_check = CreateEventA(NULL, TRUE, FALSE, NULL);

    use_settings(1, 0, 1, 5, 0, 1);
    set_raining_state(1); // no pause pulse: straight to the rain check
    library_entries.itsraining = rain_asking_window;
    weather_apply_restart();
    ASSERT_EQ(WaitForSingleObject(in_rain_check, 10000), WAIT_OBJECT_0);
    end_weather_apply();

    EXPECT_EQ(rain_answered, 1) << "the ending thread answered the rain check's message";
    EXPECT_EQ(rain_calls, 1);
    EXPECT_EQ(key_count(), 0u) << "ended after itsraining: none of the rain check's events";
    CloseHandle(in_rain_check);
    DestroyWindow(answer_window);
}

TEST_F(FollowmeGlue, EndingWithoutAThreadIsHarmlessAndAFinishedPassIsReplaced)
{
    end_weather_apply();
    end_weather_apply();
    use_settings(1, 0, 1, 5, 0, 1);
    set_raining_state(1);
    library_entries.itsraining = rain_always;
    weather_apply_restart();
    ASSERT_TRUE(wait_for_keys(2));
    Sleep(50); // the pass has ended by itself
    weather_apply_restart();
    ASSERT_TRUE(wait_for_keys(4));
    end_weather_apply();
    std::vector<uint32_t> expect = {KEY_SLEW_ON, KEY_PAUSE_OFF, KEY_SLEW_ON, KEY_PAUSE_OFF};
    EXPECT_EQ(all_events(), expect) << "raining: two rain checks, no pause pulse";
    EXPECT_EQ(rain_calls, 2);
}

// The force-update thread: nothing until the started flag is set; held and let
// go while it waits and while it pulses; ended at once from its sleeps.
TEST_F(FollowmeGlue, ForceUpdateThreadWaitsHoldsAndEnds)
{
    use_settings(0, 1, 1, 0, 40, 0); // slew pulse with ForceEvery 0
    ASSERT_TRUE(worker_start(&force_update_worker, force_update_thread_routine));
    Sleep(300);
    EXPECT_EQ(key_count(), 0u) << "not started: nothing is sent";

    worker_hold(&force_update_worker);
    EXPECT_EQ(force_update_worker.parked, 1) << "held in the started-flag wait";
    worker_release(&force_update_worker);

    set_started_flag(1);
    ASSERT_TRUE(wait_for_keys(8)) << "two turns of the slew pulse";
    std::vector<uint32_t> turn = {KEY_SLEW_ON, KEY_SLEW_OFF, KEY_PAUSE_ON, KEY_PAUSE_OFF};
    std::vector<uint32_t> seen = all_events();
    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ(seen[i], turn[i % 4]) << "event " << i;

    worker_hold(&force_update_worker);
    size_t held_at = key_count();
    Sleep(300);
    EXPECT_EQ(key_count(), held_at) << "no event while held";
    worker_release(&force_update_worker);
    ASSERT_TRUE(wait_for_keys(held_at + 4)) << "goes on once let go";

    worker_end(&force_update_worker);
    EXPECT_EQ(force_update_worker.thread, (HANDLE)NULL);
    size_t ended_at = key_count();
    Sleep(200);
    EXPECT_EQ(key_count(), ended_at) << "nothing after the end";
}

static DWORD WINAPI set_started_elsewhere(LPVOID)
{
    set_started_flag(1);
    return 0;
}

// The started signal that the force-update thread waits on: set by the call
// that sets the flag from 0, by no other (a set flag set again, or cleared,
// signals nothing), whichever thread calls.
TEST_F(FollowmeGlue, TheStartedSignalComesWithEverySettingOfTheFlag)
{
    HANDLE started = started_flag_event();
    ASSERT_NE(started, (HANDLE)NULL);
    WaitForSingleObject(started, 0); // a signal an earlier test left, taken
    struct {
        const char *what;
        uint32_t value;
        bool signalled;
    } steps[] = {
        {"0 to 1", 1, true},       {"1 again", 1, false},      {"cleared", 0, false},
        {"cleared again", 0, false}, {"0 to 1 again", 1, true},
    };
    for (const auto &step : steps) {
        set_started_flag(step.value);
        EXPECT_EQ(started_flag.load(), step.value) << step.what;
        EXPECT_EQ(WaitForSingleObject(started, 0) == WAIT_OBJECT_0, step.signalled) << step.what;
    }
    set_started_flag(0);
    HANDLE t = CreateThread(NULL, 0, set_started_elsewhere, NULL, 0, NULL);
    ASSERT_NE(t, (HANDLE)NULL);
    EXPECT_EQ(WaitForSingleObject(started, 10000), (DWORD)WAIT_OBJECT_0) << "set on another thread";
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
}

// A long ForceEvery sleep (well above what one 32-bit wait takes) is cut short
// by the end at once.
TEST_F(FollowmeGlue, LongForceEverySleepIsCutShortByTheEnd)
{
    use_settings(1, 0, 1, 0xFFFFFFFFu, 40, 1);
    library_entries.itsraining = rain_always;
    globals_block[GLOBALS_ALTITUDE] = 100;
    set_started_flag(1);
    ASSERT_TRUE(worker_start(&force_update_worker, force_update_thread_routine));
    ASSERT_TRUE(wait_for_keys(2));
    std::vector<uint32_t> expect = {KEY_SLEW_ON, KEY_PAUSE_OFF};
    EXPECT_EQ(all_events(), expect) << "the rain check found rain";
    EXPECT_EQ(raining_state.load(), 1u);
    worker_end(&force_update_worker);
    EXPECT_EQ(force_update_worker.thread, (HANDLE)NULL) << "ended out of a sleep of 4294967295 s";
}

TEST_F(FollowmeGlue, FollowmeStartOnTheCallingThread)
{
    use_settings(1, 1, 0, 0, 0, 0);
    followme_start();
    std::vector<uint32_t> expect = {KEY_PAUSE_ON, KEY_SLEW_OFF, KEY_PAUSE_OFF, KEY_SLEW_ON};
    EXPECT_EQ(all_events(), expect);
    EXPECT_EQ(events_of(GetCurrentThreadId()).size(), 4u) << "sent by the caller itself";
}

// The force-update loop's turns that have no sleep of their own - the
// started-flag wait, and the turn back when UsePause is 0 and no slew pulse runs -
// give up the processor on every turn: the thread uses only a small part of
// one processor (a loop that spun would use all of it).
TEST_F(FollowmeGlue, TurnsWithoutSleepsDoNotSpin)
{
    struct {
        const char *what;
        uint32_t started, use_pause, use_slew, force_update, force_rain;
    } cases[] = {
        {"not started: the started-flag wait", 0, 1, 0, 1, 1},
        {"UseSlew without ForceUpdate", 1, 0, 1, 0, 1},
        {"neither UsePause nor UseSlew", 1, 0, 0, 1, 1},
    };
    auto ticks = [](const FILETIME &f) { return ((uint64_t)f.dwHighDateTime << 32) | f.dwLowDateTime; };
    for (const auto &c : cases) {
        clear_keys();
        set_started_flag(c.started);
        use_settings(c.use_pause, c.use_slew, c.force_update, 5, 100, c.force_rain);
        ASSERT_TRUE(worker_start(&force_update_worker, force_update_thread_routine));
        FILETIME created, ended, kernel0, user0, kernel1, user1;
        ASSERT_TRUE(GetThreadTimes(force_update_worker.thread, &created, &ended, &kernel0, &user0));
        Sleep(1000);
        ASSERT_TRUE(GetThreadTimes(force_update_worker.thread, &created, &ended, &kernel1, &user1));
        uint64_t used = ticks(kernel1) - ticks(kernel0) + ticks(user1) - ticks(user0); // 100 ns units
        EXPECT_LT(used, 5000000u) << c.what << ": less than half of the second waited, so each turn yields";
        EXPECT_EQ(key_count(), 0u) << c.what << ": no event";
        worker_end(&force_update_worker);
    }
}
