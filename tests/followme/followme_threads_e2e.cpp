// The follow-me threads' lives in a client host: the force-update thread
// waits, sending nothing, until the first start datagram; Pause / resume
// holds it with the sync thread; Config... and closing the host end the
// force-update thread and a weather-apply thread that is still sleeping, and
// after Config... the start-up sequence makes a new force-update thread.
#include <gtest/gtest.h>

#include "tests/followme/followme_e2e.h"

namespace {

// Every entry of the force-update thread in slew mode with ForceUpdate: the
// slew pulse, turn after turn.
void expect_slew_pulses(const std::vector<key_entry> &log, unsigned long tid, uint32_t force_rate)
{
    static const uint32_t turn[4] = {EV_SLEW_ON, EV_SLEW_OFF, EV_PAUSE_ON, EV_PAUSE_OFF};
    size_t k = 0;
    const key_entry *pause_on = nullptr;
    for (const key_entry &e : log) {
        if (e.tid != tid)
            continue;
        EXPECT_EQ(e.event, turn[k % 4]) << "entry " << k << " of the force-update thread";
        if (e.event == EV_PAUSE_ON)
            pause_on = &e;
        if (e.event == EV_PAUSE_OFF && pause_on)
            EXPECT_GE(e.t - pause_on->t, force_rate - 16.0) << "paused for ForceRate";
        k++;
    }
}

// The thread that sent the most entries: the force-update thread here.
unsigned long busiest_thread(const std::vector<key_entry> &log)
{
    unsigned long best = 0;
    size_t best_n = 0;
    for (const key_entry &e : log) {
        size_t n = 0;
        for (const key_entry &f : log)
            n += f.tid == e.tid;
        if (n > best_n) {
            best_n = n;
            best = e.tid;
        }
    }
    return best;
}

} // namespace

// Created at start-up while the client is not started: nothing until the
// first start datagram, then follow-me start and the slew pulses. Pause /
// resume then holds it, and lets it go on.
TEST(FollowmeThreadsE2E, WaitsForTheStartAndIsHeldByPause)
{
    client_options o;
    o.socket_id = test_socket_id(60);
    o.UseSlew = 1;
    o.ForceUpdate = 1;
    o.ForceEvery = 0; // slew on, at once slew off and pause on, ForceRate later pause off
    o.ForceRate = 200;
    client_host c;
    std::string why;
    ASSERT_TRUE(client_start(&c, "threads_pause", o, &why)) << why;
    harness_sleep_ms(1500);
    EXPECT_EQ(key_count(&c), 0u) << "the force-update thread sends nothing before the start";

    ASSERT_TRUE(start_sync(&c, 0x6000));
    std::vector<key_entry> log = wait_keys(&c, 14);
    ASSERT_GE(log.size(), 14u);
    unsigned long fu = busiest_thread(log);
    std::vector<key_entry> sync_entries;
    for (const key_entry &e : log)
        if (e.tid != fu)
            sync_entries.push_back(e);
    EXPECT_EQ(names(sync_entries), "pause_off slew_on") << "follow-me start from the sync thread";
    expect_slew_pulses(log, fu, o.ForceRate);

    ASSERT_TRUE(menu_has_command(&c, MENU_ID_PAUSE_RESUME)) << "the module's menu is installed";
    // Pause: once its box shows, both threads are held.
    ASSERT_TRUE(harness_host_command(&c.host, "command " + std::to_string(MENU_ID_PAUSE_RESUME), &why)) << why;
    ASSERT_TRUE(harness_host_command(&c.host, "msgbox wait 30000", &why)) << why;
    EXPECT_NE(why.find("Skyweave paused."), std::string::npos) << why;
    size_t held_at = key_count(&c);
    harness_sleep_ms(1500); // several pulse periods
    EXPECT_EQ(key_count(&c), held_at) << "no event while paused";
    ASSERT_TRUE(harness_host_command(&c.host, "msgbox answer ok", &why)) << why;
    harness_sleep_ms(500);
    EXPECT_EQ(key_count(&c), held_at) << "still held once the box is closed";

    // Resume: the pulses go on.
    ASSERT_TRUE(harness_host_command(&c.host, "command " + std::to_string(MENU_ID_PAUSE_RESUME), &why)) << why;
    ASSERT_TRUE(harness_host_command(&c.host, "msgbox wait 30000", &why)) << why;
    EXPECT_NE(why.find("Skyweave is running."), std::string::npos) << why;
    ASSERT_TRUE(harness_host_command(&c.host, "msgbox answer ok", &why)) << why;
    log = wait_keys(&c, held_at + 8);
    ASSERT_GE(log.size(), held_at + 8) << "the force-update thread goes on after resume";
    expect_slew_pulses(log, fu, o.ForceRate);
    EXPECT_TRUE(close_host(&c)) << "the host exits cleanly";
}

namespace {

// A started client in pause mode with rain checks every second, and a
// weather-apply thread in its ForceRate sleep: the log's length at that point.
size_t weather_thread_sleeping(client_host *c, const std::string &name, int index)
{
    client_options o;
    o.socket_id = test_socket_id(index);
    o.UsePause = 1;
    o.ForceUpdate = 1;
    o.ForceRain = 1;
    o.ForceEvery = 1;
    o.ForceRate = 3000;
    o.Clouds = 1;
    std::string why;
    EXPECT_TRUE(client_start(c, name, o, &why)) << why;
    EXPECT_TRUE(start_sync(c, 0x6100));
    wait_keys(c, 6); // follow-me start and two rain checks
    std::vector<unsigned char> d = make_datagram(9, 0x6101, 1);
    put_clouds(&d, 1, 3000, 0);
    EXPECT_TRUE(send_and_wait_applied(c, d, 0x6101));
    // the weather-apply thread's slew on, pause off: it sleeps now
    for (int waited = 0; waited < 30000; waited += 50) {
        std::vector<key_entry> log = keylog(c);
        for (size_t i = 0; i + 1 < log.size(); i++)
            if (log[i].event == EV_SLEW_ON && log[i + 1].event == EV_PAUSE_OFF && log[i].tid == log[i + 1].tid)
                return log.size();
        harness_sleep_ms(50);
    }
    ADD_FAILURE() << "no pause pulse from the weather-apply thread";
    return 0;
}

} // namespace

// Config... stops the threads before its dialog: neither the sleeping
// weather-apply thread nor the force-update thread sends anything while the
// dialog is open; after Cancel the start-up sequence runs again and a new
// force-update thread resumes the rain checks (the client stays started).
TEST(FollowmeThreadsE2E, ConfigEndsAllThreadsAndStartUpMakesThemAgain)
{
    client_host c;
    size_t at = weather_thread_sleeping(&c, "threads_config", 61);
    ASSERT_GT(at, 0u);
    ASSERT_TRUE(menu_has_command(&c, MENU_ID_CONFIG)) << "the module's menu is installed";
    std::string why;
    ASSERT_TRUE(harness_host_command(&c.host, "command " + std::to_string(MENU_ID_CONFIG), &why)) << why;
    ASSERT_TRUE(harness_host_command(&c.host, "dialog wait 30000", &why)) << why;
    size_t stopped_at = key_count(&c);
    // Rain checks come once a second; the command and the stop take a moment
    // more on a loaded machine.
    EXPECT_LE(stopped_at, at + 4) << "at most two rain checks came in between";
    harness_sleep_ms(4000); // past the weather-apply sleep and several ForceEvery periods
    std::vector<key_entry> log = keylog(&c);
    EXPECT_EQ(log.size(), stopped_at) << "no thread of follow-me control runs while the dialog is open: "
                                      << names(log, stopped_at);

    ASSERT_TRUE(harness_host_command(&c.host, "dialog esc", &why)) << why;
    log = wait_keys(&c, stopped_at + 4);
    ASSERT_GE(log.size(), stopped_at + 4) << "a new force-update thread checks for rain again";
    EXPECT_EQ(names(log, stopped_at, 4), "pause_on slew_off pause_on slew_off");
    for (size_t i = 0; i < stopped_at; i++)
        EXPECT_NE(log[stopped_at].tid, log[i].tid) << "sent by a thread made after the dialog";
    EXPECT_TRUE(close_host(&c)) << "the host exits cleanly";
}

// Closing the host ends the force-update thread and the sleeping
// weather-apply thread before the module is unloaded: the host exits with
// status 0, and nothing more was sent.
TEST(FollowmeThreadsE2E, ClosingEndsAllThreadsAndTheHostExitsCleanly)
{
    client_host c;
    size_t at = weather_thread_sleeping(&c, "threads_close", 62);
    ASSERT_GT(at, 0u);
    EXPECT_TRUE(close_host(&c)) << "exit status 0: no thread ran on in the freed module";
    EXPECT_EQ(c.host.exit_status, 0);
}
