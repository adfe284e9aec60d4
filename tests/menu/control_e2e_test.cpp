// The control datagram commands in stand-in hosts: Start and Stop on the wire,
// Shutdown remotes answered No and Yes with a started client, and commands
// given before the first start-up.
#include <gtest/gtest.h>

#include "tests/menu/menu_e2e.h"

namespace {

bool has_type(const std::vector<std::vector<uint8_t>> &got, uint8_t type)
{
    for (const auto &d : got)
        if (!d.empty() && d[0] == type)
            return true;
    return false;
}

// A start datagram followed by at least twelve data datagrams.
bool start_and_cycle(const std::vector<std::vector<uint8_t>> &got)
{
    for (size_t i = 0; i < got.size(); i++)
        if (got[i][0] == 105)
            return got.size() - i >= 13;
    return false;
}

bool stop_seen(const std::vector<std::vector<uint8_t>> &got)
{
    return has_type(got, 104);
}

void check_start_then_cycle(const std::vector<std::vector<uint8_t>> &got)
{
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0][0], 105) << "the start datagram comes first";
    for (const auto &d : got)
        EXPECT_EQ(d.size(), 800u);
    // Then the cycle from type 1, the first type 9 with the weather byte 1.
    for (size_t i = 1; i < got.size() && i <= 12; i++)
        EXPECT_EQ(got[i][0], (uint8_t)((i - 1) % 10 + 1)) << "datagram " << i;
    ASSERT_GE(got.size(), 10u);
    EXPECT_EQ(got[9][0], 9);
    EXPECT_EQ(got[9][798], 1) << "the weather resend flag was set by Start";
}

TEST(ControlDatagramsEndToEnd, StartAndStopOnTheWire)
{
    const uint16_t socket_id = 6302;
    int rx = harness_udp_receiver(harness_socketid_port(socket_id));
    ASSERT_GE(rx, 0);
    HarnessHost h;
    e2e_start_up(&h, "cmd-wire", "server", e2e_ini(1, socket_id));
    uint8_t buf[1024];
    EXPECT_LT(harness_udp_recv(rx, buf, sizeof buf, 1000, nullptr, nullptr), 0)
        << "a server that is not started sends nothing";

    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round ? "second Start" : "first Start");
        e2e_post_command(&h, MENU_ID_START);
        check_start_then_cycle(e2e_collect(rx, 10000, start_and_cycle));

        e2e_post_command(&h, MENU_ID_STOP);
        std::vector<std::vector<uint8_t>> got = e2e_collect(rx, 10000, stop_seen);
        ASSERT_TRUE(stop_seen(got)) << "the stop datagram";
        EXPECT_EQ(got.back().size(), 800u);
        // Stopped: the started flag is clear, the cycle does not go on.
        EXPECT_LT(harness_udp_recv(rx, buf, sizeof buf, 1500, nullptr, nullptr), 0)
            << "nothing after the stop datagram";
    }
    // On the server Update remote date/time... hands over to its dialog, which
    // has no Cancel button: a close request ends it without sending.
    e2e_dialog_opens(&h, MENU_ID_UPDATE_DATETIME, "Set remote time/date", "dialog close");
    EXPECT_LT(harness_udp_recv(rx, buf, sizeof buf, 1000, nullptr, nullptr), 0)
        << "nothing sent";
    harness_udp_close(rx);
    EXPECT_EQ(harness_host_close(&h), 1);
}

bool twelve(const std::vector<std::vector<uint8_t>> &got)
{
    return got.size() >= 12;
}

// Posts a command and waits until the host's own procedure has it, which the
// hook passes on once the command is done.
void run_and_wait(HarnessHost *h, unsigned id)
{
    std::string before = harness_cmd(h, "cmdlog");
    int64_t next = harness_field_number(before, "next", -1);
    e2e_post_command(h, id);
    double t0 = harness_clock_ms();
    while (harness_field_number(harness_cmd(h, "cmdlog"), "next", -1) <= next &&
           harness_clock_ms() - t0 < E2E_TIMEOUT_MS)
        harness_sleep_ms(50);
    EXPECT_GT(harness_field_number(harness_cmd(h, "cmdlog"), "next", -1), next)
        << "command " << id << " done and passed on";
}

// The menu is there before the start-up sequence has run (the host shows its
// view window late): no sync thread, no open transport. The commands hold
// nothing and send nothing; their flag steps still count.
TEST(ControlDatagramsEndToEnd, CommandsBeforeTheFirstStartUp)
{
    const uint16_t socket_id = 6305;
    int rx = harness_udp_receiver(harness_socketid_port(socket_id));
    ASSERT_GE(rx, 0);
    HarnessHost h;
    ASSERT_EQ(e2e_start(&h, "cmd-early", "server", e2e_ini(1, socket_id).c_str(),
                        {"--view-delay", "40000", "--ipc-version", "1"}),
              1);
    ASSERT_EQ(e2e_wait_hook(&h), 1);

    e2e_post_command(&h, MENU_ID_PAUSE_RESUME);
    e2e_expect_box(&h, "Skyweave paused.", "information", "ok", "ok");
    e2e_post_command(&h, MENU_ID_PAUSE_RESUME);
    e2e_expect_box(&h, "Skyweave is running.", "information", "ok", "ok");
    e2e_post_command(&h, MENU_ID_SHUTDOWN_REMOTES);
    e2e_expect_box(&h, "Shutdown remote PCs. Are you sure ?", "question", "yes,no", "yes");
    run_and_wait(&h, MENU_ID_STOP); // Stop
    run_and_wait(&h, MENU_ID_START); // Start: the started flag is set all the same
    ASSERT_EQ(harness_field_number(harness_cmd(&h, "state"), "view", -1), 0)
        << "all of it before the start-up sequence";
    uint8_t buf[1024];
    EXPECT_LT(harness_udp_recv(rx, buf, sizeof buf, 1000, nullptr, nullptr), 0)
        << "nothing sent on a transport that is not open";

    // The start-up then finds the started flag set: the cycle begins at type 1
    // without a start datagram.
    e2e_box box;
    ASSERT_EQ(e2e_wait_box(&h, &box, 90000), 1) << "the start-up's version warning";
    ASSERT_EQ(e2e_answer(&h, box, "ok"), 1);
    std::vector<std::vector<uint8_t>> got = e2e_collect(rx, 10000, twelve);
    ASSERT_EQ(got.size(), 12u);
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(got[i][0], (uint8_t)(i % 10 + 1)) << "datagram " << i;
    EXPECT_EQ(got[8][798], 1) << "the weather resend flag from the early Start";
    harness_udp_close(rx);
    EXPECT_EQ(harness_host_close(&h), 1);
}

bool shutdown_then_data(const std::vector<std::vector<uint8_t>> &got)
{
    for (size_t i = 0; i < got.size(); i++)
        if (got[i][0] == 100)
            return got.size() - i >= 3;
    return false;
}

std::vector<unsigned char> position_block(HarnessHost *h)
{
    PosDeg deg;
    std::vector<unsigned char> raw;
    harness_host_position(h, &deg, &raw);
    return raw;
}

TEST(ControlDatagramsEndToEnd, ShutdownRemotes)
{
    const uint16_t socket_id = 6303;
    int rx = harness_udp_receiver(harness_socketid_port(socket_id));
    ASSERT_GE(rx, 0);
    HarnessHost server, client;
    e2e_start_up(&client, "cmd-shutdown-client", "client", e2e_ini(0, socket_id));
    e2e_start_up(&server, "cmd-shutdown-server", "server", e2e_ini(1, socket_id));

    // Started: the client applies the server's position blocks.
    std::string a;
    ASSERT_EQ(harness_host_command(&server, "pos set 47.5 8.5 1200 1 2 90", &a), 1) << a;
    std::vector<unsigned char> at_server = position_block(&server);
    ASSERT_EQ(at_server.size(), 36u);
    ASSERT_NE(position_block(&client), at_server);
    e2e_post_command(&server, MENU_ID_START);
    ASSERT_TRUE(start_and_cycle(e2e_collect(rx, 10000, start_and_cycle)));
    double t0 = harness_clock_ms();
    while (position_block(&client) != at_server && harness_clock_ms() - t0 < E2E_TIMEOUT_MS)
        harness_sleep_ms(100);
    ASSERT_EQ(position_block(&client), at_server) << "the client took the start datagram";

    // No: nothing is sent, the client keeps running.
    e2e_post_command(&server, MENU_ID_SHUTDOWN_REMOTES);
    e2e_expect_box(&server, "Shutdown remote PCs. Are you sure ?", "question", "yes,no", "no");
    std::vector<std::vector<uint8_t>> got = e2e_collect(rx, 2000, [](const auto &g) {
        return g.size() >= 40;
    });
    EXPECT_FALSE(has_type(got, 100)) << "no shutdown datagram after No";
    EXPECT_GE(got.size(), 20u) << "the cycle went on";
    EXPECT_EQ(harness_cmd(&client, "ping").compare(0, 7, "ok pong"), 0);

    // Yes: the shutdown datagram; the client closes and asks for the shutdown.
    e2e_post_command(&server, MENU_ID_SHUTDOWN_REMOTES);
    e2e_expect_box(&server, "Shutdown remote PCs. Are you sure ?", "question", "yes,no", "yes");
    got = e2e_collect(rx, 10000, shutdown_then_data);
    ASSERT_TRUE(shutdown_then_data(got)) << "the shutdown datagram, then the cycle again";
    size_t at = 0;
    while (got[at][0] != 100)
        at++;
    EXPECT_EQ(got[at + 1][0], 1) << "the cycle starts again at type 1";
    int status = -1;
    ASSERT_EQ(harness_host_wait_exit(&client, E2E_TIMEOUT_MS, &status), 1) << "the client closed";
    EXPECT_EQ(status, 0);
    std::string log = harness_read_file(client.dir + "/simhost.log");
    EXPECT_NE(log.find("exitwindowsex flags="), std::string::npos) << "shutdown recorded\n" << log;

    EXPECT_EQ(harness_cmd(&server, "ping").compare(0, 7, "ok pong"), 0) << "the server runs on";
    EXPECT_EQ(harness_field_number(harness_cmd(&server, "state"), "shutdowns", -1), 0);
    harness_udp_close(rx);
    EXPECT_EQ(harness_host_close(&server), 1);
}

} // namespace
