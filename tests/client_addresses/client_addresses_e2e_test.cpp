// A server's ClientAddresses end to end: three client hosts, each bound
// through LocalAddress to a stand-in card of its own (127.0.1.1 to .3 in the
// loopback-only namespace of tools/with-wine.sh), and a server that lists two
// of them. Exactly those two follow, and the control datagrams (start,
// date/time, shutdown) reach each of them; the third, and a socket listening
// for broadcasts on the port, get nothing. A malformed list is refused with
// its report.
#include <gtest/gtest.h>

#include "tests/support/networks_e2e.h"

namespace {

const uint16_t SOCKET_ID = 0x9D70;

// A failed ASSERT returns from the test at once, so the hosts are killed in the destructor, which
// runs on every way out of the test body.
struct hosts {
    fleet_host server;
    fleet_host clients[3];
    ~hosts()
    {
        harness_host_kill(&server.host);
        for (fleet_host &c : clients)
            harness_host_kill(&c.host);
    }
};

TEST(ClientAddressesE2E, AServerListingTwoOfThreeReachesExactlyThoseTwo)
{
    if (!namespace_has_cards())
        GTEST_SKIP() << "no stand-in cards here: tools/with-wine.sh makes 127.0.1.1-16 in its "
                        "loopback-only namespace, so that each host has an address of its own";
    uint16_t port = harness_socketid_port(SOCKET_ID);
    std::string dir = harness_test_dir("client-addresses-e2e");
    hosts h;
    std::string why;
    for (int i = 0; i < 3; i++) {
        fleet_settings c = fleet_client(SOCKET_ID);
        // Index i is bound to 127.0.1.(i+1), so clients[0] is "client 1" in the messages and
        // clients[2] is "client 3".
        fleet_set(&c, "LocalAddress", "127.0.1." + std::to_string(i + 1));
        c.groups.push_back({"Time", "1"});
        if (i == 2)
            fleet_set(&c, "NonBlockingMode", "0");
        ASSERT_TRUE(fleet_start(&h.clients[i], dir, "client" + std::to_string(i + 1), fleet_ini(c),
                                HARNESS_MOD_ALL, false, &why))
            << why;
        EXPECT_EQ(fleet_boxes(&h.clients[i]), "") << "client " << i + 1;
    }
    fleet_settings s = fleet_server(SOCKET_ID);
    // The list leaves out the middle client and names the third before the first, so neither a
    // range of addresses nor the order in which the hosts were started could give the same result.
    fleet_set(&s, "ClientAddresses", "127.0.1.3, 127.0.1.1");
    ASSERT_TRUE(fleet_start(&h.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why))
        << why;
    EXPECT_EQ(fleet_boxes(&h.server), "");
    // Opened before Start, so that it would also catch the very first datagram if that were
    // broadcast.
    int broadcast_listener = harness_udp_receiver(port);
    ASSERT_GE(broadcast_listener, 0);

    ASSERT_TRUE(fleet_menu(&h.server, FLEET_CMD_START));
    // Each of the three checks passes its own value, so a match left over from one cannot pass for
    // the next.
    EXPECT_TRUE(client_follows(&h.server, &h.clients[0], 47.5)) << "client 1 is listed";
    EXPECT_TRUE(client_follows(&h.server, &h.clients[2], 47.6)) << "client 3 is listed";
    // Checked after both listed clients have followed, so the server is known to be sending by the
    // time client 2 is expected to stay still.
    EXPECT_FALSE(client_follows(&h.server, &h.clients[1], 47.7, 3000)) << "client 2 is not";
    // The fallback of -1 differs from the expected 0, so a missing field fails the check instead
    // of passing as "no changes".
    EXPECT_EQ(fleet_state_field(&h.clients[1], "poschanges", -1), 0) << "client 2 took nothing";
    EXPECT_EQ(fleet_keylog(&h.clients[1]).size(), 0u) << "nor the start datagram";
    unsigned char d[1000];
    EXPECT_EQ(harness_udp_recv(broadcast_listener, d, sizeof d, 500, nullptr, nullptr), -1)
        << "nothing is broadcast";
    harness_udp_close(broadcast_listener);

    ASSERT_TRUE(send_remote_time(&h.server, 16, 40));
    EXPECT_TRUE(clock_shows(&h.clients[0], 16, 40, 10000)) << "the date/time datagram reaches client 1";
    EXPECT_TRUE(clock_shows(&h.clients[2], 16, 40, 10000)) << "and client 3";
    EXPECT_FALSE(clock_shows(&h.clients[1], 16, 40, 1000)) << "not client 2";

    // The shutdown comes last because it ends clients 1 and 3; the checks that need them running
    // have to be done before it.
    ASSERT_TRUE(shutdown_remotes(&h.server));
    EXPECT_TRUE(ended_on_shutdown(&h.clients[0], 30000)) << "the shutdown reaches client 1";
    EXPECT_TRUE(ended_on_shutdown(&h.clients[2], 30000)) << "and client 3";
    EXPECT_TRUE(fleet_ping(&h.clients[1])) << "client 2 runs on";
    EXPECT_EQ(fleet_state_field(&h.clients[1], "shutdowns", -1), 0);
    EXPECT_TRUE(harness_host_close(&h.clients[1].host, 60000));
    EXPECT_TRUE(harness_host_close(&h.server.host, 60000));
}

TEST(ClientAddressesE2E, AMalformedListIsRefusedWithItsReport)
{
    std::string dir = harness_test_dir("client-addresses-malformed");
    fleet_host server;
    // The next socket ID is used for this server and its listener, to keep them apart from the
    // traffic of the test above.
    fleet_settings s = fleet_server(SOCKET_ID + 1);
    // The bad entry stands between two good ones, so sending to the entries before it, or skipping
    // over it, would both break the rule that the list is refused whole.
    fleet_set(&s, "ClientAddresses", "127.0.1.1,client-pc,127.0.1.2");
    std::string why;
    ASSERT_TRUE(fleet_start(&server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why)) << why;
    EXPECT_EQ(next_box(&server),
              "Network error 10022 on inet_addr() in routine SetIpxClient().\nSkyweave has not been "
              "started. Please check the error and restart Flight Simulator, or try to adjust some "
              "parameter in the config dialog.");
    // The listener is up before Start is tried, so the silence checked below covers everything the
    // command might send.
    int listener = harness_udp_receiver(harness_socketid_port(SOCKET_ID + 1));
    ASSERT_TRUE(fleet_menu(&server, FLEET_CMD_START));
    EXPECT_EQ(next_box(&server, 10000), "Error: Skyweave has not been started properly.")
        << "not started: Start says so";
    unsigned char d[1000];
    EXPECT_EQ(harness_udp_recv(listener, d, sizeof d, 1000, nullptr, nullptr), -1)
        << "nothing is sent, neither to the list nor to the broadcast address";
    harness_udp_close(listener);
    // The polite close is the thing checked here; the kill after it only cleans up.
    EXPECT_TRUE(harness_host_close(&server.host, 60000));
    harness_host_kill(&server.host);
}

} // namespace
