// Multicast in the transport under Wine: a BroadcastAddress in 224.0.0.0/4
// gives the server its three options (MulticastTTL, the card of LocalAddress,
// loopback on) after its bind, and the client a membership on its card that
// it leaves when the transport closes; a failure of either is a set-up
// report naming setsockopt. Any other BroadcastAddress sets none of them.
// Datagrams go through a real group where the loopback-only namespace routes
// multicast to loopback.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <string.h>

#include "config/settings.h"
#include "module/base/datagram.h"
#include "module/base/process_state.h"
#include "sync/transport.h"
#include "tests/support/transport_setup.h"

namespace {

// Opens the transport as server or client with chosen settings and compares the socket calls
// recorded on the way with the expected ones; the last test sends real datagrams instead. The
// table tests run several cases in one test body, each between its own SetUp and TearDown, with
// role and settings put in place before open_transport. ip_options turns the recorded calls into
// short strings, so one comparison checks which options were set, their values and their order.
const char *const GROUP = "239.255.83.87";

uint32_t value_of(const recorded_call &c)
{
    // Starts at zero because an option may be recorded with fewer than four bytes; the missing
    // ones then count as 0.
    uint32_t v = 0;
    memcpy(&v, c.value.data(), c.value.size() < 4 ? c.value.size() : 4);
    return v;
}

// The IPPROTO_IP options set, in order, as "name=value".
std::vector<std::string> ip_options(const std::vector<recorded_call> &calls)
{
    std::vector<std::string> out;
    for (const recorded_call &c : calls) {
        // Options of other levels, such as SOL_SOCKET, are left out, so the expected lists name
        // the multicast ones alone.
        if (c.what != "setsockopt" || c.level != IPPROTO_IP)
            continue;
        // An option not known here appears as "?" and its number, so it fails the comparison
        // instead of passing unnoticed.
        std::string name = c.name == IP_MULTICAST_TTL    ? "ttl"
                           : c.name == IP_MULTICAST_IF   ? "if"
                           : c.name == IP_MULTICAST_LOOP ? "loop"
                           : c.name == IP_ADD_MEMBERSHIP ? "join"
                           : c.name == IP_DROP_MEMBERSHIP ? "leave"
                                                          : "?" + std::to_string(c.name);
        std::string value;
        if (c.name == IP_ADD_MEMBERSHIP || c.name == IP_DROP_MEMBERSHIP) {
            ip_mreq m;
            memcpy(&m, c.value.data(), sizeof m);
            sockaddr_in g = {}, i = {};
            g.sin_addr = m.imr_multiaddr;
            i.sin_addr = m.imr_interface;
            value = ip_text(g) + "@" + ip_text(i);
        } else if (c.name == IP_MULTICAST_IF) {
            // The value is a bare four-byte address, put into a sockaddr_in because ip_text takes
            // one.
            sockaddr_in a = {};
            memcpy(&a.sin_addr, c.value.data(), 4);
            value = ip_text(a);
        } else {
            value = std::to_string(value_of(c));
        }
        out.push_back(name + "=" + value);
    }
    return out;
}

class Multicast : public TransportSetup {};

TEST_F(Multicast, ServerOptionsAfterItsBind)
{
    struct server_case {
        const char *what, *broadcast, *local;
        uint32_t ttl;
        std::vector<std::string> options;
        const char *reports = " (none)";
    } cases[] = {
        {"a group", GROUP, "", 1, {"ttl=1", "loop=1"}},
        {"a group, MulticastTTL 32", GROUP, "", 32, {"ttl=32", "loop=1"}},
        {"a group through LocalAddress", "224.0.0.251", "127.0.0.2", 4,
         {"ttl=4", "if=127.0.0.2", "loop=1"}},
        {"the limited broadcast: none", "255.255.255.255", "", 1, {}},
        {"a network broadcast: none", "127.255.255.255", "127.0.0.2", 5, {}},
        {"240.0.0.1 is no group, and no address to send to: none, refused", "240.0.0.1", "", 1,
         {}, " SetIpxClient/inet_addr/10022"},
    };
    for (const server_case &c : cases) {
        SetUp();
        as_server(c.broadcast);
        strcpy(settings.LocalAddress, c.local);
        settings.MulticastTTL = c.ttl;
        box_catcher boxes;
        open_transport();
        EXPECT_EQ(reports_text(reports_of(boxes)), c.reports) << c.what;
        EXPECT_EQ(ip_options(calls("setsockopt")), c.options) << c.what;
        std::vector<recorded_call> all = calls("");
        size_t bind_at = 0, first_ip = all.size();
        for (size_t i = 0; i < all.size(); i++) {
            if (all[i].what == "bind")
                bind_at = i;
            if (all[i].what == "setsockopt" && all[i].level == IPPROTO_IP && first_ip == all.size())
                first_ip = i;
        }
        EXPECT_LE(bind_at, first_ip) << c.what << ": the group's options follow the bind";
        TearDown();
    }
}

TEST_F(Multicast, ClientJoinsOnItsCardAndLeavesAtClose)
{
    // LocalAddress plays two parts here: with a group it picks the card of the membership while
    // the socket is bound to any address, with a broadcast it is the address bound.
    struct client_case {
        const char *what, *broadcast, *local;
        std::vector<std::string> at_open, at_close;
        const char *bound; // the address the client binds
    } cases[] = {
        {"a group", GROUP, "", {"join=239.255.83.87@0.0.0.0"}, {"leave=239.255.83.87@0.0.0.0"},
         "0.0.0.0"},
        {"a group on LocalAddress's card: joined there, bound to any", GROUP, "127.0.0.1",
         {"join=239.255.83.87@127.0.0.1"}, {"leave=239.255.83.87@127.0.0.1"}, "0.0.0.0"},
        {"a broadcast: no membership", "127.255.255.255", "", {}, {}, "0.0.0.0"},
        {"a broadcast on LocalAddress: bound to it", "127.255.255.255", "127.0.0.1", {}, {},
         "127.0.0.1"},
        {"no address at all: nothing (as ever on a client)", "not.an.address", "", {}, {},
         "0.0.0.0"},
    };
    for (const client_case &c : cases) {
        SetUp();
        as_client(c.broadcast);
        strcpy(settings.LocalAddress, c.local);
        box_catcher boxes;
        open_transport();
        EXPECT_EQ(reports_text(reports_of(boxes)), " (none)") << c.what;
        EXPECT_EQ(ip_options(calls("setsockopt")), c.at_open) << c.what;
        std::vector<recorded_call> binds = calls("bind");
        // Stops the test when the count differs, since binds[0] is read next.
        ASSERT_EQ(binds.size(), 1u) << c.what;
        EXPECT_EQ(ip_text(binds[0].address), c.bound) << c.what;
        EXPECT_EQ(ntohs(binds[0].address.sin_port), port()) << c.what;
        // Drops the calls of the opening, so that what follows shows the closing alone.
        clear_calls();
        close_transport();
        std::vector<recorded_call> all = calls("");
        EXPECT_EQ(ip_options(all), c.at_close) << c.what;
        ASSERT_FALSE(all.empty()) << c.what;
        // closesocket must be the last call: the membership can be given up just as long as the
        // socket is open.
        EXPECT_EQ(all.back().what, "closesocket") << c.what << ": the group is left first";
        clear_calls();
        // Closing again must make no socket call at all, neither a second leave nor a second
        // closesocket.
        close_transport();
        EXPECT_TRUE(calls("").empty()) << c.what << ": a second close leaves nothing again";
        TearDown();
    }
}

TEST_F(Multicast, AFailedJoinOrOptionIsASetUpReport)
{
    struct fault_case {
        const char *what;
        // role 1 opens a server and 0 a client; name is the option made to fail, and code the
        // error that must come out unchanged in the report.
        int role, name, code;
        const char *routine;
    } cases[] = {
        {"the client's join", 0, IP_ADD_MEMBERSHIP, 10049, "JoinMulticast"},
        {"the server's MulticastTTL", 1, IP_MULTICAST_TTL, 10042, "SetMulticast"},
        {"the server's loopback", 1, IP_MULTICAST_LOOP, 10042, "SetMulticast"},
    };
    for (const fault_case &c : cases) {
        SetUp();
        if (c.role)
            as_server(GROUP);
        else
            as_client(GROUP);
        // Set before the opening, because the option is set during open_transport.
        fail_option(IPPROTO_IP, c.name, c.code);
        box_catcher boxes;
        open_transport();
        std::vector<setup_report> r = reports_of(boxes);
        // Further reports may follow; the first one has to name the failed option's routine.
        ASSERT_GE(r.size(), 1u) << c.what;
        EXPECT_EQ(r[0].routine, c.routine) << c.what;
        EXPECT_EQ(r[0].function, "setsockopt") << c.what;
        EXPECT_EQ(r[0].code, c.code) << c.what;
        // A failed option leaves the transport not ready, although the socket itself could be
        // made.
        EXPECT_EQ(ready_flag.load(), 0u) << c.what;
        clear_calls();
        close_transport();
        // A membership that was refused must not be given up at the close.
        EXPECT_TRUE(ip_options(calls("")).empty()) << c.what << ": nothing joined, nothing to leave";
        TearDown();
    }
}

// Through a real group: only where the loopback-only namespace routes
// 224.0.0.0/4 to loopback, since a group datagram otherwise leaves through
// the default route.
TEST_F(Multicast, DatagramsThroughTheGroup)
{
    if (!have_multicast())
        GTEST_SKIP() << "no multicast on loopback here (tools/with-wine.sh sets it up in its "
                        "loopback-only namespace)";
    // The server sends to the group; a member hears every byte.
    as_server(GROUP);
    {
        // Joined before the server sends, since a group datagram is not kept for later members.
        // Its block ends before the client part, which frees the port for the client's bind.
        test_socket member("0.0.0.0", port(), GROUP);
        box_catcher boxes;
        open_transport();
        ASSERT_EQ(ready_flag.load(), 1u) << reports_text(reports_of(boxes));
        // Neighbouring bytes differ (1, 8, 15, and after 253 comes 4), so a shifted or cut
        // datagram shows in the memcmp.
        for (int i = 0; i < DATAGRAM_SIZE; i++)
            datagram_buffer[i] = (uint8_t)(i * 7 + 1);
        ASSERT_EQ(transport_send(), DATAGRAM_SIZE);
        char got[1000];
        ASSERT_EQ(member.receive(got, sizeof got, 5000), DATAGRAM_SIZE);
        EXPECT_EQ(memcmp(got, datagram_buffer, DATAGRAM_SIZE), 0);
        close_transport();
    }
    // The client's membership: it hears the group; once it has left, a
    // socket on the port that never joined hears nothing more from it.
    SetUp();
    as_client(GROUP);
    box_catcher boxes;
    open_transport();
    ASSERT_EQ(ready_flag.load(), 1u) << reports_text(reports_of(boxes));
    test_socket sender("127.0.0.1", 0);
    char data[DATAGRAM_SIZE];
    memset(data, 0x5A, sizeof data);
    ASSERT_EQ(sender.send_to(GROUP, port(), data, sizeof data), DATAGRAM_SIZE);
    int n = -1;
    // The receive is polled, not waited for: up to 500 tries with 10 ms between them, about five
    // seconds. Any result other than a whole datagram counts as not yet.
    for (int tries = 0; tries < 500 && n != DATAGRAM_SIZE; tries++) {
        n = transport_receive(nullptr);
        if (n != DATAGRAM_SIZE)
            Sleep(10);
    }
    EXPECT_EQ(n, DATAGRAM_SIZE) << "the member client takes the group's datagram";
    EXPECT_EQ(datagram_buffer[0], 0x5A);
    close_transport();
    // Opened after the client has closed, because on one Linux host a socket bound to any address
    // also hears groups that other sockets have joined. Silence here therefore shows that the
    // membership is gone.
    test_socket bystander("0.0.0.0", port());
    ASSERT_EQ(sender.send_to(GROUP, port(), data, sizeof data), DATAGRAM_SIZE);
    char got[1000];
    EXPECT_EQ(bystander.receive(got, sizeof got, 500), -1)
        << "after the close no socket of this PC is a member any more";
}

} // namespace
