// A refresh of weather that did not change writes nothing on a client with
// WeatherRefresh: no IPC exchange at all (the weather writes and the rain
// check are its only ones), and no key event of the weather-apply sequence,
// while the refreshes keep arriving. A client without the key, following the
// same server, writes at every refresh as before.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/weather/weather_e2e.h"

namespace {

enum { REFRESH_S = 5, WATCH_MS = 3 * REFRESH_S * 1000 + 1000, SETTLE_MS = 3000 };
const uint16_t socket_id = 0x9B60;

struct unchanged_case {
    const char *name;
    const char *refresh; // the client's WeatherRefresh; "" leaves the key out
    bool writes;         // whether the refreshes write
};

const unchanged_case cases[] = {
    {"with-key", "5", false},
    {"without-key", "", true},
};
const size_t case_count = sizeof cases / sizeof cases[0];

struct unchanged_rig {
    fleet_host server;
    fleet_host clients[case_count];
    ~unchanged_rig()
    {
        harness_host_kill(&server.host);
        for (fleet_host &c : clients)
            harness_host_kill(&c.host);
    }
};

// Type 9 datagrams that carry the weather, seen on the port meanwhile.
int weather_datagrams(int fd, int ms)
{
    int seen = 0;
    unsigned char d[1024];
    for (double end = harness_clock_ms() + ms; harness_clock_ms() < end;) {
        int n = harness_udp_recv(fd, d, sizeof d, 100, nullptr, nullptr);
        if (n == 800 && d[0] == 9 && d[798] != 0)
            seen++;
    }
    return seen;
}

// The total ("since the transport opened") after `name` on the log's last
// weather line; -1 without one.
long last_weather_total(const std::string &dir, const std::string &name)
{
    std::string log = harness_read_file(dir + "/skyweavemod.log");
    size_t line = log.rfind("weather, last ");
    if (line == std::string::npos)
        return -1;
    size_t at = log.find(" " + name + " ", line);
    size_t end = log.find('\n', line);
    if (at == std::string::npos || (end != std::string::npos && at > end))
        return -1;
    size_t slash = log.find('/', at + name.size() + 2);
    return slash == std::string::npos ? -1 : strtol(log.c_str() + slash + 1, nullptr, 10);
}

} // namespace

TEST(WeatherUnchanged, ARefreshOfTheSameWeatherWritesNothing)
{
    std::string dir = harness_test_dir("weather-unchanged");
    unchanged_rig r;
    std::string why;
    fleet_settings s = weather_server(socket_id, std::to_string(REFRESH_S));
    fleet_set(&s, "Autostart", "1");
    fleet_set(&s, "LogFile", "1");
    ASSERT_TRUE(fleet_start(&r.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(weather_change(&r.server, 1));
    std::vector<fleet_host *> all;
    for (size_t i = 0; i < case_count; i++) {
        fleet_settings c = weather_client(socket_id, cases[i].refresh);
        fleet_set(&c, "Autostart", "1");
        // held in pause: every weather write pulses the pause and checks for
        // rain; the force-update thread's own check comes once, at its start
        for (const char *k : {"UsePause", "ForceUpdate", "ForceRain"})
            fleet_set(&c, k, "1");
        fleet_set(&c, "ForceEvery", "600");
        fleet_set(&c, "ForceRate", "300");
        fleet_set(&c, "LogFile", "1");
        ASSERT_TRUE(fleet_start(&r.clients[i], dir, cases[i].name, fleet_ini(c), HARNESS_MOD_ALL,
                                false, &why))
            << why;
        all.push_back(&r.clients[i]);
    }
    std::string differs;
    ASSERT_GE(weather_wait_equal(&r.server, all, 2 * REFRESH_S * 1000 + 3000, &differs), 0)
        << "the clients take the server's weather first: " << differs;
    harness_sleep_ms(SETTLE_MS); // the first weather-apply passes end

    int64_t exchanges[case_count], keys[case_count];
    for (size_t i = 0; i < case_count; i++) {
        exchanges[i] = weather_ipc_count(&r.clients[i]);
        keys[i] = fleet_state_field(&r.clients[i], "keyevents");
        ASSERT_GE(exchanges[i], 0);
        ASSERT_GE(keys[i], 0);
    }
    int fd = harness_udp_receiver(harness_socketid_port(socket_id));
    ASSERT_GE(fd, 0);
    int refreshes = weather_datagrams(fd, WATCH_MS);
    harness_udp_close(fd);
    EXPECT_GE(refreshes, 2) << "the server should have refreshed the weather meanwhile";
    for (size_t i = 0; i < case_count; i++) {
        int64_t more_exchanges = weather_ipc_count(&r.clients[i]) - exchanges[i];
        int64_t more_keys = fleet_state_field(&r.clients[i], "keyevents") - keys[i];
        printf("weather-unchanged: %s: %d refreshes seen, %lld IPC exchanges, %lld key events\n",
               cases[i].name, refreshes, (long long)more_exchanges, (long long)more_keys);
        if (cases[i].writes) {
            EXPECT_GE(more_exchanges, 2) << cases[i].name << ": writes at every refresh";
            EXPECT_GE(more_keys, 2) << cases[i].name << ": the weather-apply sequence at every refresh";
        } else {
            EXPECT_EQ(more_exchanges, 0) << cases[i].name << ": no weather write, no rain check";
            EXPECT_EQ(more_keys, 0) << cases[i].name << ": no weather-apply sequence";
        }
        EXPECT_EQ(weather_differs(&r.server, &r.clients[i]), "") << cases[i].name;
    }
    for (fleet_host *h : {&r.server, &r.clients[0], &r.clients[1]})
        EXPECT_TRUE(harness_host_close(&h->host, 60000)) << h->name;

    // The logs: the server counts its refreshes, the client with the key the
    // weather it skipped; a client without the key has no weather line.
    EXPECT_GE(last_weather_total(r.server.dir, "refreshes sent"), 2) << "the server's log";
    EXPECT_GE(last_weather_total(r.clients[0].dir, "skipped as equal to the last written"), 2)
        << cases[0].name << "'s log";
    EXPECT_GE(last_weather_total(r.clients[0].dir, "written"), 2) << cases[0].name << "'s log";
    EXPECT_EQ(harness_read_file(r.clients[1].dir + "/skyweavemod.log").find("weather, last"),
              std::string::npos)
        << cases[1].name << ": without the key the log is as it was";
}
