// Settings at their extremes give defined behaviour: Interval 0 on both
// sides, ForceEvery and ForceRate at their 32-bit maximum (and at a value
// whose product with 1000 would wrap in 32 bits), MaxQueuedPackets 65535,
// SocketID 0, and a BroadcastAddress that is not an address. Each host must
// keep answering, obey Pause / resume and WM_CLOSE promptly, show a report
// where one is due and none elsewhere, and never crash.
#include <gtest/gtest.h>

#include <string.h>

#include "tests/fleet/fleet.h"

namespace {

// SocketIDs of this group: 0x9B20 and up (ports 0x209B and up).
uint16_t socket_id(int index) { return (uint16_t)(0x9B20 + index); }

struct hosts {
    fleet_host server, client;
    ~hosts()
    {
        harness_host_kill(&server.host);
        harness_host_kill(&client.host);
    }
};

// Pause / resume holds and lets go every worker of the module, each at one
// of its safe points: the box comes once they are all parked.
void pause_and_resume(fleet_host *h)
{
    EXPECT_TRUE(fleet_command_box(h, FLEET_CMD_PAUSE_RESUME, "Skyweave paused."))
        << h->name << ": Pause should hold the workers and say so";
    EXPECT_TRUE(fleet_command_box(h, FLEET_CMD_PAUSE_RESUME, "Skyweave is running."))
        << h->name << ": Resume should let them go and say so";
}

void close_cleanly(fleet_host *h)
{
    EXPECT_TRUE(fleet_ping(h)) << h->name << " should still answer";
    EXPECT_EQ(fleet_boxes(h), "") << h->name << " should show no message box";
    EXPECT_TRUE(harness_host_close(&h->host, 60000))
        << h->name << " should end on WM_CLOSE with status 0 (status " << h->host.exit_status << ")";
}

// ---- Interval 0, MaxQueuedPackets 65535: a server and a client that both
// start at once and keep in step.
// Whether the host's count `key` grows past `from` within a while: a wait,
// not a window, so that a loaded machine only makes it take longer.
bool grows(fleet_host *h, const char *key, int64_t from)
{
    double give_up = harness_clock_ms() + 20000;
    while (fleet_state_field(h, key) <= from) {
        if (harness_clock_ms() > give_up)
            return false;
        harness_sleep_ms(50);
    }
    return true;
}

struct pace_case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> server_keys, client_keys;
};

const pace_case pace_cases[] = {
    {"interval0_polling_client", {{"Interval", "0"}}, {{"Interval", "0"}, {"NonBlockingMode", "1"}}},
    {"interval0_waiting_client", {{"Interval", "0"}}, {{"Interval", "0"}, {"NonBlockingMode", "0"}}},
    {"max_queued_packets", {{"MaxQueuedPackets", "65535"}}, {{"MaxQueuedPackets", "65535"}}},
    {"max_queued_packets_interval0", {{"MaxQueuedPackets", "65535"}, {"Interval", "0"}},
     {{"MaxQueuedPackets", "65535"}, {"Interval", "0"}}},
};

class Pace : public ::testing::TestWithParam<int> {};

TEST_P(Pace, ClientFollowsAndEveryHostObeys)
{
    const pace_case &pc = pace_cases[GetParam()];
    uint16_t id = socket_id(GetParam());
    std::string dir = harness_test_dir(std::string("extreme-") + pc.name);
    hosts h;
    fleet_settings s = fleet_server(id), c = fleet_client(id);
    fleet_set(&s, "Autostart", "1");
    fleet_set(&c, "Autostart", "1");
    for (auto &kv : pc.server_keys)
        fleet_set(&s, kv.first, kv.second);
    for (auto &kv : pc.client_keys)
        fleet_set(&c, kv.first, kv.second);
    std::string why;
    ASSERT_TRUE(fleet_start(&h.client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_start(&h.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, true, &why)) << why;
    EXPECT_EQ(fleet_boxes(&h.server), "") << "no report is due on the server";
    EXPECT_EQ(fleet_boxes(&h.client), "") << "no report is due on the client";

    fleet_listener wire;
    ASSERT_TRUE(fleet_listen_start(&wire, harness_socketid_port(id)));
    harness_sleep_ms(2000);
    fleet_listen_stop(&wire);
    size_t full = 0;
    for (const fleet_datagram &d : wire.seen)
        full += d.length == 800;
    EXPECT_GE(full, 3u) << "the server should broadcast 800-byte datagrams, one after another";
    EXPECT_EQ(full, wire.seen.size()) << "every datagram should be 800 bytes";
    RecordProperty("datagrams_in_2s", (int)full);

    int64_t before = fleet_state_field(&h.client, "poschanges");
    EXPECT_TRUE(grows(&h.client, "poschanges", before)) << "the client should follow the flight";

    // Held, the client takes nothing; let go, it follows again.
    ASSERT_TRUE(fleet_command_box(&h.client, FLEET_CMD_PAUSE_RESUME, "Skyweave paused."))
        << "Pause should hold the client's workers";
    harness_sleep_ms(300);
    int64_t held = fleet_state_field(&h.client, "poschanges");
    harness_sleep_ms(1000);
    EXPECT_EQ(fleet_state_field(&h.client, "poschanges"), held) << "a held client should apply nothing";
    ASSERT_TRUE(fleet_command_box(&h.client, FLEET_CMD_PAUSE_RESUME, "Skyweave is running."));
    EXPECT_TRUE(grows(&h.client, "poschanges", held)) << "a resumed client should follow again";
    pause_and_resume(&h.server);
    close_cleanly(&h.client);
    close_cleanly(&h.server);
}

INSTANTIATE_TEST_SUITE_P(Extreme, Pace, ::testing::Range(0, (int)(sizeof pace_cases / sizeof pace_cases[0])),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(pace_cases[i.param].name); });

// ---- ForceEvery / ForceRate at the top of their range: the sleeps are
// long, never short, and every one of them gives way to a hold or an end.
struct force_case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> keys;
    bool weather;   // send a weather datagram after the start (weather-apply thread)
};

const force_case force_cases[] = {
    {"slew_pulse_max", {{"UseSlew", "1"}, {"ForceUpdate", "1"}, {"ForceEvery", "4294967295"},
                        {"ForceRate", "4294967295"}}, false},
    // 4294968 s is 4294968000 ms: in 32 bits that product wraps to 704 ms
    {"slew_pulse_wrap", {{"UseSlew", "1"}, {"ForceUpdate", "1"}, {"ForceEvery", "4294968"},
                         {"ForceRate", "4294968"}}, false},
    {"pause_rain_max", {{"UsePause", "1"}, {"ForceUpdate", "1"}, {"ForceRain", "1"},
                        {"ForceEvery", "4294967295"}, {"ForceRate", "4294967295"}}, false},
    {"weather_pulse_max", {{"UsePause", "1"}, {"ForceUpdate", "1"}, {"ForceEvery", "4294967295"},
                           {"ForceRate", "4294967295"}}, true},
};

class Force : public ::testing::TestWithParam<int> {};

TEST_P(Force, LongSleepsGiveWay)
{
    const force_case &fc = force_cases[GetParam()];
    uint16_t id = socket_id(16 + GetParam());
    uint16_t port = harness_socketid_port(id);
    std::string dir = harness_test_dir(std::string("extreme-") + fc.name);
    hosts h;
    fleet_settings c = fleet_client(id);
    for (auto &kv : fc.keys)
        fleet_set(&c, kv.first, kv.second);
    c.groups = {{"Clouds", "1"}};
    std::string why;
    ASSERT_TRUE(fleet_start(&h.client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
    EXPECT_EQ(fleet_boxes(&h.client), "") << "no report is due";
    ASSERT_TRUE(fleet_native_start(&h.client, port, 0x11111111)) << "the client should start";
    if (fc.weather) {
        std::vector<unsigned char> d = fleet_make_datagram(9, 0x22222222, 1);
        for (int i = 0; i < 20 && !fleet_wait_mark(&h.client, 0x22222222, 200); i++)
            harness_udp_send(d.data(), d.size(), "127.255.255.255", port);
        EXPECT_TRUE(fleet_wait_mark(&h.client, 0x22222222, 5000)) << "the weather datagram should be taken";
    }
    // Five seconds in: whatever the sleeps are, none may have ended yet.
    harness_sleep_ms(5000);
    std::vector<std::pair<std::string, std::string>> keys = fleet_keylog(&h.client);
    std::string names;
    for (auto &k : keys)
        names += k.first + " ";
    RecordProperty("keys", names);
    EXPECT_FALSE(keys.empty()) << "follow-me start should have sent its events";
    if (fc.keys[0].first == "UseSlew") {
        // slew on, then a sleep of ForceEvery s before slew off
        EXPECT_EQ(names.find("slew_off"), std::string::npos)
            << "the slew pulse's sleep ended early (a wrapped length?): " << names;
    } else if (fc.weather) {
        // the weather pulse: slew on, pause off, then ForceRate ms before pause on
        size_t pulse = names.find("slew_on pause_off");
        EXPECT_NE(pulse, std::string::npos) << "the weather-apply pulse should have begun: " << names;
        if (pulse != std::string::npos)
            EXPECT_EQ(names.find("pause_on", pulse), std::string::npos)
                << "the weather pulse's sleep ended early: " << names;
    }
    pause_and_resume(&h.client);
    close_cleanly(&h.client);
}

INSTANTIATE_TEST_SUITE_P(Extreme, Force, ::testing::Range(0, (int)(sizeof force_cases / sizeof force_cases[0])),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(force_cases[i.param].name); });

// ---- Garbage on the sync port: a started client with every group on, fed
// datagrams of every length from 0 to 1200 bytes with random content (no
// shutdown type among them), keeps running, answering and applying.
TEST(Extreme, GarbageDatagrams)
{
    uint16_t id = socket_id(48), port = harness_socketid_port(id);
    std::string dir = harness_test_dir("extreme-garbage");
    hosts h;
    fleet_settings c = fleet_client(id);
    c.all_groups = true;
    fleet_set(&c, "UsePause", "1");
    fleet_set(&c, "ForceUpdate", "1");
    fleet_set(&c, "ForceRain", "1");
    fleet_set(&c, "ForceEvery", "1");
    fleet_set(&c, "ForceRate", "50");
    std::string why;
    ASSERT_TRUE(fleet_start(&h.client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_native_start(&h.client, port, 0x33333333)) << "the client should start";
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<unsigned char> d;
    for (int i = 0; i < 3000; i++) {
        size_t len = (size_t)(next() % 1201);
        if (i % 7 == 0)
            len = 800;
        d.resize(len);
        for (unsigned char &b : d)
            b = (unsigned char)next();
        if (len == 800 && d[0] == 100)
            d[0] = 101;
        if (len > 0 && len != 800 && d[0] == 100)
            d[0] = 99;   // short shutdowns are not applied anyway; keep the log readable
        harness_udp_send(d.data(), d.size(), "127.255.255.255", port);
        if (i % 50 == 0)
            harness_sleep_ms(20);
    }
    // The last word: a known full datagram, which must be applied.
    std::vector<unsigned char> last = fleet_make_datagram(1, 0x44444444);
    for (int i = 0; i < 20 && !fleet_wait_mark(&h.client, 0x44444444, 300); i++)
        harness_udp_send(last.data(), last.size(), "127.255.255.255", port);
    EXPECT_TRUE(fleet_wait_mark(&h.client, 0x44444444, 5000)) << "the client should still apply full datagrams";
    pause_and_resume(&h.client);
    close_cleanly(&h.client);
}

// ---- SocketID 0: port 0 is nobody's; both sides run, nothing reaches the client.
TEST(Extreme, SocketIdZero)
{
    std::string dir = harness_test_dir("extreme-socketid0");
    hosts h;
    fleet_settings s = fleet_server(0), c = fleet_client(0);
    fleet_set(&s, "Autostart", "1");
    fleet_set(&c, "Autostart", "1");
    std::string why;
    ASSERT_TRUE(fleet_start(&h.client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_start(&h.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, true, &why)) << why;
    EXPECT_EQ(fleet_boxes(&h.server), "") << "binding and sending set-up raise no report";
    EXPECT_EQ(fleet_boxes(&h.client), "");
    EXPECT_TRUE(grows(&h.server, "poswrites", 0)) << "the server flies";
    harness_sleep_ms(2000);
    EXPECT_EQ(fleet_state_field(&h.client, "poschanges"), 0) << "nothing can reach port 0";
    pause_and_resume(&h.server);
    pause_and_resume(&h.client);
    close_cleanly(&h.client);
    close_cleanly(&h.server);
}

// ---- A BroadcastAddress that is not a dotted IPv4 address: the network
// error report of the server's set-up, then the not-started report from
// Start; nothing is sent.
class BadBroadcast : public ::testing::TestWithParam<const char *> {};

TEST_P(BadBroadcast, ReportedAndNothingSent)
{
    static int next = 0;
    uint16_t id = socket_id(32 + next++);
    std::string dir = harness_test_dir("extreme-broadcast-" + std::to_string(next));
    hosts h;
    fleet_settings s = fleet_server(id);
    fleet_set(&s, "BroadcastAddress", GetParam());
    std::string why;
    ASSERT_TRUE(fleet_start(&h.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, true, &why)) << why;
    std::string a;
    ASSERT_TRUE(harness_host_command(&h.server.host, "msgbox wait 30000", &a))
        << "a report is due for BroadcastAddress=" << GetParam();
    std::string title, text;
    harness_field(a, "title", &title);
    harness_field(a, "text", &text);
    EXPECT_EQ(title, "Skyweave 2002");
    EXPECT_EQ(text, "Network error 10022 on inet_addr() in routine SetIpxClient().\nSkyweave has not been "
                    "started. Please check the error and restart Flight Simulator, or try to adjust some "
                    "parameter in the config dialog.");
    std::string seq;
    harness_field(a, "seq", &seq);
    harness_cmd(&h.server.host, "msgbox answer ok " + seq);
    harness_sleep_ms(500);
    EXPECT_EQ(fleet_boxes(&h.server), "") << "one report only";

    fleet_listener wire;
    ASSERT_TRUE(fleet_listen_start(&wire, harness_socketid_port(id)));
    EXPECT_TRUE(fleet_command_box(&h.server, FLEET_CMD_START, "Error: Skyweave has not been started properly."))
        << "Start should say that the module is not started";
    harness_sleep_ms(2500);
    fleet_listen_stop(&wire);
    EXPECT_EQ(wire.seen.size(), 0u) << "nothing may be sent without a destination";
    close_cleanly(&h.server);
}

INSTANTIATE_TEST_SUITE_P(Extreme, BadBroadcast,
                         ::testing::Values("not-an-address", "300.1.2.3", "127.255.255", "127.0.0.1.5",
                                           "0x7F.0.0.1", "127.255.255.255;x"));

} // namespace
