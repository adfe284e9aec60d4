// The module's one datagram socket: UDP/IPv4 broadcast by default, IPX when
// Protocol is 1. Open runs every set-up step in its order, reporting each
// failure; send and receive always work on the datagram buffer, and a waiting
// receive is cut short by a hold or an end of the calling worker. A client's
// receive takes datagrams only from its server (sender_rules.h): anything
// else is received aside and dropped, and never touches the buffer. Its state
// is `transport` (process_state.h).
//
// Beyond one broadcast (UDP only): LocalAddress binds either role to one card
// of this PC; a BroadcastAddress in 224.0.0.0/4 is a multicast group that the
// server sends to and the clients join; a server's ClientAddresses sends
// every datagram to each listed client instead. With LogFile the sync thread
// counts what it sends and receives and queues the few events worth a line
// (config/log.h); it never writes the log itself.
#include "sync/transport.h"

#include <stdio.h>
#include <string.h>

#include "config/log.h"
#include "config/reports.h"
#include "config/settings.h"
#include "module/base/process_state.h"
#include "module/base/sync_log.h"
#include "module/base/system_calls_win.h"
#include "sync/address_rules.h"
#include "sync/presenter.h"
#include "sync/sender_rules.h"
#include "sync/transport_state.h"
#include "sync/transport_text.h"

#ifndef NSPROTO_IPX
#define NSPROTO_IPX 1000
#endif

namespace {

bool using_ipx(void)
{
    return settings.Protocol == 1;
}

int last_error(void)
{
    return WSAGetLastError();
}

// A set-up step failed: its report, then the transport is closed; the
// sequence goes on with the next step.
void step_failed(const char *routine, const char *function, int code)
{
    network_error_report(routine, function, code);
    close_transport();
}

void set_option_at(int level, int name, const void *value, int length, const char *routine)
{
    if (sys.setsockopt(transport.socket, level, name, (const char *)value, length) == SOCKET_ERROR)
        step_failed(routine, "setsockopt", last_error());
}

void set_option(int name, uint32_t value, const char *routine)
{
    set_option_at(SOL_SOCKET, name, &value, sizeof value, routine);
}

int record_length(void)
{
    return using_ipx() ? (int)sizeof(SOCKADDR_IPX) : (int)sizeof(struct sockaddr_in);
}

// An address record for a bind (any local address) or for the server's
// destination (the broadcast address), with the socket number / port field
// filled from SocketID low byte first.
void fill_address(address_record *address, bool destination, uint16_t socket_id)
{
    memset(address, 0, sizeof *address);
    if (using_ipx()) {
        address->ipx.sa_family = AF_IPX;
        if (destination)
            memset(address->ipx.sa_nodenum, 0xFF, sizeof address->ipx.sa_nodenum);
        socket_id_field(socket_id, (uint8_t *)&address->ipx.sa_socket);
    } else {
        address->in.sin_family = AF_INET;
        address->in.sin_addr.s_addr = INADDR_ANY;
        socket_id_field(socket_id, (uint8_t *)&address->in.sin_port);
    }
}

void bind_to(const address_record *address, const char *routine)
{
    if (sys.bind(transport.socket, &address->generic, record_length()) == SOCKET_ERROR)
        step_failed(routine, "bind", last_error());
}

// The most card addresses looked at: the room of the listing and of the copy.
enum { CARDS_MOST = 256 };

// This PC's card addresses, four bytes each in network order; their number,
// or -1 when they cannot be listed (the code in *error).
int card_addresses(uint8_t (*cards)[4], int most, DWORD *error)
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
    for (DWORD i = 0; i < buffer.table.dwNumEntries && n < most; i++)
        memcpy(cards[n++], &buffer.table.table[i].dwAddr, 4);
    return n;
}

// The bind step's LocalAddress, for the routine of the role's bind: true with
// *given false when there is none (or IPX, which has no use for it), true
// with the address when it is one of this PC's. Anything else is the bind's
// report: not an address (inet_addr, as for BroadcastAddress), or not this
// PC's (10049, as Windows' own bind says; some stacks, Wine's among them,
// would quietly bind such an address to any address instead), or this PC's
// addresses cannot be listed.
bool local_card(const char *routine, uint8_t card[4], bool *given)
{
    *given = false;
    if (using_ipx() || settings.LocalAddress[0] == 0)
        return true;
    if (!parse_dotted_ipv4(settings.LocalAddress, card)) {
        step_failed(routine, "inet_addr", WSAEINVAL);
        return false;
    }
    uint8_t cards[CARDS_MOST][4];
    DWORD error = 0;
    int count = card_addresses(cards, CARDS_MOST, &error);
    if (count < 0) {
        step_failed(routine, "GetIpAddrTable", (int)error);
        return false;
    }
    if (!is_own_ipv4(card, cards, (unsigned)count)) {
        log_line("LocalAddress %s is not an address of this PC", settings.LocalAddress);
        step_failed(routine, "bind", WSAEADDRNOTAVAIL);
        return false;
    }
    *given = true;
    return true;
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

void server_setup(void)
{
    set_option(SO_BROADCAST, 1, "SetBroadcast");
    set_option(SO_SNDBUF, (uint32_t)settings.MaxQueuedPackets * DATAGRAM_SIZE, "SetBufferSize");
    address_record local;
    fill_address(&local, false, 0);
    uint8_t card[4];
    bool card_given;
    if (local_card("SetIpxClient", card, &card_given)) {
        if (card_given)
            memcpy(&local.in.sin_addr, card, 4);
        bind_to(&local, "SetIpxClient");
    }
    fill_address(&transport.destination, true, settings.SocketID);
    if (using_ipx())
        return;
    if (settings.ClientAddresses[0]) {
        client_list_setup();
        return;
    }
    uint8_t broadcast[4];
    if (parse_dotted_ipv4(settings.BroadcastAddress, broadcast)) {
        memcpy(&transport.destination.in.sin_addr, broadcast, 4);
        if (is_multicast_ipv4(broadcast))
            multicast_sender_setup(card_given ? card : nullptr);
    } else {
        step_failed("SetIpxClient", "inet_addr", WSAEINVAL);
    }
}

// The part of a sender's address that names the PC: the IPv4 address, or the
// IPX network and node numbers. Its length.
size_t sender_key(const address_record &from, uint8_t key[SENDER_ADDRESS_MAX])
{
    if (using_ipx()) {
        memcpy(key, from.ipx.sa_netnum, 4);
        memcpy(key + 4, from.ipx.sa_nodenum, 6);
        return 10;
    }
    memcpy(key, &from.in.sin_addr, 4);
    return 4;
}

// A client's server: ServerAddress when set (UDP only), else learned later.
void server_filter_setup(void)
{
    sender_filter_reset(&transport.server_filter, nullptr, 0);
    if (using_ipx() || settings.ServerAddress[0] == 0)
        return;
    uint8_t address[4];
    if (parse_dotted_ipv4(settings.ServerAddress, address))
        sender_filter_reset(&transport.server_filter, address, sizeof address);
    else
        step_failed("SetIpxServer", "inet_addr", WSAEINVAL);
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

void client_setup(void)
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    bool windows9x = false;
    if (!sys.GetVersionExA(&version))
        step_failed("CheckPlatform", "GetVersionEx", (int)GetLastError());
    else
        windows9x = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    if (windows9x) {
        set_option(SO_BROADCAST, 1, "SetBroadcast");
        set_option(SO_RCVBUF, (uint32_t)settings.MaxQueuedPackets * DATAGRAM_SIZE, "SetBufferSize");
    }
    if (!using_ipx())
        set_option(SO_REUSEADDR, 1, "SetIpxServer"); // several receivers on one PC
    address_record local;
    fill_address(&local, false, settings.SocketID);
    uint8_t group[4], card[4];
    bool joining = client_group(group), card_given;
    if (local_card("SetIpxServer", card, &card_given)) {
        // A member of a group listens on every card: a socket bound to a
        // unicast address hears no multicast on some stacks.
        if (card_given && !joining)
            memcpy(&local.in.sin_addr, card, 4);
        bind_to(&local, "SetIpxServer");
    }
    server_filter_setup();
    if (joining)
        join_group(group, card_given ? card : nullptr);
}

// A blocking client's receive waits on the socket and on the worker's wake-up
// together. The event resets itself when a wait takes it (auto-reset), and
// Winsock sets it again after a receive that leaves a datagram queued, so a
// wait returns at once while one is queued and blocks once the socket is
// drained: one wait and one receive per datagram, no reset of its own.
// Without the event (should it fail) the receive polls instead.
void arm_readable_event(void)
{
    if (settings.Role != 0 || settings.NonBlockingMode || transport.socket == INVALID_SOCKET)
        return;
    transport.readable = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (!transport.readable) {
        transport.readable = WSA_INVALID_EVENT;
        return;
    }
    if (WSAEventSelect(transport.socket, transport.readable, FD_READ) == SOCKET_ERROR) {
        WSACloseEvent(transport.readable);
        transport.readable = WSA_INVALID_EVENT;
    }
}

// What the log says was opened (only while the log is on).
void log_opened(void)
{
    transport_view v;
    memset(&v, 0, sizeof v);
    v.role = settings.Role;
    v.ipx = using_ipx();
    v.socket_id = settings.SocketID;
    v.local_address_given = settings.LocalAddress[0] != 0;
    v.client_addresses_given = settings.ClientAddresses[0] != 0;
    v.card_set = !v.ipx && v.local_address_given && parse_dotted_ipv4(settings.LocalAddress, v.card);
    v.ttl = settings.MulticastTTL;
    v.server_address = settings.ServerAddress;
    address_list list;
    list.count = transport.client_count;
    for (unsigned i = 0; i < transport.client_count; i++)
        memcpy(list.address[i], &transport.clients[i].sin_addr, 4);
    if (!v.ipx && settings.Role != 0) {
        address_record bound;
        int length = sizeof bound;
        if (getsockname(transport.socket, &bound.generic, &length) == 0)
            v.local_port = ntohs(bound.in.sin_port);
        memcpy(v.destination_address, &transport.destination.in.sin_addr, 4);
        v.destination = transport.client_count ? TO_LIST
                        : is_multicast_ipv4(v.destination_address) ? TO_GROUP
                                                                   : TO_BROADCAST;
        v.list = &list;
    }
    v.joined = transport.joined;
    memcpy(v.group, &transport.membership.imr_multiaddr, 4);
    char text[1200];
    transport_opened_text(&v, text, sizeof text);
    log_line("%s", text);
}

} // namespace

void open_transport(void)
{
    // Over an open transport: the first socket is closed, not leaked.
    close_transport();
    // A server has no last sender, a client no destination.
    memset(&transport.destination, 0, sizeof transport.destination);
    memset(&transport.last_sender, 0, sizeof transport.last_sender);
    transport.client_count = 0;
    transport.joined = false;
    WSADATA details;
    int result = sys.WSAStartup(0x0101, &details);
    if (result != 0)
        step_failed("SocketVersion", "WSAStartup", result);
    else
        transport.started_up = true;

    if (using_ipx())
        transport.socket = sys.socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    else
        transport.socket = sys.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (transport.socket == INVALID_SOCKET)
        step_failed("AssignSocket", "socket", last_error());

    u_long non_blocking = settings.NonBlockingMode;
    if (sys.ioctlsocket(transport.socket, FIONBIO, &non_blocking) != 0)
        step_failed("AssignSocket", "ioctlsocket", last_error());

    if (settings.Role != 0)
        server_setup();
    else
        client_setup();

    transport.address_length = record_length();
    arm_readable_event();
    if (ready_flag && transport.socket != INVALID_SOCKET && log_is_on())
        log_opened();
}

void close_transport(void)
{
    if (transport.readable != WSA_INVALID_EVENT) {
        WSACloseEvent(transport.readable);
        transport.readable = WSA_INVALID_EVENT;
    }
    if (transport.socket != INVALID_SOCKET) {
        if (transport.joined)
            sys.setsockopt(transport.socket, IPPROTO_IP, IP_DROP_MEMBERSHIP,
                           (const char *)&transport.membership, sizeof transport.membership);
        sys.closesocket(transport.socket);
        transport.socket = INVALID_SOCKET;
        log_line("the transport is closed%s", transport.joined ? " and the multicast group left" : "");
    }
    transport.joined = false;
    if (transport.started_up) {
        sys.WSACleanup();
        transport.started_up = false;
    }
}

// The log's view of an address record: IPv4, or the IPX network and node.
static_assert((int)LOG_ADDRESS_MAX >= (int)SENDER_ADDRESS_MAX, "the log holds every sender key");
static log_address log_address_of(const address_record &a)
{
    log_address r;
    memset(&r, 0, sizeof r);
    uint8_t key[SENDER_ADDRESS_MAX];
    r.length = (uint8_t)sender_key(a, key);
    memcpy(r.bytes, key, r.length);
    memcpy(&r.port, using_ipx() ? (const void *)&a.ipx.sa_socket : (const void *)&a.in.sin_port, 2);
    return r;
}

// One send, counted for the log.
static int send_to(const struct sockaddr *to, int to_length)
{
    int n = sys.sendto(transport.socket, (const char *)datagram_buffer, DATAGRAM_SIZE, 0, to,
                       to_length);
    if (sync_log.on.load(std::memory_order_relaxed)) {
        if (n == SOCKET_ERROR) {
            int code = WSAGetLastError();
            address_record where;
            memset(&where, 0, sizeof where);
            memcpy(&where, to, (size_t)to_length < sizeof where ? (size_t)to_length : sizeof where);
            log_address a = log_address_of(where);
            log_note_write(&sync_log.last_send_error, &a, code);
            sync_log_count(&sync_log, LOG_SEND_ERRORS);
        } else {
            sync_log_count(&sync_log, LOG_SENT);
        }
    }
    return n == SOCKET_ERROR ? -1 : n;
}

int transport_send(void)
{
    if (transport.socket == INVALID_SOCKET)
        return -1;
    stamp_outgoing_datagram(); // once, however many clients it goes to
    if (transport.client_count == 0)
        return send_to(&transport.destination.generic, transport.address_length);
    // Each client in the list's order; one that fails does not stop the others.
    int best = -1;
    for (unsigned i = 0; i < transport.client_count; i++) {
        int n = send_to((const struct sockaddr *)&transport.clients[i], sizeof transport.clients[i]);
        if (n > best)
            best = n;
    }
    return best;
}

// The log's counts of one datagram received (length DATAGRAM_SIZE + 1 for one
// that was longer), and the event of the first one taken from the server.
static void log_received(const address_record &from, bool taken, int length)
{
    if (!sync_log.on.load(std::memory_order_relaxed))
        return;
    sync_log_count(&sync_log, LOG_RECEIVED);
    log_address a = log_address_of(from);
    if (!taken) {
        sync_log_count(&sync_log, LOG_REFUSED);
        log_note_write(&sync_log.last_refused, &a, 0);
        return;
    }
    bool first = sync_log_read(&sync_log, LOG_TAKEN) == 0;
    sync_log_count(&sync_log, LOG_TAKEN);
    if (length < DATAGRAM_SIZE)
        sync_log_count(&sync_log, LOG_TOO_SHORT);
    else if (length > DATAGRAM_SIZE)
        sync_log_count(&sync_log, LOG_TOO_LONG);
    if (first) {
        log_event e;
        memset(&e, 0, sizeof e);
        e.tick = GetTickCount();
        e.kind = LOG_EVENT_FIRST_DATAGRAM;
        e.packet_type = transport.aside[0];
        e.length = length;
        e.from = a;
        log_queue_push(&sync_log.queue, &e);
    }
}

enum { RECEIVED_NOTHING = -2, RECEIVED_ASIDE = -3 };

// One receive, aside first: only a datagram from the server (or from anyone
// while none is known) goes into the datagram buffer, its sender into the
// last sender. A datagram longer than the buffer fails the receive and leaves
// its first 800 bytes in the buffer, as a direct receive would.
static int receive_once(void)
{
    address_record from;
    memset(&from, 0, sizeof from);
    int length = transport.address_length > 0 ? transport.address_length : (int)sizeof from;
    int n = sys.recvfrom(transport.socket, (char *)transport.aside, DATAGRAM_SIZE, 0,
                         &from.generic, &length);
    int error = n == SOCKET_ERROR ? WSAGetLastError() : 0;
    if (n == SOCKET_ERROR && error != WSAEMSGSIZE)
        return error == WSAEWOULDBLOCK ? (int)RECEIVED_NOTHING : -1;
    uint8_t key[SENDER_ADDRESS_MAX];
    size_t key_length = sender_key(from, key);
    bool taken = settings.Role != 0 ||
                 sender_filter_accepts(&transport.server_filter, key, key_length);
    log_received(from, taken, n == SOCKET_ERROR ? DATAGRAM_SIZE + 1 : n);
    if (!taken)
        return RECEIVED_ASIDE;
    memcpy(datagram_buffer, transport.aside, n == SOCKET_ERROR ? (size_t)DATAGRAM_SIZE : (size_t)n);
    memcpy(&transport.last_sender, &from, sizeof transport.last_sender);
    return n == SOCKET_ERROR ? -1 : n;
}

void transport_accept_sender(void)
{
    uint8_t key[SENDER_ADDRESS_MAX];
    size_t key_length = sender_key(transport.last_sender, key);
    bool known = transport.server_filter.known;
    sender_filter_learn(&transport.server_filter, key, key_length);
    if (!known && transport.server_filter.known && sync_log.on.load(std::memory_order_relaxed)) {
        log_event e;
        memset(&e, 0, sizeof e);
        e.tick = GetTickCount();
        e.kind = LOG_EVENT_SERVER_LEARNED;
        e.from = log_address_of(transport.last_sender);
        log_queue_push(&sync_log.queue, &e);
    }
}

enum readiness { TRY_RECEIVE, NOTHING_YET, HOLD_OR_END, WAIT_IN_ERROR };

// A blocking client, before each receive: waits until the socket may hold a
// datagram (the event taken, or select's answer) or a hold or an end of the
// worker comes (its wake event).
static readiness wait_readable(struct worker *self)
{
    if (transport.readable != WSA_INVALID_EVENT) {
        HANDLE objects[2] = {transport.readable, self ? self->wake : NULL};
        DWORD r = WaitForMultipleObjects(self ? 2 : 1, objects, FALSE, INFINITE);
        return r == WAIT_OBJECT_0 ? TRY_RECEIVE : r == WAIT_OBJECT_0 + 1 ? HOLD_OR_END : WAIT_IN_ERROR;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(transport.socket, &set);
    timeval wait = {0, 50000};
    return select(0, &set, NULL, NULL, &wait) > 0 ? TRY_RECEIVE : NOTHING_YET;
}

int transport_receive(struct worker *self)
{
    if (transport.socket == INVALID_SOCKET) {
        // Nothing to wait on: behave like an empty receive, but do not spin.
        if (!settings.NonBlockingMode && self)
            WaitForSingleObject(self->wake, 50);
        return -1;
    }
    // A hold or an end is looked for before every datagram taken, whoever
    // sent it, so that a flood from elsewhere cannot keep the worker from
    // its safe point; nor does one receive drain more than its share of it.
    int foreign = 0;
    for (;;) {
        if (!settings.NonBlockingMode) {
            if (worker_pending(self) || foreign == FOREIGN_DRAIN_MAX)
                return RECEIVE_CUT_SHORT;
            readiness ready = wait_readable(self);
            if (ready == HOLD_OR_END)
                return RECEIVE_CUT_SHORT;
            if (ready == WAIT_IN_ERROR)
                return -1;
            if (ready == NOTHING_YET)
                continue;
        }
        int n = receive_once();
        if (n >= 0)
            return n;
        if (n == -1 || settings.NonBlockingMode)
            return -1;
        if (n == RECEIVED_ASIDE)
            foreign++; // someone else's: wait on for the server's next one
        // RECEIVED_NOTHING: the socket is drained (the event was set for a
        // datagram taken since); wait again.
    }
}
