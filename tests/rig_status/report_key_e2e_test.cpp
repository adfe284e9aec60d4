// Status reports under the rig key end to end under Wine: a keyed client's
// report reaches a keyed server and its row shows it, with what the client
// refused under its key (counted with RigStatus 1 alone, no LogFile); reports
// without the key or sealed with another, sent from another address, are
// shown as "refused (key)" and never as a client, and the server's log names
// them in plain words; the passphrase is in no log and no row. (What a
// server without the key does with a keyed report is tested natively: a
// keyed client takes nothing from such a server, so it never reports to it.)
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "host/ctl_text.h"
#include "module/base/datagram.h"
#include "sync/status_report.h"
#include "tests/fleet/fleet.h"
#include "tests/rig_status/status_window_e2e.h"

namespace {

const char *const passphrase = "Seven screens, one hangar";

// A report as a forger makes it, with a process id of its own.
std::vector<uint8_t> forged_report(uint32_t pid, uint32_t number, bool keyed)
{
    status_report r;
    memset(&r, 0, sizeof r);
    r.instance = pid;
    r.number = number;
    r.state = STATUS_STARTED;
    snprintf(r.name, sizeof r.name, "FORGER");
    if (keyed) {
        r.layout = STATUS_REPORT_LAYOUT_KEYED;
        r.run = 0x5EED;
        r.utc = (uint32_t)time(nullptr);
    }
    std::vector<uint8_t> d(STATUS_REPORT_SIZE);
    status_report_build(&r, d.data());
    if (keyed)
        for (int i = 0; i < STATUS_REPORT_MAC_SIZE; i++)
            d[STATUS_REPORT_MAC + i] = (uint8_t)(0xA5 ^ i * 13); // a made-up MAC
    return d;
}

void dump(const std::vector<std::string> &rows)
{
    for (const std::string &r : rows)
        printf("  row: %s\n", r.c_str());
}

TEST(ReportKeyE2E, AKeyedServerShowsItsKeyedClientAndRefusesTheRest)
{
    const uint16_t id = 0xA350;
    const uint16_t report_port = (uint16_t)(harness_socketid_port(id) + 1);
    std::string parent = harness_test_dir("report-key");
    fleet_host server, client;
    std::string why;
    fleet_settings s = fleet_server(id);
    fleet_set(&s, "RigStatus", "1");
    fleet_set(&s, "RigKey", passphrase);
    fleet_set(&s, "LogFile", "1");
    ASSERT_TRUE(fleet_start(&server, parent, "server", fleet_ini(s), HARNESS_MOD_ALL, true, &why)) << why;
    fleet_settings c = fleet_client(id);
    fleet_set(&c, "RigStatus", "1");
    fleet_set(&c, "RigKey", passphrase);
    fleet_set(&c, "LogFile", "0");
    ASSERT_TRUE(fleet_start(&client, parent, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_menu(&server, FLEET_CMD_START));
    ASSERT_TRUE(fleet_menu(&server, MENU_ID_RIG_STATUS));

    // The keyed client's row: following, and nothing refused under its key.
    std::string mine = " pid " + std::to_string(client.win_pid) + " |";
    std::vector<std::string> rows;
    bool shown = status_wait_rows(&server, 30000, [&](const std::vector<std::string> &r) {
        std::string row = status_row_with(r, mine);
        return row.find("| following |") != std::string::npos &&
               row.find("| key: nothing refused") != std::string::npos;
    }, &rows);
    dump(rows);
    ASSERT_TRUE(shown) << "the keyed client's report is taken by the keyed server";

    // Keyless datagrams to the sync port: the client refuses them, and its
    // report says so, though it writes no log.
    std::vector<uint8_t> plain(DATAGRAM_SIZE, 0);
    plain[0] = PACKET_FIRST_DATA;
    for (int i = 0; i < 20; i++) {
        harness_udp_send(plain.data(), plain.size(), "127.255.255.255", harness_socketid_port(id),
                         "127.0.0.3");
        harness_sleep_ms(10);
    }
    bool counted = status_wait_rows(&server, 15000, [&](const std::vector<std::string> &r) {
        std::string row = status_row_with(r, mine);
        size_t at = row.find("| key refused: ");
        return at != std::string::npos &&
               strtoul(row.c_str() + at + 15, nullptr, 10) >= 20 &&
               row.find(" without the key", at) != std::string::npos;
    }, &rows);
    dump(rows);
    EXPECT_TRUE(counted) << "the client's refusals, by reason, in its report";

    // Reports from another address: without the key, then with a made-up MAC.
    for (uint32_t n = 1; n <= 5; n++) {
        std::vector<uint8_t> d = forged_report(777001, n, false);
        harness_udp_send(d.data(), d.size(), "127.0.0.1", report_port, "127.0.0.2");
        harness_sleep_ms(50);
    }
    bool refused = status_wait_rows(&server, 10000, [&](const std::vector<std::string> &r) {
        return status_row_with(r, "127.0.0.2 | refused (key) | 5 reports, the last one without the key")
                   .size() > 0;
    }, &rows);
    dump(rows);
    EXPECT_TRUE(refused) << "a keyless report: refused (key)";
    for (uint32_t n = 1; n <= 5; n++) {
        std::vector<uint8_t> d = forged_report(777002, n, true);
        harness_udp_send(d.data(), d.size(), "127.0.0.1", report_port, "127.0.0.2");
        harness_sleep_ms(50);
    }
    refused = status_wait_rows(&server, 10000, [&](const std::vector<std::string> &r) {
        return status_row_with(r, "127.0.0.2 | refused (key) | 10 reports, the last one failing the key")
                   .size() > 0;
    }, &rows);
    dump(rows);
    EXPECT_TRUE(refused) << "a forged report: refused (key)";
    EXPECT_EQ(status_row_with(rows, " pid 777001 "), "") << "never a client";
    EXPECT_EQ(status_row_with(rows, " pid 777002 "), "") << "never a client";
    EXPECT_EQ(status_row_with(rows, "FORGER"), "");
    EXPECT_NE(status_row_with(rows, mine).find("| following |"), std::string::npos)
        << "the real client keeps its row";

    // The log names the sender in plain words; the passphrase is nowhere.
    harness_sleep_ms(11000); // the table's next 10 s line
    std::string log = harness_read_file(server.dir + "/skyweavemod.log");
    EXPECT_NE(log.find("rig status: reports from 127.0.0.2 carry no rig key: is `RigKey` the "
                       "same on every PC?"),
              std::string::npos);
    EXPECT_NE(log.find("127.0.0.2 | refused (key) |"), std::string::npos) << "in the table's lines";
    EXPECT_EQ(log.find(passphrase), std::string::npos);
    for (const std::string &r : rows)
        EXPECT_EQ(r.find(passphrase), std::string::npos) << r;
    harness_host_kill(&client.host);
    harness_host_kill(&server.host);
}

} // namespace
