// A client that was not there when the weather changed: with Autostart 1 it
// starts following a server whose Start it missed, after the server's
// weather changed. With WeatherRefresh on the server it holds the server's
// weather within one refresh period and a cycle; without it, it never does.
#include <gtest/gtest.h>

#include <stdio.h>

#include "tests/weather/weather_e2e.h"

namespace {

struct late_case {
    const char *name;
    const char *refresh; // WeatherRefresh on both PCs; "" leaves the key out
    bool converges;
};

const late_case cases[] = {
    {"refresh10", "10", true},
    {"without", "", false},
};

enum { LATE_BY_MS = 30000, REFRESH_MS = 10000, MARGIN_MS = 3000 };

struct late_rig {
    fleet_host server, client;
    ~late_rig()
    {
        harness_host_kill(&server.host);
        harness_host_kill(&client.host);
    }
};

} // namespace

// Both cases side by side (each on its own SocketID), so that the 30 s wait
// is made once.
TEST(WeatherLate, AutostartClientStartedAfterTheChange)
{
    const size_t n = sizeof cases / sizeof cases[0];
    late_rig rigs[n];
    std::string dir = harness_test_dir("weather-late");
    std::string why;
    for (size_t i = 0; i < n; i++) {
        fleet_settings s = weather_server((uint16_t)(0x9B40 + i), cases[i].refresh);
        ASSERT_TRUE(fleet_start(&rigs[i].server, dir, std::string("server-") + cases[i].name,
                                fleet_ini(s), HARNESS_MOD_ALL, false, &why))
            << why;
    }
    for (late_rig &r : rigs)
        ASSERT_TRUE(fleet_menu(&r.server, FLEET_CMD_START)) << "Skyweave > Start on the server";
    double started = harness_clock_ms();
    harness_sleep_ms(3000); // past the start's 2 s and its first cycle
    for (late_rig &r : rigs)
        ASSERT_TRUE(weather_change(&r.server, 1)) << "the server's weather changes";
    while (harness_clock_ms() < started + LATE_BY_MS)
        harness_sleep_ms(100);
    double launched = harness_clock_ms();
    for (size_t i = 0; i < n; i++) {
        fleet_settings c = weather_client((uint16_t)(0x9B40 + i), cases[i].refresh);
        fleet_set(&c, "Autostart", "1");
        ASSERT_TRUE(fleet_start(&rigs[i].client, dir, std::string("client-") + cases[i].name,
                                fleet_ini(c), HARNESS_MOD_ALL, false, &why))
            << why;
        EXPECT_EQ(fleet_boxes(&rigs[i].client), "") << cases[i].name;
    }
    // The clients' start-up ran when fleet_start returned: from then on one
    // refresh period and a cycle at most, with a margin for loaded processors.
    const int bound = REFRESH_MS + WEATHER_CYCLE_MS + MARGIN_MS;
    double t0 = harness_clock_ms();
    bool done[n] = {};
    for (;;) {
        bool all = true;
        for (size_t i = 0; i < n; i++) {
            if (!done[i] && weather_differs(&rigs[i].server, &rigs[i].client).empty()) {
                done[i] = true;
                printf("weather-late: %s holds the server's weather %.0f ms after its start-up "
                       "(%.0f ms after its host was launched)\n",
                       cases[i].name, harness_clock_ms() - t0, harness_clock_ms() - launched);
            }
            all = all && done[i];
        }
        if (all || harness_clock_ms() - t0 > bound)
            break;
        harness_sleep_ms(100);
    }
    for (size_t i = 0; i < n; i++) {
        std::string differs = weather_differs(&rigs[i].server, &rigs[i].client);
        if (cases[i].converges)
            EXPECT_EQ(differs, "") << cases[i].name << ": the late client should hold the server's "
                                   << "weather within " << bound << " ms";
        else
            EXPECT_NE(differs, "") << cases[i].name << ": without the refresh nothing resends the "
                                   << "weather the late client missed";
    }
    for (late_rig &r : rigs) {
        EXPECT_TRUE(harness_host_close(&r.client.host, 60000)) << r.client.name;
        EXPECT_TRUE(harness_host_close(&r.server.host, 60000)) << r.server.name;
    }
}
