// Client hosts fed by a native sender: nothing applied before a start
// datagram (shutdown and date/time included), a start datagram of any length,
// full 800-byte datagrams applied and 799/801 not, unknown and negative types
// carrying their position block, the stop datagram, a shutdown that ends only
// the host that received it and is recorded by that host, and a polling
// client that still pauses 1 ms between attempts at Interval 0.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include "tests/support/e2e_support.h"

namespace {

std::string client_ini(uint16_t id)
{
    return e2e_ini(id, "Role=0\nNonBlockingMode=1\nInterval=5\nUseSlew=1\n", "Position=1\nTime=1\n");
}

// An old IPC server makes the start-up end with the version warning: once it
// shows, the transport is open and the sync thread runs.
void start_client(HarnessHost *h, const char *name, uint16_t id)
{
    std::string ini = client_ini(id);
    ASSERT_EQ(e2e_start(h, "client", name, HARNESS_MOD_ALL, ini.c_str(), {"--ipc-version", "10084"}), 1);
    std::string text;
    ASSERT_EQ(e2e_wait_box(h, &text), 1);
    ASSERT_EQ(text.rfind("Warning: this version of Skyweave requires FSUIPC.DLL", 0), 0u) << text;
    ASSERT_EQ(harness_cmd(h, "msgbox answer ok").compare(0, 2, "ok"), 0);
}

bool wait_key(HarnessHost *h, const std::string &name, int at_least)
{
    double until = harness_clock_ms() + 20000;
    while (harness_clock_ms() < until) {
        if (e2e_key_count(h, name) >= at_least)
            return true;
        harness_sleep_ms(20);
    }
    return false;
}

TEST(ClientFedByASender, StartApplyIgnoreAndShutdown)
{
    uint16_t id_a = e2e_socket_id(1, 0), id_b = e2e_socket_id(1, 1);
    HarnessHost a, b;
    start_client(&a, "a", id_a);
    start_client(&b, "b", id_b);
    std::vector<uint8_t> before = e2e_globals_position(&a);

    // Not started: data, shutdown and date/time are all ignored.
    ASSERT_EQ(e2e_send(id_a, e2e_datagram(1, 1)), 800);
    std::vector<uint8_t> datetime = e2e_datagram(112, 2);
    datetime[1] = 5, datetime[2] = 6, datetime[3] = 7, datetime[4] = 8;
    ASSERT_EQ(e2e_send(id_a, datetime), 800);
    ASSERT_EQ(e2e_send(id_a, e2e_datagram(100, 3)), 800);
    harness_sleep_ms(500);
    EXPECT_EQ(e2e_globals_position(&a), before) << "a client that is not started applies nothing";
    std::string state = harness_cmd(&a, "state");
    EXPECT_EQ(harness_field_number(state, "hour", -1), 12) << state;
    EXPECT_EQ(e2e_key_count(&a, "slew_on"), 0);
    EXPECT_EQ(harness_cmd(&a, "ping"), "ok pong\n") << "a shutdown datagram does not end it";

    // A start datagram of 3 bytes starts A (follow-me start: pause off, slew on);
    // one of 900 bytes starts B.
    ASSERT_EQ(e2e_send(id_a, e2e_datagram(105, 4, 3)), 3);
    ASSERT_EQ(e2e_send(id_b, e2e_datagram(105, 4, 900)), 900);
    EXPECT_TRUE(wait_key(&a, "slew_on", 1)) << "A took the short start datagram";
    EXPECT_TRUE(wait_key(&a, "pause_off", 1));
    EXPECT_TRUE(wait_key(&b, "slew_on", 1)) << "B took the overlong start datagram";

    // Full datagrams apply their position block; 799 and 801 bytes do not.
    ASSERT_EQ(e2e_send(id_a, e2e_datagram(1, 5)), 800);
    ASSERT_TRUE(e2e_wait_position(&a, e2e_position(5)));
    harness_sleep_ms(100); // the host's watcher logs that change first
    harness_cmd(&a, "poslog clear");
    ASSERT_EQ(e2e_send(id_a, e2e_datagram(1, 6, 799)), 799);
    ASSERT_EQ(e2e_send(id_a, e2e_datagram(1, 6, 801)), 801);
    harness_sleep_ms(300);
    EXPECT_EQ(e2e_globals_position(&a), e2e_position(5)) << "799 and 801 bytes are not applied";
    ASSERT_EQ(e2e_send(id_a, e2e_datagram(2, 7)), 800);
    ASSERT_TRUE(e2e_wait_position(&a, e2e_position(7)));
    harness_sleep_ms(50);
    std::string poslog = harness_cmd(&a, "poslog");
    EXPECT_EQ(harness_data_lines(poslog).size(), 1u) << poslog
        << "one change only: from the 800-byte datagram before to the one after";

    // Unknown types and types of 128 or more still carry their position block.
    const uint8_t odd_types[] = {11, 0, 128, 0x85, 255};
    int k = 8;
    for (uint8_t t : odd_types) {
        ASSERT_EQ(e2e_send(id_a, e2e_datagram(t, k)), 800);
        EXPECT_TRUE(e2e_wait_position(&a, e2e_position(k))) << "type " << (int)t;
        k++;
    }
    EXPECT_EQ(harness_cmd(&a, "ping"), "ok pong\n");

    // The stop datagram leaves a client started: its block and the next are applied.
    ASSERT_EQ(e2e_send(id_a, e2e_datagram(104, 20)), 800);
    EXPECT_TRUE(e2e_wait_position(&a, e2e_position(20)));
    ASSERT_EQ(e2e_send(id_a, e2e_datagram(3, 21)), 800);
    EXPECT_TRUE(e2e_wait_position(&a, e2e_position(21))) << "still started after a stop datagram";

    // A date/time datagram while started: its bytes 1-4 go into the position
    // block, then the clock is set (Time is on).
    std::vector<uint8_t> dt = e2e_datagram(112, 21);
    dt[1] = 5, dt[2] = 6, dt[3] = 7, dt[4] = 8;
    ASSERT_EQ(e2e_send(id_a, dt), 800);
    std::vector<uint8_t> expected = e2e_position(21);
    expected[0] = 5, expected[1] = 6, expected[2] = 7, expected[3] = 8;
    EXPECT_TRUE(e2e_wait_position(&a, expected));
    EXPECT_EQ(harness_wait_field(&a, "state", "hour", "5"), 1);
    EXPECT_EQ(harness_wait_field(&a, "state", "minute", "6"), 1);

    // Shutdown: A closes, and records the shutdown request when the module is
    // unloaded; B, in the same prefix, keeps running.
    ASSERT_EQ(e2e_send(id_a, e2e_datagram(100, 22)), 800);
    int status = -1;
    ASSERT_EQ(harness_host_wait_exit(&a, E2E_TIMEOUT, &status), 1) << "A ends on the shutdown datagram";
    EXPECT_EQ(status, 0);
    std::string log_a = harness_read_file(a.dir + "/simhost.log");
    EXPECT_NE(log_a.find("exitwindowsex flags=0x1 reason=0x0"), std::string::npos) << log_a;
    harness_sleep_ms(500);
    EXPECT_EQ(harness_cmd(&b, "ping"), "ok pong\n") << "the other host keeps running";
    ASSERT_EQ(e2e_send(id_b, e2e_datagram(1, 30)), 800);
    EXPECT_TRUE(e2e_wait_position(&b, e2e_position(30))) << "and keeps following";
    EXPECT_EQ(harness_host_close(&b), 1);
    std::string log_b = harness_read_file(b.dir + "/simhost.log");
    EXPECT_EQ(log_b.find("exitwindowsex flags"), std::string::npos)
        << "a host closed without a shutdown datagram asks for no shutdown";
}

TEST(ClientFedByASender, BlockingClientAppliesAsDatagramsArriveAndClosesCleanly)
{
    uint16_t id = e2e_socket_id(1, 2);
    std::string ini = e2e_ini(id, "Role=0\nNonBlockingMode=0\nInterval=20\n", "Position=1\n");
    HarnessHost h;
    ASSERT_EQ(e2e_start(&h, "client-blocking", "c", HARNESS_MOD_ALL, ini.c_str(), {"--ipc-version", "1"}), 1);
    std::string text;
    ASSERT_EQ(e2e_wait_box(&h, &text), 1);
    harness_cmd(&h, "msgbox answer ok");
    ASSERT_EQ(e2e_send(id, e2e_datagram(105, 1)), 800);
    for (int k = 2; k < 8; k++) {
        ASSERT_EQ(e2e_send(id, e2e_datagram((uint8_t)(k % 10 + 1), k)), 800);
        EXPECT_TRUE(e2e_wait_position(&h, e2e_position(k))) << "datagram " << k;
    }
    // Closing while the sync thread waits in its receive: the close ends it
    // without a datagram and the host exits normally.
    EXPECT_EQ(harness_host_close(&h), 1);
}

// A polling client at Interval 0 still pauses: after a start datagram every
// empty receive attempt takes the start branch again (follow-me start's two
// key events), and even at Interval 0 a sleep of 1 ms lies between two
// attempts, as at Interval 1 (one attempt per ms at most), side by side with
// which it runs; without the sleep it would make many times more of them, and
// a client above normal priority would keep the simulator's own thread from
// running. Load only makes either slower.
TEST(ClientFedByASender, PollingClientAtIntervalZeroStillPauses)
{
    const int intervals[2] = {0, 1};
    HarnessHost hosts[2];
    uint16_t ids[2];
    for (int i = 0; i < 2; i++) {
        ids[i] = e2e_socket_id(1, 3 + i);
        std::string ini = e2e_ini(ids[i], "Role=0\nNonBlockingMode=1\nUseSlew=1\nInterval=" +
                                              std::to_string(intervals[i]) + "\n",
                                  "Position=1\n");
        ASSERT_EQ(e2e_start(&hosts[i], "client-interval", std::to_string(intervals[i]),
                            HARNESS_MOD_ALL, ini.c_str()),
                  1);
    }
    for (int i = 0; i < 2; i++) {
        double until = harness_clock_ms() + E2E_TIMEOUT;
        while (harness_field_number(harness_cmd(&hosts[i], "state"), "keyevents", 0) == 0 &&
               harness_clock_ms() < until) {
            e2e_send(ids[i], e2e_datagram(105, 1)); // until the start-up has run and takes it
            harness_sleep_ms(100);
        }
        ASSERT_GT(harness_field_number(harness_cmd(&hosts[i], "state"), "keyevents", 0), 0)
            << "the client at Interval " << intervals[i] << " took the start";
    }
    int64_t before[2], after[2];
    for (int i = 0; i < 2; i++)
        before[i] = harness_field_number(harness_cmd(&hosts[i], "state"), "keyevents", -1);
    const double t0 = harness_clock_ms();
    harness_sleep_ms(1500);
    for (int i = 0; i < 2; i++)
        after[i] = harness_field_number(harness_cmd(&hosts[i], "state"), "keyevents", -1);
    const double seconds = (harness_clock_ms() - t0) / 1000.0;
    // two key events per start branch, one start branch per receive attempt
    double rate0 = (after[0] - before[0]) / 2.0 / seconds;
    double rate1 = (after[1] - before[1]) / 2.0 / seconds;
    printf("receive attempts/s: Interval 0 %.0f, Interval 1 %.0f, ratio %.1f\n", rate0, rate1,
           rate1 > 0 ? rate0 / rate1 : 0.0);
    EXPECT_GT(rate1, 0.0);
    EXPECT_GT(rate0, 0.0);
    EXPECT_LE(rate1, 1200.0) << "Interval 1 sleeps 1 ms per attempt";
    EXPECT_LE(rate0, 1200.0) << "Interval 0 sleeps 1 ms per attempt too";
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(harness_host_close(&hosts[i]), 1);
}

} // namespace
