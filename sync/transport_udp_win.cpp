// What UDP adds to the opening beyond one broadcast: LocalAddress binds either
// role to one card of this PC, and a server then broadcasts on that card's
// network; a BroadcastAddress in 224.0.0.0/4 is a
// multicast group that the server sends to and the clients join; a server's
// ClientAddresses sends every datagram to each listed client instead. The
// steps of transport_open_win.cpp call these, and report through its
// step_failed.
#include <string.h>

#include "config/log.h"
#include "config/settings.h"
#include "module/base/process_state.h"
#include "module/base/sync_log.h"
#include "module/base/system_calls_win.h"
#include "sync/address_rules.h"
#include "sync/transport_steps.h"

namespace transport_steps {

namespace {

// The most card addresses looked at: the room of the listing and of the copy.
enum { CARDS_MOST = 256 };

// This PC's card addresses and their masks, four bytes each in network
// order; their number, or -1 when they cannot be listed (the code in *error).
int card_addresses(uint8_t (*cards)[4], uint8_t (*masks)[4], int most, DWORD *error)
{
    union {
        MIB_IPADDRTABLE table;
        char room[sizeof(MIB_IPADDRTABLE) + CARDS_MOST * sizeof(MIB_IPADDRROW)];
    } buffer;
    ULONG size = sizeof buffer;
    *error = sys.GetIpAddrTable(&buffer.table, &size, FALSE);
    if (*error != NO_ERROR)
        return -1;
    int n = 0;
    for (DWORD i = 0; i < buffer.table.dwNumEntries && n < most; i++, n++) {
        memcpy(cards[n], &buffer.table.table[i].dwAddr, 4);
        memcpy(masks[n], &buffer.table.table[i].dwMask, 4);
    }
    return n;
}

} // namespace

// The bind step's LocalAddress, for the routine of the role's bind: true with
// *given false when there is none (or IPX, which has no use for it), true
// with the address when it is one of this PC's. Anything else is the bind's
// report: not an address (inet_addr, as for BroadcastAddress), or not this
// PC's (10049, as Windows' own bind says; some stacks, Wine's among them,
// would quietly bind such an address to any address instead), or this PC's
// addresses cannot be listed. *mask_listed says whether *mask is the card's
// mask (a loopback address that no card holds has none).
bool local_card(const char *routine, uint8_t card[4], bool *given, uint8_t mask[4],
                bool *mask_listed)
{
    *given = false;
    *mask_listed = false;
    if (using_ipx() || settings.LocalAddress[0] == 0)
        return true;
    if (!parse_dotted_ipv4(settings.LocalAddress, card)) {
        step_failed(routine, "inet_addr", WSAEINVAL);
        return false;
    }
    uint8_t cards[CARDS_MOST][4], masks[CARDS_MOST][4];
    DWORD error = 0;
    int count = card_addresses(cards, masks, CARDS_MOST, &error);
    if (count < 0) {
        step_failed(routine, "GetIpAddrTable", (int)error);
        return false;
    }
    if (!is_own_ipv4(card, cards, (unsigned)count)) {
        log_line("LocalAddress %s is not an address of this PC", settings.LocalAddress);
        step_failed(routine, "bind", WSAEADDRNOTAVAIL);
        return false;
    }
    for (int i = 0; i < count && !*mask_listed; i++)
        if (memcmp(cards[i], card, 4) == 0) {
            memcpy(mask, masks[i], 4);
            *mask_listed = true;
        }
    *given = true;
    return true;
}

// A server's destination without a client list: BroadcastAddress, or with
// LocalAddress and the limited broadcast, the card's own directed broadcast
// (a datagram to the limited broadcast leaves through the card the route
// table picks on some systems, whatever card the socket is bound to).
void broadcast_destination(const uint8_t set[4], const uint8_t *card, const uint8_t *mask,
                           uint8_t out[4])
{
    char a[16], b[16];
    switch (server_broadcast(set, card, mask, out)) {
    case BROADCAST_AS_SET:
        break;
    case BROADCAST_CARD:
        format_ipv4(out, b);
        log_line("LocalAddress %s: sending to its card's own broadcast address %s instead of "
                 "255.255.255.255",
                 settings.LocalAddress, b);
        break;
    case BROADCAST_CARD_HAS_NONE:
        format_ipv4(mask, a);
        log_line("LocalAddress %s: its card's mask %s leaves no broadcast address of its own; "
                 "sending to 255.255.255.255",
                 settings.LocalAddress, a);
        break;
    case BROADCAST_CARD_UNLISTED:
        log_line("LocalAddress %s: no card lists it, so it has no broadcast address of its own; "
                 "sending to 255.255.255.255",
                 settings.LocalAddress);
        break;
    }
}

// A server's multicast options: how many routers a datagram may cross, the
// card it leaves through (LocalAddress), and loopback delivery kept on so that
// copies on this PC still hear it.
void multicast_sender_setup(const uint8_t *card)
{
    DWORD ttl = settings.MulticastTTL;
    set_option_at(IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl, "SetMulticast");
    if (card) {
        in_addr through;
        memcpy(&through, card, 4);
        set_option_at(IPPROTO_IP, IP_MULTICAST_IF, &through, sizeof through, "SetMulticast");
    }
    DWORD loop = 1;
    set_option_at(IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop, "SetMulticast");
}

// A server's ClientAddresses: every datagram goes to each in turn. A list
// with anything wrong in it is refused whole, with the report of a
// BroadcastAddress that is not an address.
void client_list_setup(void)
{
    address_list list;
    address_list_result r =
        parse_address_list(settings.ClientAddresses, sizeof settings.ClientAddresses, &list);
    if (r.verdict != ADDRESS_LIST_OK) {
        if (r.verdict == ADDRESS_LIST_MALFORMED)
            log_line("ClientAddresses is refused whole: entry %u, \"%.*s\", is not an IPv4 "
                     "address",
                     r.entry, (int)r.entry_length, settings.ClientAddresses + r.entry_start);
        else if (r.verdict == ADDRESS_LIST_TOO_MANY)
            log_line("ClientAddresses is refused whole: it has more than %d entries",
                     (int)CLIENT_ADDRESSES_MAX);
        else
            log_line("ClientAddresses is refused whole: it is too long to have been read whole");
        step_failed("SetIpxClient", "inet_addr", WSAEINVAL);
        return;
    }
    for (unsigned i = 0; i < list.count; i++) {
        sockaddr_in *to = &transport.clients[i];
        memset(to, 0, sizeof *to);
        to->sin_family = AF_INET;
        memcpy(&to->sin_addr, list.address[i], 4);
        socket_id_field(settings.SocketID, (uint8_t *)&to->sin_port);
    }
    transport.client_count = list.count;
}

// A client's multicast group: BroadcastAddress when it is one (UDP only).
bool client_group(uint8_t group[4])
{
    return !using_ipx() && parse_dotted_ipv4(settings.BroadcastAddress, group) &&
           is_multicast_ipv4(group);
}

// Joins the group on LocalAddress's card, or on the one the system chooses;
// left again when the transport closes.
void join_group(const uint8_t group[4], const uint8_t *card)
{
    ip_mreq m;
    memcpy(&m.imr_multiaddr, group, 4);
    if (card)
        memcpy(&m.imr_interface, card, 4);
    else
        m.imr_interface.s_addr = INADDR_ANY;
    if (sys.setsockopt(transport.socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, (const char *)&m,
                       sizeof m) == SOCKET_ERROR) {
        step_failed("JoinMulticast", "setsockopt", last_error());
        return;
    }
    transport.joined = true;
    transport.membership = m;
}

} // namespace transport_steps
