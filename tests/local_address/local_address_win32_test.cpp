// LocalAddress in the transport under Wine: either role binds to it (a
// server with the system's port, a client with the sync port; a client that
// joins a group listens on every card), and a value that is not one of this
// PC's addresses is the bind's report, 10049, without a bind - also where
// Wine itself would bind it. A value that is no address, or this PC's
// addresses that cannot be listed, are reports too. IPX has no use for it.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <string.h>

#include "config/settings.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "sync/transport.h"
#include "sync/transport_state.h"
#include "tests/support/transport_setup.h"

namespace {

class LocalAddress : public TransportSetup {};

TEST_F(LocalAddress, EitherRoleBindsToIt)
{
    struct bind_case {
        const char *what;
        int role;
        const char *broadcast, *local, *bound;
        bool sync_port;
    } cases[] = {
        {"server on a loopback address", 1, "127.255.255.255", "127.0.0.2", "127.0.0.2", false},
        {"server, no LocalAddress: any card", 1, "127.255.255.255", "", "0.0.0.0", false},
        {"client on 127.0.0.1", 0, "127.255.255.255", "127.0.0.1", "127.0.0.1", true},
        {"client, no LocalAddress: any card", 0, "127.255.255.255", "", "0.0.0.0", true},
        {"client of a group: every card", 0, "239.255.83.87", "127.0.0.1", "0.0.0.0", true},
    };
    for (const bind_case &c : cases) {
        SetUp();
        settings.Role = c.role;
        strcpy(settings.BroadcastAddress, c.broadcast);
        strcpy(settings.LocalAddress, c.local);
        box_catcher boxes;
        open_transport();
        EXPECT_EQ(reports_text(reports_of(boxes)), " (none)") << c.what;
        std::vector<recorded_call> binds = calls("bind");
        ASSERT_EQ(binds.size(), 1u) << c.what;
        EXPECT_EQ(ip_text(binds[0].address), c.bound) << c.what;
        EXPECT_EQ(ntohs(binds[0].address.sin_port), c.sync_port ? port() : 0) << c.what;
        TearDown();
    }
}

TEST_F(LocalAddress, TheStandInCardsAreThisPCs)
{
    if (!have_cards())
        GTEST_SKIP() << "no stand-in cards here (tools/with-wine.sh makes them in its "
                        "loopback-only namespace)";
    as_client("127.255.255.255");
    strcpy(settings.LocalAddress, "127.0.1.7");
    box_catcher boxes;
    open_transport();
    EXPECT_EQ(reports_text(reports_of(boxes)), " (none)");
    ASSERT_EQ(calls("bind").size(), 1u);
    EXPECT_EQ(ip_text(calls("bind")[0].address), "127.0.1.7");
}

// A listing of this PC's cards with their masks, in place of the system's.
DWORD WINAPI listed_cards(PMIB_IPADDRTABLE table, PULONG size, BOOL)
{
    const struct {
        const char *address, *mask;
    } cards[] = {{"127.0.0.1", "255.0.0.0"},
                 {"127.0.0.3", "255.255.255.255"},
                 {"127.0.0.4", "255.255.255.0"},
                 {"127.0.0.5", "255.255.255.254"}};
    const DWORD n = sizeof cards / sizeof cards[0];
    ULONG need = sizeof(MIB_IPADDRTABLE) + n * sizeof(MIB_IPADDRROW);
    if (*size < need) {
        *size = need;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    memset(table, 0, need);
    table->dwNumEntries = n;
    for (DWORD i = 0; i < n; i++) {
        table->table[i].dwAddr = inet_addr(cards[i].address);
        table->table[i].dwMask = inet_addr(cards[i].mask);
        table->table[i].dwBCastAddr = 1; // what the listing says here is not the address
    }
    return NO_ERROR;
}

// A server with LocalAddress and the limited broadcast sends to its card's own
// directed broadcast, from the mask in the listing; a card with no such
// address (/31, /32), or an address no card lists, keeps the limited
// broadcast, and a BroadcastAddress of the user's own is kept.
TEST_F(LocalAddress, AServerBroadcastsOnItsCardsNetwork)
{
    struct destination_case {
        const char *local, *broadcast, *to;
    } cases[] = {
        {"127.0.0.4", "255.255.255.255", "127.0.0.255"},
        {"127.0.0.1", "255.255.255.255", "127.255.255.255"},
        {"127.0.0.3", "255.255.255.255", "255.255.255.255"},
        {"127.0.0.5", "255.255.255.255", "255.255.255.255"},
        {"127.0.0.2", "255.255.255.255", "255.255.255.255"},
        {"", "255.255.255.255", "255.255.255.255"},
        {"127.0.0.4", "127.255.255.255", "127.255.255.255"},
    };
    for (const destination_case &c : cases) {
        SetUp();
        sys.GetIpAddrTable = listed_cards;
        as_server(c.broadcast);
        strcpy(settings.LocalAddress, c.local);
        box_catcher boxes;
        open_transport();
        EXPECT_EQ(reports_text(reports_of(boxes)), " (none)") << c.local;
        EXPECT_EQ(ip_text(transport.destination.in), c.to) << c.local << " " << c.broadcast;
        EXPECT_EQ(ntohs(transport.destination.in.sin_port), port()) << c.local;
        TearDown();
    }
}

TEST_F(LocalAddress, AStandInCardHasABroadcastOfItsOwn)
{
    if (!have_cards())
        GTEST_SKIP() << "no stand-in cards here (tools/with-wine.sh makes them in its "
                        "loopback-only namespace)";
    as_server("255.255.255.255");
    strcpy(settings.LocalAddress, "127.0.1.7");
    box_catcher boxes;
    open_transport();
    EXPECT_EQ(reports_text(reports_of(boxes)), " (none)");
    EXPECT_EQ(ip_text(transport.destination.in), "127.0.1.255");
}

TEST_F(LocalAddress, WhatIsNotThisPCsIsReported)
{
    struct report_case {
        const char *what;
        int role;
        const char *local, *fault;
        int fault_code;
        setup_report first;
    } cases[] = {
        {"server, a foreign address", 1, "192.0.2.1", nullptr, 0, {"SetIpxClient", "bind", 10049}},
        {"client, a foreign address", 0, "192.0.2.1", nullptr, 0, {"SetIpxServer", "bind", 10049}},
        {"server, no address", 1, "my-pc", nullptr, 0, {"SetIpxClient", "inet_addr", 10022}},
        {"client, no address", 0, "127.0.0.1 ", nullptr, 0, {"SetIpxServer", "inet_addr", 10022}},
        {"server, the addresses cannot be listed", 1, "127.0.0.2", "GetIpAddrTable", 50,
         {"SetIpxClient", "GetIpAddrTable", 50}},
    };
    for (const report_case &c : cases) {
        SetUp();
        settings.Role = c.role;
        strcpy(settings.BroadcastAddress, "127.255.255.255");
        strcpy(settings.LocalAddress, c.local);
        if (c.fault) {
            ASSERT_TRUE(system_call_fail(c.fault, c.fault_code));
        }
        box_catcher boxes;
        open_transport();
        std::vector<setup_report> r = reports_of(boxes);
        ASSERT_GE(r.size(), 1u) << c.what;
        EXPECT_EQ(r[0].routine, c.first.routine) << c.what << ":" << reports_text(r);
        EXPECT_EQ(r[0].function, c.first.function) << c.what;
        EXPECT_EQ(r[0].code, c.first.code) << c.what;
        EXPECT_EQ(ready_flag.load(), 0u) << c.what;
        EXPECT_TRUE(calls("bind").empty()) << c.what << ": nothing is bound to it";
        TearDown();
    }
}

TEST_F(LocalAddress, TheForeignAddressReportsText)
{
    as_server("127.255.255.255");
    strcpy(settings.LocalAddress, "192.0.2.1");
    box_catcher boxes;
    open_transport();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Network error 10049 on bind() in routine SetIpxClient().\nSkyweave has not been "
              "started. Please check the error and restart Flight Simulator, or try to adjust "
              "some parameter in the config dialog.");
}

// IPX has its own node number: LocalAddress is not looked at, and the
// reports are those of IPX alone (Wine has no IPX).
TEST_F(LocalAddress, IpxDoesNotUseIt)
{
    settings.Protocol = 1;
    as_server("127.255.255.255");
    box_catcher without;
    open_transport();
    std::string alone = reports_text(reports_of(without));
    TearDown();
    SetUp();
    settings.Protocol = 1;
    as_server("127.255.255.255");
    strcpy(settings.LocalAddress, "192.0.2.1");
    box_catcher with;
    open_transport();
    EXPECT_EQ(reports_text(reports_of(with)), alone);
}

} // namespace
