// LocalAddress end to end with stand-in hosts: a foreign address gives the
// bind's report on either role and leaves the host not started; a server
// bound to 127.0.0.2 is seen by its clients as 127.0.0.2, which their sender
// check shows - a client whose ServerAddress is 127.0.0.2 follows it, one
// whose ServerAddress is 127.0.0.1 does not; and a server on a stand-in card
// (127.0.1.1/24) with the limited broadcast sends to its card's own
// broadcast address, 127.0.1.255, says so in its log, and clients on the
// card's network follow.
//
// Wine binds a UDP socket given 127.0.0.2 to any address (see
// tools/with-wine.sh), so a broadcast or a unicast of such a server leaves
// from 127.0.0.1; a multicast leaves from the card the server names for it,
// LocalAddress. The second test therefore runs on a group, in the
// loopback-only namespace that routes multicast to loopback.
#include <gtest/gtest.h>

#include "tests/support/networks_e2e.h"

namespace {

const char *const GROUP = "239.255.83.2"; // this test's own
const uint16_t SOCKET_ID = 0x9D80;

const char *const REPORT_TAIL = ".\nSkyweave has not been started. Please check the error and "
                                "restart Flight Simulator, or try to adjust some parameter in the "
                                "config dialog.";

TEST(LocalAddressE2E, AForeignAddressGivesItsReport)
{
    struct role_case {
        int role;
        const char *routine;
    } cases[] = {{1, "SetIpxClient"}, {0, "SetIpxServer"}};
    for (const role_case &c : cases) {
        std::string dir = harness_test_dir("local-address-foreign-" + std::to_string(c.role));
        fleet_host h;
        fleet_settings s = c.role ? fleet_server(SOCKET_ID) : fleet_client(SOCKET_ID);
        fleet_set(&s, "LocalAddress", "192.0.2.1");
        std::string why;
        ASSERT_TRUE(fleet_start(&h, dir, "host", fleet_ini(s), HARNESS_MOD_ALL, false, &why)) << why;
        EXPECT_EQ(next_box(&h), std::string("Network error 10049 on bind() in routine ") +
                                    c.routine + "()" + REPORT_TAIL)
            << "role " << c.role;
        ASSERT_TRUE(fleet_menu(&h, FLEET_CMD_START));
        EXPECT_EQ(next_box(&h, 10000), "Error: Skyweave has not been started properly.")
            << "role " << c.role << ": not started";
        EXPECT_TRUE(harness_host_close(&h.host, 60000));
        harness_host_kill(&h.host);
    }
}

struct hosts {
    fleet_host server, right, wrong;
    ~hosts()
    {
        harness_host_kill(&server.host);
        harness_host_kill(&right.host);
        harness_host_kill(&wrong.host);
    }
};

TEST(LocalAddressE2E, AServerOn127002IsSeenAs127002)
{
    if (!namespace_has_multicast())
        GTEST_SKIP() << "not in the loopback-only namespace with multicast on loopback "
                        "(tools/with-wine.sh): a group datagram would leave this machine";
    std::string dir = harness_test_dir("local-address-seen");
    hosts h;
    std::string why;
    fleet_settings right = fleet_client(SOCKET_ID + 1), wrong = fleet_client(SOCKET_ID + 1);
    fleet_set(&right, "BroadcastAddress", GROUP);
    fleet_set(&right, "ServerAddress", "127.0.0.2");
    fleet_set(&wrong, "BroadcastAddress", GROUP);
    fleet_set(&wrong, "ServerAddress", "127.0.0.1");
    ASSERT_TRUE(fleet_start(&h.right, dir, "right", fleet_ini(right), HARNESS_MOD_ALL, false, &why))
        << why;
    ASSERT_TRUE(fleet_start(&h.wrong, dir, "wrong", fleet_ini(wrong), HARNESS_MOD_ALL, false, &why))
        << why;
    fleet_settings s = fleet_server(SOCKET_ID + 1);
    fleet_set(&s, "BroadcastAddress", GROUP);
    fleet_set(&s, "LocalAddress", "127.0.0.2");
    ASSERT_TRUE(fleet_start(&h.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why))
        << why;
    EXPECT_EQ(fleet_boxes(&h.server), "");
    ASSERT_TRUE(fleet_menu(&h.server, FLEET_CMD_START));
    EXPECT_TRUE(client_follows(&h.server, &h.right, 45.5))
        << "the client that takes datagrams from 127.0.0.2 follows";
    EXPECT_FALSE(client_follows(&h.server, &h.wrong, 45.6, 3000))
        << "the one that takes them from 127.0.0.1 does not";
    EXPECT_EQ(fleet_state_field(&h.wrong, "poschanges", -1), 0);
    EXPECT_TRUE(harness_host_close(&h.right.host, 60000));
    EXPECT_TRUE(harness_host_close(&h.wrong.host, 60000));
    EXPECT_TRUE(harness_host_close(&h.server.host, 60000));
}

std::string log_text(const fleet_host &h)
{
    return harness_read_file(h.dir + "/skyweavemod.log");
}

struct card_hosts {
    fleet_host server, any_card, same_card;
    ~card_hosts()
    {
        harness_host_kill(&server.host);
        harness_host_kill(&any_card.host);
        harness_host_kill(&same_card.host);
    }
};

TEST(LocalAddressE2E, AServerOnACardBroadcastsOnTheCardsNetwork)
{
    if (!namespace_has_cards())
        GTEST_SKIP() << "no stand-in cards here: tools/with-wine.sh makes 127.0.1.1-16/24 in its "
                        "loopback-only namespace";
    const uint16_t id = SOCKET_ID + 2;
    uint16_t port = harness_socketid_port(id);
    std::string dir = harness_test_dir("local-address-card-broadcast");
    card_hosts h;
    std::string why;
    // a client listening on every card, and one bound to the server's card
    // (another copy on the same PC); the stand-in cards' far ends lead
    // nowhere, so a copy on another card plays no PC of the same network
    fleet_settings any = fleet_client(id), same = fleet_client(id);
    fleet_set(&same, "LocalAddress", "127.0.1.1");
    ASSERT_TRUE(fleet_start(&h.any_card, dir, "any", fleet_ini(any), HARNESS_MOD_ALL, false, &why))
        << why;
    ASSERT_TRUE(fleet_start(&h.same_card, dir, "same", fleet_ini(same), HARNESS_MOD_ALL, false,
                            &why))
        << why;
    // only a datagram sent to 127.0.1.255 reaches a socket bound to it
    int directed = harness_udp_receiver(port, "127.0.1.255");
    ASSERT_GE(directed, 0);
    fleet_settings s = fleet_server(id);
    fleet_set(&s, "LocalAddress", "127.0.1.1");
    // the limited broadcast, as a user leaves it (in this namespace it stays
    // on this machine)
    fleet_set(&s, "BroadcastAddress", "255.255.255.255");
    fleet_set(&s, "LogFile", "1");
    ASSERT_TRUE(fleet_start(&h.server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, false, &why))
        << why;
    EXPECT_EQ(fleet_boxes(&h.server), "");
    ASSERT_TRUE(fleet_menu(&h.server, FLEET_CMD_START));
    unsigned char d[1000];
    std::string from;
    EXPECT_EQ(harness_udp_recv(directed, d, sizeof d, 20000, &from, nullptr), 800)
        << "the server sends to its card's broadcast address";
    EXPECT_EQ(from, "127.0.1.1") << "from its card";
    harness_udp_close(directed);
    EXPECT_TRUE(client_follows(&h.server, &h.any_card, 44.5)) << "a client on every card follows";
    EXPECT_TRUE(client_follows(&h.server, &h.same_card, 44.6))
        << "a client on the server's card follows";
    EXPECT_NE(log_text(h.server).find("LocalAddress 127.0.1.1: sending to its card's own broadcast "
                                      "address 127.0.1.255 instead of 255.255.255.255"),
              std::string::npos)
        << log_text(h.server);
    EXPECT_TRUE(harness_host_close(&h.any_card.host, 60000));
    EXPECT_TRUE(harness_host_close(&h.same_card.host, 60000));
    EXPECT_TRUE(harness_host_close(&h.server.host, 60000));
}

} // namespace
