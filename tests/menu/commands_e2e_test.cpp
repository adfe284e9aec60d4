// The commands in stand-in hosts: the role and ready tests with their boxes,
// Start and Stop on the wire, Shutdown remotes closing a started client, and
// the close sequence when start-up failed.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/menu/menu_e2e.h"

namespace {

const char *server_only = "This function is available only on the server PC.";
const char *not_started = "Error: Skyweave has not been started properly.";
const char *hint = "To know more about network errors, please disable the 'Don't show IPX "
                   "errors' option into config dialog.";
const char *about_start = "Skyweave 2002 - December 2002\n\n";

// Starts a host whose start-up ends with the version warning (the stand-in
// IPC server answers an old version), and answers it: start-up is complete.
void start_up(HarnessHost *h, const std::string &test, const std::string &name,
              const std::string &ini)
{
    ASSERT_EQ(e2e_start(h, test, name, ini.c_str(), {"--ipc-version", "1"}), 1);
    e2e_box box;
    ASSERT_EQ(e2e_wait_box(h, &box), 1);
    ASSERT_EQ(box.text.compare(0, 8, "Warning:"), 0) << box.text;
    ASSERT_EQ(e2e_answer(h, box, "ok"), 1);
    ASSERT_EQ(e2e_wait_hook(h), 1);
}

// Posts a command, expects exactly this box (text, or its beginning when
// prefix is set) and answers it.
void expect_box(HarnessHost *h, const char *text, const char *icon, const char *buttons,
                const char *answer, bool prefix = false)
{
    e2e_box box;
    ASSERT_EQ(e2e_wait_box(h, &box), 1) << "a box: " << text;
    if (prefix)
        EXPECT_EQ(box.text.compare(0, strlen(text), text), 0) << box.text;
    else
        EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.title, "Skyweave 2002");
    EXPECT_EQ(box.icon, icon) << box.text;
    EXPECT_EQ(box.buttons, buttons) << box.text;
    EXPECT_EQ(box.owner, "main");
    ASSERT_EQ(e2e_answer(h, box, answer), 1);
}

struct box_case {
    const char *name;
    unsigned id;
    const char *text;
    const char *icon;
    bool prefix;
};

TEST(CommandsEndToEnd, ClientRefusesTheServerOnlyCommands)
{
    HarnessHost h;
    start_up(&h, "cmd-client", "client", e2e_ini(0, 6301));
    box_case cases[] = {
        {"Start", 26379, server_only, "error", false},
        {"Stop", 26378, server_only, "error", false},
        {"Update remote date/time", 26380, server_only, "error", false},
        {"Shutdown remotes", 26376, server_only, "error", false},
        {"Pause", 26371, "Skyweave paused.", "information", false},
        {"Resume", 26371, "Skyweave is running.", "information", false},
        {"About", 26377, about_start, "question", true},
    };
    for (const box_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e_post_command(&h, c.id);
        expect_box(&h, c.text, c.icon, "ok", "ok", c.prefix);
    }
    EXPECT_EQ(harness_host_close(&h), 1);
}

struct not_ready_case {
    const char *name;
    const char *ini;            /* null: no settings file */
    bool hint;                  /* the not-started report adds its hint */
};

TEST(CommandsEndToEnd, NotStartedReport)
{
    std::string role2_hint = "[Settings]\nRole=2\nShowErrors=1\n";
    std::string role2_silent = "[Settings]\nRole=2\nShowErrors=2\n";
    not_ready_case cases[] = {
        {"no settings file", NULL, false},
        {"missing role, ShowErrors 1: the hint", role2_hint.c_str(), true},
        {"missing role, ShowErrors 2: no hint", role2_silent.c_str(), false},
    };
    int n = 0;
    for (const not_ready_case &c : cases) {
        SCOPED_TRACE(c.name);
        HarnessHost h;
        ASSERT_EQ(e2e_start(&h, "cmd-notready-" + std::to_string(n++), "host", c.ini), 1);
        e2e_box box;
        ASSERT_EQ(e2e_wait_box(&h, &box), 1) << "the missing-file message";
        ASSERT_EQ(e2e_answer(&h, box, "ok"), 1);
        ASSERT_EQ(e2e_wait_hook(&h), 1);
        for (unsigned id : {26379u, 26378u, 26371u, 26380u, 26376u}) {
            SCOPED_TRACE(id);
            e2e_post_command(&h, id);
            expect_box(&h, not_started, "error", "ok", "ok");
            if (c.hint)
                expect_box(&h, hint, "information", "ok", "ok");
        }
        // About still works (and no hint box came before it).
        e2e_post_command(&h, 26377);
        expect_box(&h, about_start, "question", "ok", "ok", true);
        EXPECT_EQ(harness_host_close(&h), 1);
    }
}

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

TEST(CommandsEndToEnd, StartAndStopOnTheWire)
{
    const uint16_t socket_id = 6302;
    int rx = harness_udp_receiver(harness_socketid_port(socket_id));
    ASSERT_GE(rx, 0);
    HarnessHost h;
    start_up(&h, "cmd-wire", "server", e2e_ini(1, socket_id));
    uint8_t buf[1024];
    EXPECT_LT(harness_udp_recv(rx, buf, sizeof buf, 1000, nullptr, nullptr), 0)
        << "a server that is not started sends nothing";

    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round ? "second Start" : "first Start");
        e2e_post_command(&h, 26379);
        check_start_then_cycle(e2e_collect(rx, 10000, start_and_cycle));

        e2e_post_command(&h, 26378);
        std::vector<std::vector<uint8_t>> got = e2e_collect(rx, 10000, stop_seen);
        ASSERT_TRUE(stop_seen(got)) << "the stop datagram";
        EXPECT_EQ(got.back().size(), 800u);
        // Stopped: the started flag is clear, the cycle does not go on.
        EXPECT_LT(harness_udp_recv(rx, buf, sizeof buf, 1500, nullptr, nullptr), 0)
            << "nothing after the stop datagram";
    }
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

TEST(CommandsEndToEnd, ShutdownRemotes)
{
    const uint16_t socket_id = 6303;
    int rx = harness_udp_receiver(harness_socketid_port(socket_id));
    ASSERT_GE(rx, 0);
    HarnessHost server, client;
    start_up(&client, "cmd-shutdown-client", "client", e2e_ini(0, socket_id));
    start_up(&server, "cmd-shutdown-server", "server", e2e_ini(1, socket_id));

    // Started: the client applies the server's position blocks.
    std::string a;
    ASSERT_EQ(harness_host_command(&server, "pos set 47.5 8.5 1200 1 2 90", &a), 1) << a;
    std::vector<unsigned char> at_server = position_block(&server);
    ASSERT_EQ(at_server.size(), 36u);
    ASSERT_NE(position_block(&client), at_server);
    e2e_post_command(&server, 26379);
    ASSERT_TRUE(start_and_cycle(e2e_collect(rx, 10000, start_and_cycle)));
    double t0 = harness_clock_ms();
    while (position_block(&client) != at_server && harness_clock_ms() - t0 < E2E_TIMEOUT_MS)
        harness_sleep_ms(100);
    ASSERT_EQ(position_block(&client), at_server) << "the client took the start datagram";

    // No: nothing is sent, the client keeps running.
    e2e_post_command(&server, 26376);
    expect_box(&server, "Shutdown remote PCs. Are you sure ?", "question", "yes,no", "no");
    std::vector<std::vector<uint8_t>> got = e2e_collect(rx, 2000, [](const auto &g) {
        return g.size() >= 40;
    });
    EXPECT_FALSE(has_type(got, 100)) << "no shutdown datagram after No";
    EXPECT_GE(got.size(), 20u) << "the cycle went on";
    EXPECT_EQ(harness_cmd(&client, "ping").compare(0, 7, "ok pong"), 0);

    // Yes: the shutdown datagram; the client closes and asks for the shutdown.
    e2e_post_command(&server, 26376);
    expect_box(&server, "Shutdown remote PCs. Are you sure ?", "question", "yes,no", "yes");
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

// Whether a socket without SO_REUSEADDR can take the port now.
bool port_free(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = bind(fd, (sockaddr *)&a, sizeof a) == 0;
    close(fd);
    return ok;
}

TEST(CommandsEndToEnd, CloseWithTheReadyFlagClear)
{
    struct {
        const char *name;
        const char *faults;     /* SKYWEAVE_FAULTS for the host */
        const char *startup;    /* beginning of the start-up's message */
        bool port_taken;        /* the transport stays open after start-up */
    } cases[] = {
        {"no sync thread: transport left open", "CreateThread", "Error while starting Skyweave.",
         true},
        {"no socket", "socket=10047", "Network error 10047", false},
    };
    uint16_t socket_id = 6304;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t port = harness_socketid_port(socket_id);
        ASSERT_TRUE(port_free(port));
        HarnessHost h;
        setenv("SKYWEAVE_FAULTS", c.faults, 1);
        int started = e2e_start(&h, "cmd-close-" + std::to_string(socket_id), "client",
                                e2e_ini(0, socket_id).c_str());
        unsetenv("SKYWEAVE_FAULTS");
        ASSERT_EQ(started, 1);
        socket_id++;
        e2e_box box;
        ASSERT_EQ(e2e_wait_box(&h, &box), 1);
        EXPECT_EQ(box.text.compare(0, strlen(c.startup), c.startup), 0) << box.text;
        ASSERT_EQ(e2e_answer(&h, box, "ok"), 1);
        // A network error report may be followed by those of later steps.
        while (c.faults[0] == 's' && e2e_wait_box(&h, &box, 3000))
            e2e_answer(&h, box, "ok");
        ASSERT_EQ(e2e_wait_hook(&h), 1);
        e2e_post_command(&h, 26371);
        expect_box(&h, not_started, "error", "ok", "ok");
        EXPECT_EQ(!port_free(port), c.port_taken);

        int status = -1;
        harness_cmd(&h, "close");
        ASSERT_EQ(harness_host_wait_exit(&h, E2E_TIMEOUT_MS, &status), 1);
        EXPECT_EQ(status, 0) << "closed without a crash";
        EXPECT_TRUE(port_free(port)) << "the client port is free again";
        std::string log = harness_read_file(h.dir + "/simhost.log");
        EXPECT_NE(log.find("module skyweavemod.dll: freed"), std::string::npos) << log;
        EXPECT_EQ(log.find("exitwindowsex flags="), std::string::npos) << "no shutdown asked";
    }
}

} // namespace
