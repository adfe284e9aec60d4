// The force-update thread's rain check on a client host in pause mode with
// ForceRain: rain set in the client's IPC server moves the client to slew at
// the next rain check and back to pause when it stops; without itsraining
// (no skyweavedata.ext) there is no rain check at all.
#include <gtest/gtest.h>

#include "tests/followme/followme_e2e.h"

namespace {

std::vector<key_entry> from_thread(const std::vector<key_entry> &log, unsigned long tid, bool same)
{
    std::vector<key_entry> out;
    for (const key_entry &e : log)
        if ((e.tid == tid) == same)
            out.push_back(e);
    return out;
}

// Waits for the next rain check of the force-update thread (any thread but
// the sync thread) that sends `pair`; returns how many checks came before it
// since `from` pairs, or -1 on timeout. *checks gets that thread's entries.
int wait_for_check(client_host *c, unsigned long sync_tid, size_t from, const std::string &pair,
                   std::vector<key_entry> *checks)
{
    for (int waited = 0; waited < 30000; waited += 100) {
        *checks = from_thread(keylog(c), sync_tid, false);
        for (size_t i = from; i + 1 < checks->size(); i += 2)
            if (names(*checks, i, 2) == pair)
                return (int)((i - from) / 2);
        harness_sleep_ms(100);
    }
    return -1;
}

} // namespace

TEST(FollowmeRainE2E, PauseModeFollowsTheRainAtEachRainCheck)
{
    client_options o;
    o.socket_id = test_socket_id(20);
    o.UsePause = 1;
    o.ForceRain = 1;
    o.ForceEvery = 1;
    client_host c;
    std::string why;
    ASSERT_TRUE(client_start(&c, "rain_follow", o, &why)) << why;
    harness_sleep_ms(1000);
    EXPECT_EQ(key_count(&c), 0u) << "the force-update thread sends nothing before the start";

    // Rain above the aircraft (1000 m) from the start.
    ASSERT_TRUE(harness_host_command(&c.host, "weather clouds 0 3000 1", &why)) << why;
    ASSERT_TRUE(start_sync(&c, 0x4000));
    std::vector<key_entry> log = wait_keys(&c, 6);
    ASSERT_GE(log.size(), 6u);
    unsigned long sync_tid = 0;
    for (const key_entry &e : log)
        if (e.event == EV_PAUSE_ON) {
            sync_tid = e.tid; // while it rains only follow-me start sends pause on
            break;
        }
    ASSERT_NE(sync_tid, 0ul);
    EXPECT_EQ(names(from_thread(log, sync_tid, true)), "pause_on slew_off") << "follow-me start, once";

    std::vector<key_entry> checks;
    ASSERT_EQ(wait_for_check(&c, sync_tid, 2, "slew_on pause_off", &checks), 0) << "the second check";
    for (size_t i = 0; i + 1 < checks.size(); i += 2)
        EXPECT_EQ(names(checks, i, 2), "slew_on pause_off") << "rain: slew on, then pause off, at check " << i / 2;
    for (size_t i = 2; i < checks.size(); i += 2)
        EXPECT_GE(checks[i].t - checks[i - 2].t, 1000.0 - 16.0) << "one rain check per ForceEvery";
    int paused, slewed;
    ASSERT_TRUE(host_state(&c, &paused, &slewed));
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(slewed, 1);

    // The rain stops, then comes back: the client follows at the next check
    // (one check may already be under way when the weather changes).
    struct {
        const char *weather;
        const char *pair;
        int paused, slewed;
    } steps[] = {
        {"weather clouds 0 3000 0", "pause_on slew_off", 1, 0},
        {"weather clouds 0 3000 1", "slew_on pause_off", 0, 1},
    };
    for (const auto &s : steps) {
        size_t from = checks.size() & ~(size_t)1; // a pair may be half sent
        ASSERT_TRUE(harness_host_command(&c.host, s.weather, &why)) << why;
        int late = wait_for_check(&c, sync_tid, from, s.pair, &checks);
        ASSERT_GE(late, 0) << s.weather;
        EXPECT_LE(late, 1) << s.weather << ": the client follows at the next rain check";
        ASSERT_TRUE(host_state(&c, &paused, &slewed));
        EXPECT_EQ(paused, s.paused) << s.weather;
        EXPECT_EQ(slewed, s.slewed) << s.weather;
    }
    for (size_t i = 0; i + 1 < checks.size(); i += 2) {
        std::string pair = names(checks, i, 2);
        EXPECT_TRUE(pair == "pause_on slew_off" || pair == "slew_on pause_off") << "check " << i / 2 << ": " << pair;
    }
    EXPECT_TRUE(close_host(&c)) << "the host exits cleanly";
}

// A layer at the aircraft's own level does not rain on it; one below neither.
TEST(FollowmeRainE2E, RainOnlyFromALayerAboveTheAircraft)
{
    struct {
        const char *weather;
        const char *pair;
    } cases[] = {
        {"weather clouds 0 1000 1", "pause_on slew_off"},   // level equal to the altitude
        {"weather clouds 1 500 1 1200 1", "slew_on pause_off"}, // the second layer is above
    };
    int index = 21;
    for (const auto &k : cases) {
        client_options o;
        o.socket_id = test_socket_id(index++);
        o.UsePause = 1;
        o.ForceRain = 1;
        o.ForceEvery = 600; // a single rain check, right after the start
        client_host c;
        std::string why;
        ASSERT_TRUE(client_start(&c, "rain_level" + std::to_string(index), o, &why)) << why;
        ASSERT_TRUE(harness_host_command(&c.host, k.weather, &why)) << why;
        ASSERT_TRUE(start_sync(&c, 0x4100));
        std::vector<key_entry> log = wait_keys(&c, 4);
        ASSERT_EQ(log.size(), 4u);
        // follow-me start's pair is pause_on slew_off; the check's pair is the other thread's
        std::vector<key_entry> a, b;
        for (const key_entry &e : log)
            (e.tid == log[0].tid ? a : b).push_back(e);
        ASSERT_EQ(a.size(), 2u);
        ASSERT_EQ(b.size(), 2u);
        std::string pa = names(a), pb = names(b);
        EXPECT_TRUE((pa == "pause_on slew_off" && pb == k.pair) || (pb == "pause_on slew_off" && pa == k.pair))
            << k.weather << ": " << pa << " / " << pb;
        EXPECT_TRUE(close_host(&c));
    }
}

// Without skyweavedata.ext the itsraining entry is empty: no rain check, no
// event for it, whatever the weather.
TEST(FollowmeRainE2E, EmptyItsrainingEntryMakesNoRainCheck)
{
    client_options o;
    o.socket_id = test_socket_id(25);
    o.UsePause = 1;
    o.ForceRain = 1;
    o.ForceUpdate = 1;
    o.ForceEvery = 1;
    o.modules = HARNESS_MOD_SKYWEAVE | HARNESS_MOD_IPC;
    client_host c;
    std::string why;
    ASSERT_TRUE(client_start(&c, "rain_no_library", o, &why)) << why;
    ASSERT_TRUE(harness_host_command(&c.host, "weather clouds 0 3000 1", &why)) << why;
    ASSERT_TRUE(start_sync(&c, 0x4200));
    harness_sleep_ms(3500); // three ForceEvery periods
    EXPECT_EQ(names(keylog(&c)), "pause_on slew_off") << "follow-me start only";
    EXPECT_TRUE(close_host(&c));
}
