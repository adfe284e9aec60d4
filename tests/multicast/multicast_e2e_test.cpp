// One server and three clients on a multicast group, as stand-in hosts in
// the loopback-only namespace (where tools/with-wine.sh routes 224.0.0.0/4
// to loopback): they follow as on a broadcast, and the control datagrams
// reach them through the group. A client that has not joined hears nothing.
//
// On one Linux host a socket bound to any address hears every group that any
// socket of the host has joined, so the client that has not joined is
// looked at before any other client joins.
#include <gtest/gtest.h>

#include "tests/support/networks_e2e.h"

namespace {

const char *const GROUP = "239.255.83.1"; // this test's own: other tests use others
const uint16_t SOCKET_ID = 0x9D60;

struct hosts {
    fleet_host server, bystander;
    fleet_host clients[3];
    ~hosts()
    {
        harness_host_kill(&server.host);
        harness_host_kill(&bystander.host);
        for (fleet_host &c : clients)
            harness_host_kill(&c.host);
    }
};

TEST(MulticastE2E, ThreeClientsOnAGroupFollowAndOneThatHasNotJoinedHearsNothing)
{
    if (!namespace_has_multicast())
        GTEST_SKIP() << "not in the loopback-only namespace with multicast on loopback "
                        "(tools/with-wine.sh): a group datagram would leave this machine";
    uint16_t port = harness_socketid_port(SOCKET_ID);
    std::string dir = harness_test_dir("multicast-e2e");
    hosts h;
    fleet_settings s = fleet_server(SOCKET_ID);
    fleet_set(&s, "BroadcastAddress", GROUP);
    std::string why;
    ASSERT_TRUE(fleet_start(&h.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why))
        << why;
    EXPECT_EQ(fleet_boxes(&h.server), "");

    // Not joined: a client of the same SocketID on the broadcast address, and
    // a native socket on the port.
    fleet_settings b = fleet_client(SOCKET_ID);
    ASSERT_TRUE(fleet_start(&h.bystander, dir, "bystander", fleet_ini(b), HARNESS_MOD_ALL, false,
                            &why))
        << why;
    int native = harness_udp_receiver(port);
    ASSERT_GE(native, 0);
    ASSERT_TRUE(fleet_menu(&h.server, FLEET_CMD_START));
    EXPECT_FALSE(client_follows(&h.server, &h.bystander, 46.5, 5000))
        << "a client that has not joined should not follow";
    unsigned char d[1000];
    EXPECT_EQ(harness_udp_recv(native, d, sizeof d, 500, nullptr, nullptr), -1)
        << "a socket that has not joined should hear nothing of the group";
    harness_udp_close(native);
    EXPECT_EQ(fleet_state_field(&h.bystander, "poschanges", -1), 0);
    EXPECT_EQ(fleet_keylog(&h.bystander).size(), 0u) << "no start datagram reached it";
    EXPECT_TRUE(harness_host_close(&h.bystander.host, 60000));

    // Three members of the group.
    for (int i = 0; i < 3; i++) {
        fleet_settings c = fleet_client(SOCKET_ID);
        fleet_set(&c, "BroadcastAddress", GROUP);
        if (i == 1)
            fleet_set(&c, "NonBlockingMode", "0"); // a waiting client too
        c.groups.push_back({"Time", "1"});
        ASSERT_TRUE(fleet_start(&h.clients[i], dir, "client" + std::to_string(i + 1),
                                fleet_ini(c), HARNESS_MOD_ALL, false, &why))
            << why;
        EXPECT_EQ(fleet_boxes(&h.clients[i]), "") << "client " << i + 1;
    }
    ASSERT_TRUE(fleet_menu(&h.server, FLEET_CMD_START)) << "a start datagram for the members";
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(client_follows(&h.server, &h.clients[i], 47.0 + i)) << "client " << i + 1;
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(client_follows(&h.server, &h.clients[i], 48.0)) << "client " << i + 1;
    ASSERT_TRUE(send_remote_time(&h.server, 17, 45));
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(clock_shows(&h.clients[i], 17, 45, 10000))
            << "client " << i + 1 << " takes the date/time datagram";
    ASSERT_TRUE(shutdown_remotes(&h.server));
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(ended_on_shutdown(&h.clients[i], 30000)) << "client " << i + 1;
    EXPECT_TRUE(harness_host_close(&h.server.host, 60000));
}

} // namespace
