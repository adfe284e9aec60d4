// The weather-apply thread on client hosts: what follows a weather write
// (type 9 and type 10 datagrams with the weather byte set) in the key-event
// log, for each setting and raining state, and a second weather write that
// ends the first thread in its ForceRate sleep.
#include <gtest/gtest.h>

#include <memory>

#include "tests/followme/followme_e2e.h"

namespace {

enum rain_in_datagram { CLOUDS_DRY, CLOUDS_RAIN };

struct weather_case {
    const char *what;
    uint32_t use_pause, use_slew, force_update, force_rain, force_rate;
    const char *weather_before; // control command run before the start, or null
    size_t settled;             // entries once follow-me start and the first turn are done
    rain_in_datagram clouds;
    const char *after;          // what the weather write brings
    int paused, slewed;         // the host's state at the end (-1: not looked at)
};

const weather_case cases[] = {
    {"pause pulse", 1, 0, 1, 0, 300, nullptr, 2, CLOUDS_DRY,
     "slew_on pause_off pause_on slew_off", 1, 0},
    {"pause pulse, then the rain check finds the written rain", 1, 0, 1, 1, 300, nullptr, 4, CLOUDS_RAIN,
     "slew_on pause_off pause_on slew_off slew_on pause_off", 0, 1},
    {"raining: no pulse, only the rain check", 1, 0, 1, 1, 300, "weather clouds 0 3000 1", 4, CLOUDS_DRY,
     "pause_on slew_off", 1, 0},
    {"ForceUpdate 0: nothing", 1, 0, 0, 1, 300, nullptr, 4, CLOUDS_RAIN, "", 1, 0},
    {"UsePause 0: nothing", 0, 1, 1, 0, 300, nullptr, 3, CLOUDS_DRY, "", 0, 1},
};

std::vector<unsigned char> weather_datagram(uint8_t type, uint32_t mark, rain_in_datagram clouds)
{
    std::vector<unsigned char> d = make_datagram(type, mark, 1);
    if (type == 9)
        put_clouds(&d, 1, 3000, clouds == CLOUDS_RAIN ? 1 : 0);
    return d;
}

// The time between the pause off and the pause on of one pause pulse, which
// is the ForceRate sleep; -1 when the entries hold no such pair.
double pulse_length(const std::vector<key_entry> &log, size_t from)
{
    for (size_t i = from; i < log.size(); i++)
        if (log[i].event == EV_PAUSE_OFF)
            for (size_t j = i + 1; j < log.size(); j++)
                if (log[j].tid == log[i].tid && log[j].event == EV_PAUSE_ON)
                    return log[j].t - log[i].t;
    return -1;
}

} // namespace

TEST(FollowmeWeatherE2E, WhatFollowsAWeatherWrite)
{
    const size_t n = sizeof cases / sizeof cases[0];
    std::unique_ptr<client_host> hosts[n];
    for (size_t i = 0; i < n; i++) {
        const weather_case &k = cases[i];
        client_options o;
        o.socket_id = test_socket_id(40 + (int)i);
        o.UsePause = k.use_pause;
        o.UseSlew = k.use_slew;
        o.ForceUpdate = k.force_update;
        o.ForceRain = k.force_rain;
        o.ForceRate = k.force_rate;
        o.ForceEvery = 600; // the force-update thread's first turn, then a long sleep
        o.Clouds = 1;
        hosts[i].reset(new client_host);
        std::string why;
        ASSERT_TRUE(client_start(hosts[i].get(), "weather_case" + std::to_string(i), o, &why)) << why;
    }
    for (size_t i = 0; i < n; i++) {
        const weather_case &k = cases[i];
        client_host *c = hosts[i].get();
        std::string why;
        if (k.weather_before)
            ASSERT_TRUE(harness_host_command(&c->host, k.weather_before, &why)) << why;
        ASSERT_TRUE(start_sync(c, 0x5000 + (uint32_t)i)) << k.what;
        std::vector<key_entry> log = wait_keys(c, k.settled);
        harness_sleep_ms(500);
        ASSERT_EQ(key_count(c), k.settled) << k.what << ": follow-me start and the first turn, then quiet";

        uint32_t mark = 0x5100 + (uint32_t)i;
        ASSERT_TRUE(send_and_wait_applied(c, weather_datagram(9, mark, k.clouds), mark)) << k.what;
        size_t expected = k.settled;
        for (const char *p = k.after; *p; p++)
            expected += *p == ' ';
        if (*k.after)
            expected++;
        wait_keys(c, expected);
        harness_sleep_ms((int)k.force_rate + 1000); // room for anything that should not come
        log = keylog(c);
        EXPECT_EQ(names(log, k.settled), k.after) << k.what;
        if (k.paused >= 0) {
            int paused, slewed;
            ASSERT_TRUE(host_state(c, &paused, &slewed));
            EXPECT_EQ(paused, k.paused) << k.what;
            EXPECT_EQ(slewed, k.slewed) << k.what;
        }
        if (std::string(k.after).find("pause_off pause_on") != std::string::npos)
            EXPECT_GE(pulse_length(log, k.settled), k.force_rate - 16.0) << k.what << ": the pulse lasts ForceRate";
        EXPECT_TRUE(close_host(c)) << k.what << ": the host exits cleanly";
    }
}

// Weather written by type 9 and again by type 10 of one cycle: the first
// weather-apply thread is ended in its ForceRate sleep, after slew on and
// pause off, and sends nothing more; the second starts from the beginning,
// so the client ends with pause on and slew off.
TEST(FollowmeWeatherE2E, TypeNineThenTypeTenOfOneCycle)
{
    client_options o;
    o.socket_id = test_socket_id(50);
    o.UsePause = 1;
    o.ForceUpdate = 1;
    o.ForceRate = 1000;
    o.ForceEvery = 600;
    o.Clouds = 1;
    o.AllMeteo = 1;
    client_host c;
    std::string why;
    ASSERT_TRUE(client_start(&c, "weather_twice", o, &why)) << why;
    ASSERT_TRUE(start_sync(&c, 0x5200));
    ASSERT_EQ(names(wait_keys(&c, 2)), "pause_on slew_off");

    ASSERT_TRUE(send_and_wait_applied(&c, weather_datagram(9, 0x5201, CLOUDS_DRY), 0x5201));
    ASSERT_EQ(wait_keys(&c, 4).size(), 4u) << "the first thread's slew on and pause off";
    ASSERT_TRUE(send_and_wait_applied(&c, weather_datagram(10, 0x5202, CLOUDS_DRY), 0x5202));
    wait_keys(&c, 8);
    harness_sleep_ms(2000); // past the first thread's sleep, had it not been ended
    std::vector<key_entry> log = keylog(&c);
    EXPECT_EQ(names(log, 2), "slew_on pause_off slew_on pause_off pause_on slew_off");
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[2].tid, log[3].tid);
    EXPECT_NE(log[4].tid, log[2].tid) << "a new weather-apply thread for the type 10 write";
    for (size_t i = 5; i < 8; i++)
        EXPECT_EQ(log[i].tid, log[4].tid) << "the rest is the second thread's";
    EXPECT_GE(log[6].t - log[5].t, 1000.0 - 16.0) << "the second pulse lasts ForceRate";
    int paused, slewed;
    ASSERT_TRUE(host_state(&c, &paused, &slewed));
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(slewed, 0);
    EXPECT_TRUE(close_host(&c));
}
