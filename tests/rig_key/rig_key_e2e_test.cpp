// The rig key end to end: a keyed server's datagrams of every type, recorded
// off the wire, replayed to a keyed client of the same run and, after the
// server was started again, of a later run; forged ones of every type,
// without the key and with a made-up seal; recorded ones altered; a client
// with another key. None is applied, none shuts the client down, each is
// counted in the client's log by its reason, and the keyed server's own
// shutdown is obeyed at the end. A keyless client follows a keyed server.
#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "sync/rig_key_rules.h"
#include "sync/stamp_layout.h"
#include "tests/dialogs/e2e_helpers.h"
#include "tests/fleet/fleet.h"
#include "tests/support/menu_ids.h"
#include "tests/support/networks_e2e.h"

namespace {

const char *const passphrase = "Blue hangar, seven screens";

// Every datagram on the port, with its bytes.
struct recorder {
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex lock;
    std::vector<std::vector<uint8_t>> seen;
    bool start(uint16_t port)
    {
        fd = harness_udp_receiver(port);
        if (fd < 0)
            return false;
        thread = std::thread([this] {
            uint8_t buf[1024];
            while (!stop) {
                int n = harness_udp_recv(fd, buf, sizeof buf, 100, nullptr, nullptr);
                if (n > 0) {
                    std::lock_guard<std::mutex> g(lock);
                    seen.emplace_back(buf, buf + n);
                }
            }
        });
        return true;
    }
    // The last full datagram of the type seen so far (empty: none).
    std::vector<uint8_t> last(uint8_t type)
    {
        std::lock_guard<std::mutex> g(lock);
        for (size_t i = seen.size(); i-- > 0;)
            if (seen[i].size() == DATAGRAM_SIZE && seen[i][0] == type)
                return seen[i];
        return {};
    }
    std::vector<std::vector<uint8_t>> all()
    {
        std::lock_guard<std::mutex> g(lock);
        return seen;
    }
    ~recorder()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            harness_udp_close(fd);
    }
};

struct hosts {
    fleet_host server, client, other_key, server2;
    ~hosts()
    {
        for (fleet_host *h : {&server, &client, &other_key, &server2})
            harness_host_kill(&h->host);
    }
};

const uint8_t every_type[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100, 104, 105, 112};

void send_all(uint16_t port, const std::vector<std::vector<uint8_t>> &datagrams)
{
    for (const auto &d : datagrams) {
        harness_udp_send(d.data(), d.size(), "127.255.255.255", port);
        harness_sleep_ms(5);
    }
}

// Pause / resume on a server: its box answered.
bool pause_or_resume(fleet_host *server)
{
    if (!fleet_menu(server, FLEET_CMD_PAUSE_RESUME))
        return false;
    std::string box = harness_cmd(&server->host, "msgbox wait 20000");
    harness_cmd(&server->host, "msgbox answer ok");
    return box.find("Skyweave") != std::string::npos;
}

// The client's position block stays the one it has: nothing sent moved it.
bool position_stays(fleet_host *h, const std::vector<uint8_t> &block, int ms)
{
    double end = harness_clock_ms() + ms;
    std::vector<unsigned char> got;
    while (harness_clock_ms() < end) {
        if (!fleet_position(h, &got) || std::vector<uint8_t>(got.begin(), got.end()) != block)
            return false;
        harness_sleep_ms(50);
    }
    return true;
}

bool follows(fleet_host *server, fleet_host *client, double lat, int timeout_ms = 30000)
{
    if (!fleet_pos_set(server, lat, 8.5, 700, 0, 0, 90))
        return false;
    std::vector<unsigned char> want, got;
    if (!fleet_position(server, &want))
        return false;
    double end = harness_clock_ms() + timeout_ms;
    while (harness_clock_ms() < end) {
        if (fleet_position(client, &got) && got == want)
            return true;
        harness_sleep_ms(50);
    }
    return false;
}

// A keyed server's datagrams while started, stopped and shutting down, and a
// date/time one: every type it sends.
void record_a_run(fleet_host *server, recorder *wire)
{
    ASSERT_TRUE(fleet_menu(server, FLEET_CMD_START));
    harness_sleep_ms(3000); // 2 s of quiet after the start, then the cycle
    ASSERT_TRUE(e2e::open_dialog(&server->host, MENU_ID_UPDATE_DATETIME, "Set remote time/date"));
    ASSERT_TRUE(e2e::click(&server->host, 1));
    ASSERT_TRUE(e2e::dialog_gone(&server->host));
    harness_sleep_ms(500);
    ASSERT_TRUE(fleet_menu(server, FLEET_CMD_STOP));
    harness_sleep_ms(300);
    ASSERT_TRUE(shutdown_remotes(server));
    harness_sleep_ms(500);
    for (uint8_t t : every_type)
        ASSERT_FALSE(wire->last(t).empty()) << "type " << (int)t << " recorded";
}

uint32_t log_count(const std::string &log, const std::string &reason)
{
    // the last "rig key, refused" line: "<reason> <period>/<total>"
    size_t line = log.rfind("rig key, refused");
    if (line == std::string::npos)
        return 0;
    size_t at = log.find(reason + " ", line);
    size_t slash = at == std::string::npos ? at : log.find('/', at);
    return slash == std::string::npos ? 0 : (uint32_t)strtoul(log.c_str() + slash + 1, nullptr, 10);
}

TEST(RigKeyE2E, KeyedClientRefusesWhatItsKeyDidNotSealOrIsOld)
{
    uint16_t id = 0x9E40, port = harness_socketid_port(id);
    std::string dir = harness_test_dir("rig-key-refuses");
    hosts h;
    fleet_settings s = fleet_server(id), c = fleet_client(id), o = fleet_client(id);
    fleet_set(&s, "RigKey", passphrase);
    fleet_set(&s, "LogFile", "1");
    for (fleet_settings *k : {&c, &o}) {
        fleet_set(k, "UsePause", "1");
        fleet_set(k, "LogFile", "1");
        k->groups.push_back({"Time", "1"});
    }
    fleet_set(&c, "RigKey", passphrase);
    fleet_set(&o, "RigKey", "another rig's key");
    recorder wire;
    ASSERT_TRUE(wire.start(port));
    std::string why;
    ASSERT_TRUE(fleet_start(&h.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_pos_set(&h.server, 10.0, 20.0, 300, 0, 0, 0));
    record_a_run(&h.server, &wire);
    if (HasFatalFailure())
        return;
    std::vector<std::vector<uint8_t>> run_a;
    for (uint8_t t : every_type)
        run_a.push_back(wire.last(t));
    for (const auto &d : run_a) {
        keyed_fields f;
        ASSERT_TRUE(keyed_read(d.data(), (int)d.size(), &f)) << "sealed on the wire: type " << (int)d[0];
    }

    // The client starts while the server's run goes on; it follows.
    ASSERT_TRUE(fleet_start(&h.client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_start(&h.other_key, dir, "other", fleet_ini(o), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_menu(&h.server, FLEET_CMD_START));
    ASSERT_TRUE(follows(&h.server, &h.client, 47.5)) << "the keyed client follows";
    EXPECT_FALSE(follows(&h.server, &h.other_key, 47.6, 3000)) << "a client with another key does not";
    EXPECT_EQ(fleet_keylog(&h.other_key).size(), 0u) << "nor does it start";
    harness_sleep_ms(2500);
    std::vector<unsigned char> raw;
    ASSERT_TRUE(fleet_position(&h.client, &raw));
    std::vector<uint8_t> block(raw.begin(), raw.end());
    size_t keys = fleet_keylog(&h.client).size();
    // Hold the server (Pause) so that only what the test sends could move the client.
    ASSERT_TRUE(pause_or_resume(&h.server));

    // 1. The run's own datagrams again: replayed.
    send_all(port, run_a);
    // 2. Forged without the key, every type.
    std::vector<std::vector<uint8_t>> forged;
    for (uint8_t t : every_type) {
        std::vector<unsigned char> d = fleet_make_datagram(t, 0xBAD00001u, 1);
        forged.emplace_back(d.begin(), d.end());
    }
    send_all(port, forged);
    // 3. Recorded ones altered (a new position, a far sequence, the check
    //    made again): the MAC fails. And a made-up seal of a new run.
    std::vector<std::vector<uint8_t>> altered;
    for (auto d : run_a) {
        d[1] ^= 0x5A;
        d[STAMP_SEQUENCE + 3] = 0x7F;
        stamp_check_write(d.data());
        altered.push_back(d);
        auto e = run_a.front();
        e[0] = d[0];
        keyed_prepare(e.data(), 0x0BADBEEF, (uint32_t)time(nullptr));
        uint8_t mac[KEY_MAC_SIZE] = {9, 9, 9};
        keyed_seal(e.data(), mac);
        altered.push_back(e);
    }
    send_all(port, altered);
    EXPECT_TRUE(position_stays(&h.client, block, 1500)) << "nothing sent was applied";
    EXPECT_EQ(fleet_keylog(&h.client).size(), keys) << "no start branch, no date or time set";
    EXPECT_EQ(fleet_state_field(&h.client, "shutdowns", -1), 0);
    EXPECT_TRUE(fleet_ping(&h.client)) << "the client runs on";

    // 4. A later run of the server: its datagrams replace the run followed,
    //    and the earlier run's are refused.
    ASSERT_TRUE(harness_host_close(&h.server.host, 60000));
    harness_sleep_ms(1100); // the next run is newer by its UTC seconds
    ASSERT_TRUE(fleet_start(&h.server2, dir, "server2", fleet_ini(s), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_menu(&h.server2, FLEET_CMD_START));
    ASSERT_TRUE(follows(&h.server2, &h.client, 48.5)) << "the server's next run is followed";
    ASSERT_TRUE(pause_or_resume(&h.server2));
    harness_sleep_ms(300);
    ASSERT_TRUE(fleet_position(&h.client, &raw));
    block.assign(raw.begin(), raw.end());
    keys = fleet_keylog(&h.client).size();
    send_all(port, run_a);
    EXPECT_TRUE(position_stays(&h.client, block, 1500)) << "the earlier run was applied";
    EXPECT_EQ(fleet_keylog(&h.client).size(), keys);
    int status;
    EXPECT_FALSE(harness_host_wait_exit(&h.client.host, 1000, &status)) << "an earlier run's shutdown";

    // The counts line of the next 10 s shows every reason.
    std::string log_path = h.client.dir + "/skyweavemod.log";
    double end = harness_clock_ms() + 25000;
    std::string log;
    while (harness_clock_ms() < end) {
        log = harness_read_file(log_path);
        if (log_count(log, "of an older run") >= run_a.size())
            break;
        harness_sleep_ms(500);
    }
    EXPECT_GE(log_count(log, "replayed"), run_a.size()) << log;
    EXPECT_GE(log_count(log, "without the key"), forged.size()) << log;
    EXPECT_GE(log_count(log, "failing the key"), altered.size()) << log;
    EXPECT_GE(log_count(log, "of an older run"), run_a.size()) << log;
    EXPECT_NE(log.find("datagrams from 127.0.0.1 "), std::string::npos) << log;
    std::string other_log = harness_read_file(h.other_key.dir + "/skyweavemod.log");
    end = harness_clock_ms() + 15000;
    while (other_log.find("fail the rig key") == std::string::npos && harness_clock_ms() < end) {
        harness_sleep_ms(500);
        other_log = harness_read_file(h.other_key.dir + "/skyweavemod.log");
    }
    EXPECT_NE(other_log.find("datagrams from 127.0.0.1 fail the rig key: is `RigKey` the same on "
                             "every PC?"),
              std::string::npos)
        << other_log;
    for (const std::string &text :
         {log, other_log, harness_read_file(h.server2.dir + "/skyweavemod.log")})
        EXPECT_EQ(text.find("hangar"), std::string::npos) << "the passphrase in a log";
    EXPECT_EQ(fleet_boxes(&h.client), "");

    // The server's own shutdown is obeyed.
    ASSERT_TRUE(pause_or_resume(&h.server2));
    ASSERT_TRUE(shutdown_remotes(&h.server2));
    EXPECT_TRUE(ended_on_shutdown(&h.client, 30000)) << "the keyed client obeys its server's shutdown";
    EXPECT_TRUE(fleet_ping(&h.other_key)) << "the client with another key does not";
    EXPECT_TRUE(harness_host_close(&h.other_key.host, 60000));
    EXPECT_TRUE(harness_host_close(&h.server2.host, 60000));
}

// A client without the key follows a keyed server: the Parts' bytes are as
// they were; and the keyed server's stamp is readable.
TEST(RigKeyE2E, KeylessClientFollowsAKeyedServer)
{
    uint16_t id = 0x9E41;
    std::string dir = harness_test_dir("rig-key-keyless");
    hosts h;
    fleet_settings s = fleet_server(id), c = fleet_client(id);
    fleet_set(&s, "RigKey", passphrase);
    std::string why;
    ASSERT_TRUE(fleet_start(&h.client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_start(&h.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_menu(&h.server, FLEET_CMD_START));
    EXPECT_TRUE(follows(&h.server, &h.client, 46.25));
    EXPECT_TRUE(follows(&h.server, &h.client, 46.5));
    EXPECT_EQ(fleet_boxes(&h.client), "");
    EXPECT_EQ(fleet_boxes(&h.server), "");
    EXPECT_TRUE(harness_host_close(&h.client.host, 60000));
    EXPECT_TRUE(harness_host_close(&h.server.host, 60000));
}

} // namespace
