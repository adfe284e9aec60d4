// A client takes datagrams only from its server: the address in the
// Settings key ServerAddress when it is set, otherwise the sender whose start
// datagram started it (with Autostart, the sender of the first full
// datagram). Anything from another address counts as nothing received and
// leaves the datagram buffer alone. The server here is a real host, which
// sends from 127.0.0.1; the rogue is a native sender on 127.0.0.2.
#include <gtest/gtest.h>

#include <string.h>

#include "tests/fleet/fleet.h"

namespace {

const char *rogue_ip = "127.0.0.2";

struct pair_of_hosts {
    fleet_host server, client;
    ~pair_of_hosts()
    {
        harness_host_kill(&server.host);
        harness_host_kill(&client.host);
    }
};

struct sender_case {
    const char *name;
    bool autostart;            // client and server start at once, without Start
    const char *server_address;   // the client's ServerAddress ("" = learned)
    const char *nonblocking;
};

const sender_case follow_cases[] = {
    {"learned_from_start_polling", false, "", "1"},
    {"learned_from_start_waiting", false, "", "0"},
    {"learned_by_autostart", true, "", "1"},
    {"configured_server_address", false, "127.0.0.1", "1"},
    {"configured_server_address_waiting", false, "127.0.0.1", "0"},
};

uint16_t socket_id(int index) { return (uint16_t)(0x9D20 + index); }

// Waits until the client's position block is the server's. 1/0.
int follows(pair_of_hosts *h, double lat, int timeout_ms = 30000)
{
    if (!fleet_pos_set(&h->server, lat, -122.3, 500, 1, 2, 180))
        return 0;
    std::vector<unsigned char> want, got;
    if (!fleet_position(&h->server, &want))
        return 0;
    double end = harness_clock_ms() + timeout_ms;
    while (harness_clock_ms() < end) {
        if (fleet_position(&h->client, &got) && got == want)
            return 1;
        harness_sleep_ms(50);
    }
    return 0;
}

void send_rogue(uint16_t port, const std::vector<unsigned char> &d, int times)
{
    for (int i = 0; i < times; i++) {
        harness_udp_send(d.data(), d.size(), "127.255.255.255", port, rogue_ip);
        harness_sleep_ms(10);
    }
}

class FollowsOnlyItsServer : public ::testing::TestWithParam<int> {};

TEST_P(FollowsOnlyItsServer, RogueDataAndShutdownIgnored)
{
    const sender_case &sc = follow_cases[GetParam()];
    uint16_t id = socket_id(GetParam()), port = harness_socketid_port(id);
    std::string dir = harness_test_dir(std::string("sender-") + sc.name);
    pair_of_hosts h;
    fleet_settings s = fleet_server(id), c = fleet_client(id);
    fleet_set(&c, "NonBlockingMode", sc.nonblocking);
    fleet_set(&c, "UsePause", "1");   // every start branch taken shows as pause_on, slew_off
    if (*sc.server_address)
        fleet_set(&c, "ServerAddress", sc.server_address);
    if (sc.autostart) {
        fleet_set(&s, "Autostart", "1");
        fleet_set(&c, "Autostart", "1");
    }
    std::string why;
    ASSERT_TRUE(fleet_start(&h.client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
    if (*sc.server_address) {
        // The configured server is the only one: a rogue start starts nothing.
        send_rogue(port, fleet_make_datagram(105, 0xBAD00001), 20);
        harness_sleep_ms(500);
        EXPECT_EQ(fleet_keylog(&h.client).size(), 0u) << "a rogue start datagram should not start the client";
        EXPECT_FALSE(fleet_wait_mark(&h.client, 0xBAD00001, 500)) << "its position should not be applied";
    }
    ASSERT_TRUE(fleet_start(&h.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why)) << why;
    if (!sc.autostart)
        ASSERT_TRUE(fleet_menu(&h.server, FLEET_CMD_START));
    ASSERT_TRUE(follows(&h, 47.1)) << "the client should follow its server";
    harness_sleep_ms(2500);   // past the start datagram's repeated start branches
    size_t keys = fleet_keylog(&h.client).size();

    // Rogue data: a position of its own in every type, weather byte set.
    for (uint8_t type = 1; type <= 10; type++)
        send_rogue(port, fleet_make_datagram(type, 0xBAD00002, 1), 5);
    EXPECT_FALSE(fleet_wait_mark(&h.client, 0xBAD00002, 1000)) << "rogue data should not be applied";
    // A rogue start datagram must not land in the datagram buffer either: a
    // polling client would take the start branch again at every empty look.
    send_rogue(port, fleet_make_datagram(105, 0xBAD00003), 10);
    harness_sleep_ms(1000);
    EXPECT_FALSE(fleet_wait_mark(&h.client, 0xBAD00003, 200));
    EXPECT_EQ(fleet_keylog(&h.client).size(), keys) << "no start branch for a rogue start datagram";
    // A rogue shutdown datagram.
    send_rogue(port, fleet_make_datagram(100, 0xBAD00004), 10);
    int status;
    EXPECT_FALSE(harness_host_wait_exit(&h.client.host, 3000, &status)) << "a rogue shutdown ended the client";
    EXPECT_EQ(fleet_state_field(&h.client, "shutdowns", -1), 0) << "no shutdown recorded";
    ASSERT_TRUE(fleet_ping(&h.client));
    EXPECT_TRUE(follows(&h, 47.2)) << "the client should still follow its server";
    EXPECT_EQ(fleet_boxes(&h.client), "");
    EXPECT_TRUE(harness_host_close(&h.client.host, 60000)) << "the client should close cleanly";
    EXPECT_TRUE(harness_host_close(&h.server.host, 60000)) << "the server should close cleanly";
}

INSTANTIATE_TEST_SUITE_P(Sender, FollowsOnlyItsServer,
                         ::testing::Range(0, (int)(sizeof follow_cases / sizeof follow_cases[0])),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(follow_cases[i.param].name); });

// ServerAddress names another PC: the real server's datagrams are nobody's
// to take, start datagram included; the named address is followed.
TEST(Sender, OtherServerAddressIgnoresTheRealServer)
{
    uint16_t id = socket_id(16), port = harness_socketid_port(id);
    std::string dir = harness_test_dir("sender-other-address");
    pair_of_hosts h;
    fleet_settings s = fleet_server(id), c = fleet_client(id);
    fleet_set(&c, "ServerAddress", "127.0.0.3");
    std::string why;
    ASSERT_TRUE(fleet_start(&h.client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_start(&h.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why)) << why;
    fleet_listener wire;
    ASSERT_TRUE(fleet_listen_start(&wire, port));
    ASSERT_TRUE(fleet_menu(&h.server, FLEET_CMD_START));
    EXPECT_FALSE(follows(&h, 48.0, 5000)) << "the client should not follow a server it was not given";
    harness_sleep_ms(1000);
    fleet_listen_stop(&wire);
    size_t full = 0;
    for (const fleet_datagram &d : wire.seen)
        full += d.length == 800;
    EXPECT_GE(full, 5u) << "the real server should be sending all the while";
    EXPECT_EQ(fleet_state_field(&h.client, "poschanges", -1), 0) << "nothing applied";
    EXPECT_EQ(fleet_keylog(&h.client).size(), 0u) << "no follow-me start";
    // The named address is taken.
    EXPECT_TRUE(fleet_native_start(&h.client, port, 0x600D0001, "127.0.0.3"))
        << "a start from the configured address should start the client";
    std::vector<unsigned char> d = fleet_make_datagram(1, 0x600D0002);
    harness_udp_send(d.data(), d.size(), "127.255.255.255", port, "127.0.0.3");
    EXPECT_TRUE(fleet_wait_mark(&h.client, 0x600D0002, 5000)) << "and its data applied";
    EXPECT_EQ(fleet_boxes(&h.client), "");
    EXPECT_TRUE(harness_host_close(&h.client.host, 60000));
    EXPECT_TRUE(harness_host_close(&h.server.host, 60000));
}

} // namespace

namespace {

// A ServerAddress that is not a dotted IPv4 address names no server: the
// client's set-up reports it as the server's set-up reports a bad
// BroadcastAddress, and the client is not started.
class BadServerAddress : public ::testing::TestWithParam<const char *> {};

TEST_P(BadServerAddress, Reported)
{
    static int next = 0;
    uint16_t id = socket_id(32 + next++);
    std::string dir = harness_test_dir("sender-bad-address-" + std::to_string(next));
    fleet_host client;
    fleet_settings c = fleet_client(id);
    fleet_set(&c, "ServerAddress", GetParam());
    std::string why;
    ASSERT_TRUE(fleet_start(&client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
    std::string a;
    ASSERT_TRUE(harness_host_command(&client.host, "msgbox wait 30000", &a))
        << "a report is due for ServerAddress=" << GetParam();
    std::string text, seq;
    harness_field(a, "text", &text);
    EXPECT_EQ(text, "Network error 10022 on inet_addr() in routine SetIpxServer().\nSkyweave has not been "
                    "started. Please check the error and restart Flight Simulator, or try to adjust some "
                    "parameter in the config dialog.");
    harness_field(a, "seq", &seq);
    harness_cmd(&client.host, "msgbox answer ok " + seq);
    // Not started: a start datagram from anywhere changes nothing.
    std::vector<unsigned char> d = fleet_make_datagram(105, 0x5EED0001);
    for (int i = 0; i < 10; i++)
        harness_udp_send(d.data(), d.size(), "127.255.255.255", harness_socketid_port(id));
    EXPECT_FALSE(fleet_wait_mark(&client, 0x5EED0001, 1500)) << "a client without a server takes nothing";
    EXPECT_TRUE(fleet_ping(&client));
    EXPECT_TRUE(harness_host_close(&client.host, 60000)) << "the client should close cleanly";
    harness_host_kill(&client.host);
}

INSTANTIATE_TEST_SUITE_P(Sender, BadServerAddress,
                         ::testing::Values("server-pc", "127.0.0.256", "127.0.0", " 127.0.0.1x"));

} // namespace
