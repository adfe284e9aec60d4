// Opening and closing the module's one datagram socket: UDP/IPv4 broadcast by
// default, IPX when Protocol is 1. Open runs every set-up step in its order,
// reporting each failure; what UDP adds beyond one broadcast (LocalAddress,
// multicast, the client list) is in transport_udp_win.cpp, and moving the
// datagrams once it is open in transport_datagrams_win.cpp. Its state is
// `transport` (transport_state.h). With LogFile it says what was opened.
#include "sync/transport.h"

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
#include "sync/status.h"
#include "sync/transport_steps.h"
#include "sync/transport_text.h"

#ifndef NSPROTO_IPX
#define NSPROTO_IPX 1000
#endif

namespace transport_steps {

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

} // namespace transport_steps

using namespace transport_steps;

namespace {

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

void server_setup(void)
{
    set_option(SO_BROADCAST, 1, "SetBroadcast");
    set_option(SO_SNDBUF, (uint32_t)settings.MaxQueuedPackets * DATAGRAM_SIZE, "SetBufferSize");
    address_record local;
    fill_address(&local, false, 0);
    uint8_t card[4], mask[4];
    bool card_given, mask_listed;
    if (local_card("SetIpxClient", card, &card_given, mask, &mask_listed)) {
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
    uint8_t set[4], broadcast[4];
    if (parse_dotted_ipv4(settings.BroadcastAddress, set) && is_unusable_destination_ipv4(set)) {
        log_line("BroadcastAddress %s is refused: no datagram can be sent to it",
                 settings.BroadcastAddress);
        step_failed("SetIpxClient", "inet_addr", WSAEINVAL);
    } else if (parse_dotted_ipv4(settings.BroadcastAddress, set)) {
        broadcast_destination(set, card_given ? card : nullptr, mask_listed ? mask : nullptr,
                              broadcast);
        memcpy(&transport.destination.in.sin_addr, broadcast, 4);
        if (is_multicast_ipv4(broadcast))
            multicast_sender_setup(card_given ? card : nullptr);
    } else {
        step_failed("SetIpxClient", "inet_addr", WSAEINVAL);
    }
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
    uint8_t group[4], card[4], mask[4];
    bool joining = client_group(group), card_given, mask_listed;
    if (local_card("SetIpxServer", card, &card_given, mask, &mask_listed)) {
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
    transport.busy.since_us = smoothing_clock_us();
    arm_readable_event();
    if (ready_flag && transport.socket != INVALID_SOCKET && log_is_on())
        log_opened();
    transport_note_error(0);
    rig_status_open();
}

void close_transport(void)
{
    rig_status_close();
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
