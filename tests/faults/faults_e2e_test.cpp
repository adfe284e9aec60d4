// Faults between hosts: a server broadcasts on one port, the seeded relay
// takes its datagrams there and re-broadcasts them, with faults, on the port
// of the clients. Lost, duplicated and reordered datagrams must not keep a
// client from its server's position and data groups; truncated and overlong
// ones must never be applied.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include "tests/faults/group_probes.h"
#include "host/keystate.h"
#include "tests/fleet/fleet.h"

namespace {

struct fault_case {
    const char *name;
    std::vector<std::string> relay_options;
    bool stable_after;   // once converged, every later look shows the same content
};

std::string hex(const std::vector<unsigned char> &b)
{
    return ctl_hex(b.data(), b.size());
}

struct fleet {
    fleet_relay relay;
    fleet_host server;
    fleet_host clients[2];
    ~fleet()
    {
        harness_host_kill(&server.host);
        for (fleet_host &c : clients)
            harness_host_kill(&c.host);
    }
};

// Server SocketID and the clients' one, two per case, this group's own range.
uint16_t server_id(int index) { return (uint16_t)(0x9A20 + 2 * index); }
uint16_t client_id(int index) { return (uint16_t)(0x9A21 + 2 * index); }

void start_fleet(fleet *f, const std::string &dir, int index, const std::vector<std::string> &relay_options)
{
    ASSERT_TRUE(fleet_relay_start(&f->relay, SKYWEAVE_RELAY_EXE, harness_socketid_port(server_id(index)),
                                  harness_socketid_port(client_id(index)), relay_options,
                                  dir + "/relay.log"))
        << "the relay should start: " << harness_read_file(dir + "/relay.log");
    fleet_settings s = fleet_server(server_id(index));
    s.all_groups = true;
    fleet_set(&s, "Autostart", "1");
    std::string why;
    ASSERT_TRUE(fleet_start(&f->server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why)) << why;
    for (int i = 0; i < 2; i++) {
        fleet_settings c = fleet_client(client_id(index));
        c.all_groups = true;
        fleet_set(&c, "Autostart", "1");
        // one client waits in its receive, the other polls
        fleet_set(&c, "NonBlockingMode", i == 0 ? "0" : "1");
        ASSERT_TRUE(fleet_start(&f->clients[i], dir, "client" + std::to_string(i), fleet_ini(c),
                                HARNESS_MOD_ALL, false, &why))
            << why;
    }
    EXPECT_EQ(fleet_boxes(&f->server), "") << "the server should start without a report";
    for (fleet_host &c : f->clients)
        EXPECT_EQ(fleet_boxes(&c), "") << c.name << " should start without a report";
}

// Waits until every client's position block is the server's; the number of
// clients that got there.
int wait_positions(fleet *f, const std::vector<unsigned char> &want, int timeout_ms)
{
    double end = harness_clock_ms() + timeout_ms;
    int done = 0;
    while (harness_clock_ms() < end) {
        done = 0;
        for (fleet_host &c : f->clients) {
            std::vector<unsigned char> p;
            done += fleet_position(&c, &p) && p == want;
        }
        if (done == 2)
            return done;
        harness_sleep_ms(100);
    }
    return done;
}

void write_probes(fleet_host *server, unsigned round)
{
    for (unsigned i = 0; i < GROUP_PROBE_COUNT; i++)
        ASSERT_TRUE(fleet_ipc_write(server, group_probes[i].server_offset,
                                    probe_pattern(i, round, group_probes[i].size)))
            << "the server's variable space should take probe " << i;
}

// Waits until every client shows every probe; the probes still missing.
std::string wait_probes(fleet *f, int timeout_ms)
{
    std::vector<std::vector<unsigned char>> want(GROUP_PROBE_COUNT);
    for (unsigned i = 0; i < GROUP_PROBE_COUNT; i++)
        fleet_ipc_read(&f->server, group_probes[i].server_offset, group_probes[i].size, &want[i]);
    double end = harness_clock_ms() + timeout_ms;
    std::string missing;
    for (;;) {
        missing.clear();
        bool weather_missing = false;
        for (fleet_host &c : f->clients)
            for (unsigned i = 0; i < GROUP_PROBE_COUNT; i++) {
                std::vector<unsigned char> got;
                if (!fleet_ipc_read(&c, group_probes[i].client_offset, group_probes[i].size, &got) ||
                    got != want[i]) {
                    char b[96];
                    snprintf(b, sizeof b, " %s:%s@0x%X", c.name.c_str(), group_probes[i].group,
                             group_probes[i].client_offset);
                    missing += b;
                    weather_missing = weather_missing || group_probes[i].weather;
                }
            }
        if (missing.empty() || harness_clock_ms() > end)
            return missing;
        // The weather groups travel only after a weather change on the
        // server: raise it again while some client still lacks them (the
        // datagrams that carried the last one may have been lost).
        if (weather_missing)
            harness_cmd(&f->server.host, "weather raise");
        harness_sleep_ms(500);
    }
}

void close_all(fleet *f)
{
    for (fleet_host *h : {&f->server, &f->clients[0], &f->clients[1]}) {
        EXPECT_TRUE(fleet_ping(h)) << h->name << " should still answer";
        EXPECT_EQ(fleet_boxes(h), "") << h->name << " should show no message box";
        EXPECT_TRUE(harness_host_close(&h->host, 60000))
            << h->name << " should close cleanly; exit status " << h->host.exit_status;
    }
}

class Faults : public ::testing::TestWithParam<int> {};

const fault_case fault_cases[] = {
    {"loss20", {"--seed", "11", "--drop", "0.2"}, true},
    {"loss20_other_seed", {"--seed", "12345", "--drop", "0.2"}, true},
    {"duplicate_reorder", {"--seed", "7", "--duplicate", "0.3", "--reorder", "0.3"}, true},
    {"mixed", {"--seed", "3", "--drop", "0.1", "--duplicate", "0.1", "--reorder", "0.1",
               "--truncate", "0.05", "--oversize", "0.05"}, true},
};

TEST_P(Faults, ClientsConvergeAndEveryGroupArrives)
{
    const fault_case &fc = fault_cases[GetParam()];
    std::string dir = harness_test_dir(std::string("faults-") + fc.name);
    fleet f;
    start_fleet(&f, dir, GetParam(), fc.relay_options);
    if (HasFatalFailure())
        return;
    static const double targets[2][6] = {{47.5, -122.25, 600, 2.5, -10, 90},
                                         {47.6, -122.10, 900, -3.0, 15, 270.5}};
    for (unsigned round = 0; round < 2; round++) {
        const double *t = targets[round];
        ASSERT_TRUE(fleet_pos_set(&f.server, t[0], t[1], t[2], t[3], t[4], t[5]));
        std::vector<unsigned char> want;
        ASSERT_TRUE(fleet_position(&f.server, &want));
        write_probes(&f.server, round);
        double t0 = harness_clock_ms();
        EXPECT_EQ(wait_positions(&f, want, 60000), 2)
            << fc.name << " round " << round << ": every client's position should become the server's";
        double t1 = harness_clock_ms();
        EXPECT_EQ(wait_probes(&f, 60000), "")
            << fc.name << " round " << round << ": every data group should reach every client";
        // For the record, in cycles of ten datagrams (20 x Interval = 400 ms).
        printf("faults: %s round %u: positions after %.0f ms, every group after %.0f ms (%.1f cycles)\n",
               fc.name, round, t1 - t0, harness_clock_ms() - t0, (harness_clock_ms() - t0) / 400.0);
        if (fc.stable_after) {
            // Late duplicates and held-back datagrams carry this same content
            // by now: what a client shows must not go back.
            harness_sleep_ms(1000);
            for (int look = 0; look < 5; look++) {
                for (fleet_host &c : f.clients) {
                    std::vector<unsigned char> p;
                    ASSERT_TRUE(fleet_position(&c, &p));
                    EXPECT_EQ(hex(p), hex(want)) << c.name << " went back from the server's position";
                }
                harness_sleep_ms(200);
            }
        }
    }
    close_all(&f);
    fleet_relay_stop(&f.relay);
    std::string log = harness_read_file(f.relay.log);
    RecordProperty("relay", log);
    EXPECT_NE(log.find("received"), std::string::npos) << "the relay should report its counts";
}

INSTANTIATE_TEST_SUITE_P(Relay, Faults, ::testing::Range(0, (int)(sizeof fault_cases / sizeof fault_cases[0])),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(fault_cases[i.param].name); });

// Only datagrams of the wrong length reach the clients: none may be applied,
// so their globals and variable space never change, though the relay passes
// the server's content on.
struct bad_length_case {
    const char *name;
    const char *option;
    bool longer;
};

const bad_length_case bad_length_cases[] = {
    {"truncated", "--truncate", false},
    {"overlong", "--oversize", true},
};

class BadLength : public ::testing::TestWithParam<int> {};

TEST_P(BadLength, NeverApplied)
{
    const bad_length_case &bc = bad_length_cases[GetParam()];
    int index = 10 + GetParam();
    std::string dir = harness_test_dir(std::string("faults-") + bc.name);
    fleet f;
    start_fleet(&f, dir, index, {"--seed", "5", bc.option, "1"});
    if (HasFatalFailure())
        return;
    fleet_listener seen;
    ASSERT_TRUE(fleet_listen_start(&seen, harness_socketid_port(client_id(index))));
    std::vector<std::vector<unsigned char>> before_globals(2), before_probe(2);
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(fleet_globals(&f.clients[i], 0, GLOB_SIZE, &before_globals[i]));
        ASSERT_TRUE(fleet_ipc_read(&f.clients[i], 0x2000, 0x1C00, &before_probe[i]));
    }
    ASSERT_TRUE(fleet_pos_set(&f.server, 46.0, 7.5, 1500, 1, 2, 45));
    write_probes(&f.server, 0);
    for (int s = 0; s < 10; s++) {
        harness_cmd(&f.server.host, "weather raise");
        harness_sleep_ms(500);
    }
    fleet_listen_stop(&seen);
    int wrong = 0, right = 0;
    for (const fleet_datagram &d : seen.seen)
        (d.length == 800 ? right : wrong)++;
    EXPECT_GE(wrong, 5) << "the relay should have passed on datagrams of the wrong length";
    EXPECT_EQ(right, 0) << "no datagram of 800 bytes should have reached the clients";
    for (const fleet_datagram &d : seen.seen)
        if (bc.longer ? d.length <= 800 : d.length >= 800) {
            ADD_FAILURE() << "a datagram of " << d.length << " bytes got through";
            break;
        }
    for (int i = 0; i < 2; i++) {
        fleet_host &c = f.clients[i];
        std::vector<unsigned char> g, p, w;
        ASSERT_TRUE(fleet_globals(&c, 0, GLOB_SIZE, &g));
        EXPECT_EQ(hex(g), hex(before_globals[i])) << c.name << ": the globals block should not change";
        EXPECT_EQ(fleet_state_field(&c, "poschanges", -1), 0) << c.name << ": no position change";
        ASSERT_TRUE(fleet_ipc_read(&c, 0x2000, 0x1C00, &p));
        EXPECT_EQ(hex(p), hex(before_probe[i])) << c.name << ": no engine group written";
        ASSERT_TRUE(fleet_ipc_read(&c, 0x560000, 504, &w));
        EXPECT_EQ(hex(w), std::string(1008, '0')) << c.name << ": no clouds written";
    }
    close_all(&f);
}

INSTANTIATE_TEST_SUITE_P(Relay, BadLength, ::testing::Range(0, 2),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(bad_length_cases[i.param].name); });

} // namespace
