// The server's weather through the rig's relay with 20 % of the datagrams
// lost: with WeatherRefresh every client, polling or waiting, holds each new
// weather within two refresh periods, and keeps it.
#include <gtest/gtest.h>

#include <stdio.h>

#include "tests/weather/weather_e2e.h"

namespace {

enum { REFRESH_S = 5, MARGIN_MS = 3000, STAYS_MS = 6000 };
const uint16_t server_id = 0x9B50, client_id = 0x9B51;

struct loss_rig {
    fleet_relay relay;
    fleet_host server;
    fleet_host clients[2];
    ~loss_rig()
    {
        harness_host_kill(&server.host);
        for (fleet_host &c : clients)
            harness_host_kill(&c.host);
    }
};

} // namespace

TEST(WeatherLoss, EveryClientConvergesWithinTwoRefreshPeriods)
{
    std::string dir = harness_test_dir("weather-loss");
    loss_rig r;
    ASSERT_TRUE(fleet_relay_start(&r.relay, SKYWEAVE_RELAY_EXE, harness_socketid_port(server_id),
                                  harness_socketid_port(client_id), {"--seed", "27", "--drop", "0.2"},
                                  dir + "/relay.log"))
        << harness_read_file(dir + "/relay.log");
    std::string why;
    std::string refresh = std::to_string(REFRESH_S);
    fleet_settings s = weather_server(server_id, refresh);
    fleet_set(&s, "Autostart", "1");
    ASSERT_TRUE(fleet_start(&r.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why)) << why;
    for (int i = 0; i < 2; i++) {
        fleet_settings c = weather_client(client_id, refresh);
        fleet_set(&c, "Autostart", "1");
        fleet_set(&c, "NonBlockingMode", i == 0 ? "0" : "1"); // one waits, one polls
        ASSERT_TRUE(fleet_start(&r.clients[i], dir, "client" + std::to_string(i), fleet_ini(c),
                                HARNESS_MOD_ALL, false, &why))
            << why;
    }
    std::vector<fleet_host *> clients = {&r.clients[0], &r.clients[1]};
    const int bound = 2 * REFRESH_S * 1000 + WEATHER_CYCLE_MS + MARGIN_MS;
    for (unsigned round = 1; round <= 3; round++) {
        ASSERT_TRUE(weather_change(&r.server, round));
        std::string differs;
        double took = weather_wait_equal(&r.server, clients, bound, &differs);
        EXPECT_GE(took, 0) << "round " << round << ": every client should hold the server's weather "
                           << "within " << bound << " ms; still differs: " << differs;
        printf("weather-loss: round %u, every client equal after %.0f ms\n", round, took);
        // and it stays so, over a refresh period and more
        for (double end = harness_clock_ms() + STAYS_MS; harness_clock_ms() < end;
             harness_sleep_ms(250))
            for (fleet_host *c : clients)
                ASSERT_EQ(weather_differs(&r.server, c), "")
                    << "round " << round << ": " << c->name << " went back from the server's weather";
    }
    EXPECT_EQ(fleet_boxes(&r.server), "");
    for (fleet_host *h : {&r.server, &r.clients[0], &r.clients[1]})
        EXPECT_TRUE(harness_host_close(&h->host, 60000)) << h->name;
    fleet_relay_stop(&r.relay);
    RecordProperty("relay", harness_read_file(r.relay.log));
}
