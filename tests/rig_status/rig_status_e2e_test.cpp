// The rig's status end to end under Wine: a server and two clients (one
// polling, one waiting) with RigStatus 1; the clients' reports reach the
// server and the rows of its "Rig status" window show each of them
// following; a client whose host is stopped is shown lost within 5 s (plus
// the report port's drain once a second and a margin for a loaded machine); a
// flood of foreign datagrams on the report port leaves the server's send
// period within 5 % and its window answering; and the figure of the
// server's processor time with 16 clients reporting against a server
// without the key (printed, not asserted).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/ctl_text.h"
#include "sync/status_report.h"
#include "tests/fleet/fleet.h"
#include "tests/rig_status/status_window_e2e.h"

namespace {

const int LOST_BOUND_MS = 5000 + 1000 + 1500; /* lost at 5 s, the drain, a loaded machine */

// The row of the client with this Windows process id, or "".
std::string row_of(const std::vector<std::string> &rows, unsigned long pid)
{
    return status_row_with(rows, " pid " + std::to_string(pid) + " |");
}

// The Skyweave submenu's items in their order, as the host's menu dump shows them.
std::vector<std::string> skyweave_items(fleet_host *h)
{
    std::vector<std::string> items;
    std::string dump = harness_cmd(&h->host, "menu dump");
    std::string skyweave_path;
    for (const std::string &line : harness_data_lines(dump)) {
        std::string path, id, text;
        ctl_field(line, "path", &path);
        ctl_field(line, "id", &id);
        ctl_field(line, "text", &text);
        if (id == "26370")
            skyweave_path = path + ".";
        else if (!skyweave_path.empty() && path.compare(0, skyweave_path.size(), skyweave_path) == 0)
            items.push_back(text);
    }
    return items;
}

fleet_settings with_status(fleet_settings s)
{
    fleet_set(&s, "RigStatus", "1");
    return s;
}

TEST(RigStatusE2E, ReportsReachTheServersWindowAndALostClientShows)
{
    const uint16_t id = 0xA330;
    std::string parent = harness_test_dir("rig-status-rows");
    fleet_host server, polling, waiting;
    std::string why;
    fleet_settings s = with_status(fleet_server(id));
    fleet_set(&s, "LogFile", "1");
    ASSERT_TRUE(fleet_start(&server, parent, "server", fleet_ini(s), HARNESS_MOD_ALL, true, &why)) << why;
    fleet_settings p = with_status(fleet_client(id));
    ASSERT_TRUE(fleet_start(&polling, parent, "polling", fleet_ini(p), HARNESS_MOD_ALL, false, &why)) << why;
    fleet_settings w = with_status(fleet_client(id));
    fleet_set(&w, "NonBlockingMode", "0");
    fleet_set(&w, "UseSlew", "1");
    ASSERT_TRUE(fleet_start(&waiting, parent, "waiting", fleet_ini(w), HARNESS_MOD_ALL, false, &why)) << why;

    // The item: last on the server, absent on a client.
    std::vector<std::string> items = skyweave_items(&server);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), "Rig status...");
    EXPECT_EQ(items.size(), 8u);
    std::vector<std::string> client_items = skyweave_items(&polling);
    EXPECT_EQ(client_items.size(), 7u);
    EXPECT_EQ(std::count(client_items.begin(), client_items.end(), "Rig status..."), 0);

    ASSERT_TRUE(fleet_menu(&server, FLEET_CMD_START));
    ASSERT_TRUE(fleet_menu(&server, MENU_ID_RIG_STATUS));
    std::vector<std::string> rows;
    bool both = status_wait_rows(&server, 30000, [&](const std::vector<std::string> &r) {
        std::string a = row_of(r, polling.win_pid), b = row_of(r, waiting.win_pid);
        return a.find("| following |") != std::string::npos &&
               b.find("| held in slew |") != std::string::npos &&
               a.find("| last datagram") != std::string::npos &&
               b.find("| last datagram") != std::string::npos &&
               a.find("last 10 s: 0 received") == std::string::npos;
    }, &rows);
    for (auto &r : rows)
        printf("  row: %s\n", r.c_str());
    ASSERT_TRUE(both) << "both clients' rows, following (the waiting one held in slew)";
    std::string a = harness_cmd(&server.host, "window \"Rig status\"");
    EXPECT_NE(harness_status_line(a).find("owner=main"), std::string::npos) << a;
    // The counts of the last 10 s grow: a client that follows applies.
    std::string row = row_of(rows, polling.win_pid);
    EXPECT_EQ(row.find("last 10 s: 0 received"), std::string::npos) << row;
    EXPECT_NE(row.find("127.0.0.1"), std::string::npos) << row;

    // Stop the waiting client's host: its row says lost.
    double stopped = harness_clock_ms();
    harness_host_kill(&waiting.host);
    bool lost = status_wait_rows(&server, 20000, [&](const std::vector<std::string> &r) {
        return row_of(r, waiting.win_pid).find("| lost |") != std::string::npos;
    }, &rows);
    double after = harness_clock_ms() - stopped;
    printf("rig status: a stopped client is shown lost %.0f ms after its host stopped\n", after);
    ASSERT_TRUE(lost);
    EXPECT_LE(after, LOST_BOUND_MS);
    EXPECT_NE(row_of(rows, polling.win_pid).find("| following |"), std::string::npos)
        << "the other one still follows";

    // The log: the line when it was lost, and the table.
    harness_sleep_ms(11000);
    std::string log = harness_read_file(server.dir + "/skyweavemod.log");
    EXPECT_NE(log.find("rig status: a client is lost"), std::string::npos);
    EXPECT_NE(log.find("rig status: 2 clients report"), std::string::npos);
    EXPECT_NE(log.find("rig status:   "), std::string::npos) << "the table's rows";

    // The window closes with the module.
    harness_cmd(&polling.host, "close");
    EXPECT_TRUE(harness_host_close(&server.host));
    harness_host_kill(&polling.host);
    harness_host_kill(&server.host);
}

// Foreign datagrams on the report port as fast as a native sender goes:
// half good reports from ever other process ids (the table fills to its
// most), half anything.
struct report_flood {
    int fd = -1;
    std::atomic<bool> quit{false};
    std::atomic<uint64_t> sent{0};
    std::thread thread;
    bool open(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from = {}, to = {};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(port);
        if (fd < 0 || bind(fd, (sockaddr *)&from, sizeof from) != 0 ||
            connect(fd, (sockaddr *)&to, sizeof to) != 0)
            return false;
        thread = std::thread([this] {
            uint32_t n = 0;
            while (!quit) {
                status_report r = {};
                r.instance = n % 1000;
                r.number = n / 1000 + 1;
                r.state = STATUS_STARTED;
                snprintf(r.name, sizeof r.name, "FLOOD");
                uint8_t d[800] = {};
                status_report_build(&r, d);
                if (n & 1)
                    d[n % STATUS_REPORT_SIZE] ^= 0x5A;
                if (send(fd, d, (n % 3) ? (size_t)STATUS_REPORT_SIZE : sizeof d, 0) > 0)
                    sent++;
                n++;
            }
        });
        return true;
    }
    ~report_flood()
    {
        quit = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            close(fd);
    }
};

double mean_period(const std::vector<fleet_datagram> &seen, double from, double to)
{
    std::vector<double> t;
    for (auto &d : seen)
        if (d.t >= from && d.t < to && d.length == 800)
            t.push_back(d.t);
    return t.size() < 2 ? -1 : (t.back() - t.front()) / (double)(t.size() - 1);
}

// A native socket that holds a port and reads nothing: the twin server's
// report port, so that the flood sent there costs the sender what the flood
// on the listening server's port does.
struct port_sink {
    int fd = -1;
    bool open(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
        at.sin_port = htons(port);
        return fd >= 0 && bind(fd, (sockaddr *)&at, sizeof at) == 0;
    }
    ~port_sink()
    {
        if (fd >= 0)
            close(fd);
    }
};

// The flooded server beside a twin without RigStatus, flooded alike on a
// port nobody reads: on a machine with few processors the floods' senders
// take processor time from both servers, so the listening server's send
// period is judged against its twin's, over the same window.
TEST(RigStatusE2E, AForeignFloodLeavesTheSendPeriodAndTheWindow)
{
    const uint16_t id = 0xA332, twin_id = 0xA33A;
    std::string parent = harness_test_dir("rig-status-flood");
    fleet_host server, twin;
    std::string why;
    ASSERT_TRUE(fleet_start(&server, parent, "server", fleet_ini(with_status(fleet_server(id))),
                            HARNESS_MOD_ALL, false, &why, {"--watch-period", "0"}))
        << why;
    ASSERT_TRUE(fleet_start(&twin, parent, "twin", fleet_ini(fleet_server(twin_id)),
                            HARNESS_MOD_ALL, false, &why, {"--watch-period", "0"}))
        << why;
    fleet_listener l, lt;
    ASSERT_TRUE(fleet_listen_start(&l, harness_socketid_port(id)));
    ASSERT_TRUE(fleet_listen_start(&lt, harness_socketid_port(twin_id)));
    port_sink sink;
    ASSERT_TRUE(sink.open((uint16_t)(harness_socketid_port(twin_id) + 1)));
    ASSERT_TRUE(fleet_menu(&server, FLEET_CMD_START));
    ASSERT_TRUE(fleet_menu(&twin, FLEET_CMD_START));
    ASSERT_TRUE(fleet_menu(&server, MENU_ID_RIG_STATUS));
    harness_sleep_ms(3000);
    double quiet_from = harness_clock_ms();
    harness_sleep_ms(8000);
    double flood_from = harness_clock_ms();
    report_flood f, ft;
    ASSERT_TRUE(f.open((uint16_t)(harness_socketid_port(id) + 1)));
    ASSERT_TRUE(ft.open((uint16_t)(harness_socketid_port(twin_id) + 1)));
    harness_sleep_ms(1000);
    double measured_from = harness_clock_ms();
    std::vector<double> answers;
    std::string heading;
    std::vector<std::string> rows;
    while (harness_clock_ms() < measured_from + 8000) {
        double t0 = harness_clock_ms();
        bool ok = status_window_rows(&server, &rows, &heading);
        answers.push_back(ok ? harness_clock_ms() - t0 : 1e9);
        harness_sleep_ms(500);
    }
    double flood_to = harness_clock_ms();
    double rate = f.sent * 1000.0 / (flood_to - flood_from);
    f.quit = ft.quit = true;
    f.thread.join();
    ft.thread.join();
    fleet_listen_stop(&l);
    fleet_listen_stop(&lt);
    double quiet = mean_period(l.seen, quiet_from, flood_from);
    double flooded = mean_period(l.seen, measured_from, flood_to);
    double twin_quiet = mean_period(lt.seen, quiet_from, flood_from);
    double twin_flooded = mean_period(lt.seen, measured_from, flood_to);
    std::sort(answers.begin(), answers.end());
    printf("report flood: %.0f datagrams/s; send period quiet %.2f ms, flooded %.2f ms (%+.1f %%); "
           "the twin without RigStatus %.2f ms, %.2f ms; "
           "window answers in %.1f ms (median), %.1f ms (most)\n",
           rate, quiet, flooded, 100.0 * (flooded - quiet) / quiet, twin_quiet, twin_flooded,
           answers[answers.size() / 2], answers.back());
    printf("  heading: %s, %zu rows\n", heading.c_str(), rows.size());
    ASSERT_GT(quiet, 0);
    ASSERT_GT(flooded, 0);
    ASSERT_GT(twin_flooded, 0);
    EXPECT_LE(std::abs(flooded - twin_flooded) / twin_flooded, 0.05)
        << "the send period within 5 % of the twin's, flooded alike";
    EXPECT_LT(answers.back(), 2000) << "the window answers while flooded";
    EXPECT_LE(rows.size(), 32u);
    EXPECT_NE(heading.find("were no report"), std::string::npos) << heading;
    harness_host_kill(&server.host);
    harness_host_kill(&twin.host);
}

// 16 clients' reports (native senders, one report a second each, as 16
// clients send them) against a server without RigStatus: the processor time
// of both, side by side, first with the window closed, then open. Figures,
// printed; asserted is only that the reports were shown.
TEST(RigStatusE2E, FigureProcessorTimeWithSixteenClientsReporting)
{
    // three servers side by side: RigStatus 1 with 16 clients reporting, RigStatus 1
    // with none, and RigStatus 0 (the reports sent to it all the same)
    const uint16_t ids[3] = {0xA334, 0xA336, 0xA338};
    const char *names[3] = {"reported", "listening", "without"};
    std::string parent = harness_test_dir("rig-status-cpu");
    fleet_host hosts[3];
    std::string why;
    for (int i = 0; i < 3; i++) {
        fleet_settings s = i < 2 ? with_status(fleet_server(ids[i])) : fleet_server(ids[i]);
        ASSERT_TRUE(fleet_start(&hosts[i], parent, names[i], fleet_ini(s), HARNESS_MOD_ALL, false,
                                &why, {"--watch-period", "0"}))
            << why;
        ASSERT_TRUE(fleet_menu(&hosts[i], FLEET_CMD_START));
    }
    harness_sleep_ms(2000);
    std::atomic<bool> quit{false};
    std::thread senders([&] {
        uint32_t number = 0;
        while (!quit) {
            number++;
            for (uint32_t k = 0; k < 16; k++) {
                status_report r = {};
                r.instance = 5000 + k;
                r.number = number;
                r.state = STATUS_STARTED | STATUS_HOLD_PAUSE;
                r.counts[STATUS_RECEIVED] = r.counts[STATUS_APPLIED] = 25 * number;
                snprintf(r.name, sizeof r.name, "CLIENT-%u", k);
                uint8_t d[STATUS_REPORT_SIZE];
                status_report_build(&r, d);
                for (int i : {0, 2})
                    harness_udp_send(d, sizeof d, "127.0.0.1",
                                     (uint16_t)(harness_socketid_port(ids[i]) + 1));
            }
            for (int i = 0; i < 10 && !quit; i++)
                harness_sleep_ms(100);
        }
    });
    harness_sleep_ms(3000);
    proc_figures before[3], after[3];
    for (int i = 0; i < 3; i++)
        before[i] = fleet_proc(hosts[i].linux_pid);
    harness_sleep_ms(30000);
    for (int i = 0; i < 3; i++)
        after[i] = fleet_proc(hosts[i].linux_pid);
    // Then with the window open on the first, refreshed once a second.
    ASSERT_TRUE(fleet_menu(&hosts[0], MENU_ID_RIG_STATUS));
    harness_sleep_ms(2000);
    proc_figures open0 = fleet_proc(hosts[0].linux_pid), without0 = fleet_proc(hosts[2].linux_pid);
    harness_sleep_ms(30000);
    proc_figures open1 = fleet_proc(hosts[0].linux_pid), without1 = fleet_proc(hosts[2].linux_pid);
    std::vector<std::string> rows;
    status_window_rows(&hosts[0], &rows);
    quit = true;
    senders.join();
    double cpu[3];
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(before[i].ok && after[i].ok);
        cpu[i] = after[i].cpu_s - before[i].cpu_s;
    }
    printf("rig status: server processor time over 30 s: 16 clients reporting %.3f s, RigStatus 1 "
           "and none reporting %.3f s, RigStatus 0 %.3f s: ratios %.3f / %.3f\n",
           cpu[0], cpu[1], cpu[2], cpu[2] > 0 ? cpu[0] / cpu[2] : 0,
           cpu[2] > 0 ? cpu[1] / cpu[2] : 0);
    double with_window = open1.cpu_s - open0.cpu_s, alone = without1.cpu_s - without0.cpu_s;
    printf("rig status: with the window open as well, 30 s: %.3f s against %.3f s: ratio %.3f\n",
           with_window, alone, alone > 0 ? with_window / alone : 0);
    EXPECT_EQ(rows.size(), 16u) << "every reporting client has its row";
    for (auto &h : hosts)
        harness_host_kill(&h.host);
}

} // namespace
