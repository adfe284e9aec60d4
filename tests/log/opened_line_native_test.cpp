// The log's line for an opened transport: what a user reads to see which
// card, port and destination each PC uses.
#include <gtest/gtest.h>

#include <string.h>

#include "sync/transport_text.h"

namespace {

// Checks the sentence logged when a transport opens, for server, client and IPX. Each test starts
// from a zeroed view with a few defaults, then changes some fields and compares the whole sentence
// after each change. The view is carried from step to step, so a later expectation also depends on
// the fields set earlier in that test.
transport_view base(int32_t role)
{
    transport_view v;
    memset(&v, 0, sizeof v);
    v.role = role;
    v.socket_id = 5000;
    v.ttl = 1;
    v.server_address = "";
    return v;
}

void set(uint8_t out[4], uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
}

std::string text(const transport_view &v)
{
    char t[1200];
    transport_opened_text(&v, t, sizeof t);
    return t;
}

TEST(OpenedLine, Server)
{
    transport_view v = base(1);
    // The destination kind is left as the zero from base(), which selects the broadcast wording.
    v.local_port = 51234;
    set(v.destination_address, 255, 255, 255, 255);
    EXPECT_EQ(text(v), "opened: UDP, sending from any card port 51234 to the broadcast address "
                       "255.255.255.255 port 34835");
    v.card_set = true;
    set(v.card, 192, 168, 1, 10);
    v.destination = TO_GROUP;
    v.ttl = 4;
    set(v.destination_address, 239, 255, 83, 87);
    EXPECT_EQ(text(v), "opened: UDP, sending from 192.168.1.10 (LocalAddress) port 51234 to the "
                       "multicast group 239.255.83.87 port 34835 (MulticastTTL 4, loopback on)");
    // The view keeps only a pointer to this list, so the list must live until the text is made.
    address_list list;
    list.count = 2;
    set(list.address[0], 192, 168, 1, 11);
    set(list.address[1], 10, 8, 0, 3);
    v.destination = TO_LIST;
    v.list = &list;
    // The card's bytes stay in the view; clearing the flag alone brings back "any card". A local
    // port of 0 likewise drops the port from the sentence.
    v.card_set = false;
    v.local_port = 0;
    EXPECT_EQ(text(v), "opened: UDP, sending from any card to each of 2 clients in turn, port "
                       "34835: 192.168.1.11, 10.8.0.3 (ClientAddresses; BroadcastAddress is not "
                       "used)");
}

TEST(OpenedLine, Client)
{
    transport_view v = base(0);
    EXPECT_EQ(text(v), "opened: UDP, listening on port 34835 of every card; it takes datagrams "
                       "from the PC whose start datagram starts it, and from no one else after "
                       "that");
    v.card_set = true;
    set(v.card, 127, 0, 1, 2);
    v.server_address = "192.168.1.10";
    v.client_addresses_given = true;
    EXPECT_EQ(text(v), "opened: UDP, listening on port 34835 of 127.0.1.2 (LocalAddress); it takes "
                       "datagrams only from ServerAddress 192.168.1.10; ClientAddresses is a "
                       "server's and is not used here");
    // With a group joined, the socket listens on every card and the chosen card is named only as
    // the one that holds the membership.
    v.joined = true;
    set(v.group, 239, 255, 83, 87);
    v.client_addresses_given = false;
    EXPECT_EQ(text(v), "opened: UDP, listening on port 34835 of every card, member of the "
                       "multicast group 239.255.83.87 on 127.0.1.2 (LocalAddress); it takes "
                       "datagrams only from ServerAddress 192.168.1.10");
}

TEST(OpenedLine, IpxSaysWhatItDoesNotUse)
{
    transport_view v = base(1);
    v.ipx = true;
    EXPECT_EQ(text(v), "opened: IPX, socket number 0x8813, sending to every PC of the local IPX "
                       "network");
    v.role = 0;
    // This flag, not the card fields, brings in the closing clause about settings IPX ignores. The
    // clause names all three settings together, whichever was given.
    v.local_address_given = true;
    EXPECT_EQ(text(v), "opened: IPX, socket number 0x8813, listening for the server's datagrams; "
                       "LocalAddress, multicast and ClientAddresses are not used with IPX");
}

} // namespace
