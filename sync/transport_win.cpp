// The module's one datagram socket: UDP/IPv4 broadcast by default, IPX when
// Protocol is 1. Open runs every set-up step in its order, reporting each
// failure; send and receive always work on the datagram buffer, and a waiting
// receive is cut short by a hold or an end of the calling worker. A client's
// receive takes datagrams only from its server (sender_rules.h): anything
// else is received aside and dropped, and never touches the buffer. Its state
// is `transport` (process_state.h).
#include "sync/transport.h"

#include <string.h>

#include "config/reports.h"
#include "config/settings.h"
#include "module/base/process_state.h"
#include "sync/address_rules.h"
#include "sync/presenter.h"
#include "sync/sender_rules.h"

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

void set_option(int name, uint32_t value, const char *routine)
{
    if (sys.setsockopt(transport.socket, SOL_SOCKET, name, (const char *)&value, sizeof value) ==
        SOCKET_ERROR)
        step_failed(routine, "setsockopt", last_error());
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
    bind_to(&local, "SetIpxClient");
    fill_address(&transport.destination, true, settings.SocketID);
    if (!using_ipx()) {
        uint8_t broadcast[4];
        if (parse_dotted_ipv4(settings.BroadcastAddress, broadcast))
            memcpy(&transport.destination.in.sin_addr, broadcast, 4);
        else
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
    bind_to(&local, "SetIpxServer");
    server_filter_setup();
}

// A blocking client's receive waits on the socket and on the worker's wake-up
// together. Without the event (should it fail) the receive polls instead.
void arm_readable_event(void)
{
    if (settings.Role != 0 || settings.NonBlockingMode || transport.socket == INVALID_SOCKET)
        return;
    transport.readable = WSACreateEvent();
    if (transport.readable != WSA_INVALID_EVENT &&
        WSAEventSelect(transport.socket, transport.readable, FD_READ) == SOCKET_ERROR) {
        WSACloseEvent(transport.readable);
        transport.readable = WSA_INVALID_EVENT;
    }
}

} // namespace

void open_transport(void)
{
    // A server has no last sender, a client no destination.
    memset(&transport.destination, 0, sizeof transport.destination);
    memset(&transport.last_sender, 0, sizeof transport.last_sender);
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
}

void close_transport(void)
{
    if (transport.readable != WSA_INVALID_EVENT) {
        WSACloseEvent(transport.readable);
        transport.readable = WSA_INVALID_EVENT;
    }
    if (transport.socket != INVALID_SOCKET) {
        sys.closesocket(transport.socket);
        transport.socket = INVALID_SOCKET;
    }
    if (transport.started_up) {
        sys.WSACleanup();
        transport.started_up = false;
    }
}

int transport_send(void)
{
    if (transport.socket == INVALID_SOCKET)
        return -1;
    stamp_outgoing_datagram();
    int n = sys.sendto(transport.socket, (const char *)datagram_buffer, DATAGRAM_SIZE, 0,
                       &transport.destination.generic, transport.address_length);
    return n == SOCKET_ERROR ? -1 : n;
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
    if (settings.Role == 0 && !sender_filter_accepts(&transport.server_filter, key, key_length))
        return RECEIVED_ASIDE;
    memcpy(datagram_buffer, transport.aside, n == SOCKET_ERROR ? (size_t)DATAGRAM_SIZE : (size_t)n);
    memcpy(&transport.last_sender, &from, sizeof transport.last_sender);
    return n == SOCKET_ERROR ? -1 : n;
}

void transport_accept_sender(void)
{
    uint8_t key[SENDER_ADDRESS_MAX];
    size_t key_length = sender_key(transport.last_sender, key);
    sender_filter_learn(&transport.server_filter, key, key_length);
}

int transport_receive(struct worker *self)
{
    if (transport.socket == INVALID_SOCKET) {
        // Nothing to wait on: behave like an empty receive, but do not spin.
        if (!settings.NonBlockingMode && self)
            WaitForSingleObject(self->wake, 50);
        return -1;
    }
    for (;;) {
        if (transport.readable != WSA_INVALID_EVENT)
            WSAResetEvent(transport.readable);
        int n = receive_once();
        if (n >= 0)
            return n;
        if (n == -1 || settings.NonBlockingMode)
            return -1;
        if (n == RECEIVED_ASIDE)
            continue; // someone else's: wait on for the server's next one
        // Blocking mode and nothing yet: wait for a datagram or a hold/end.
        if (worker_pending(self))
            return -1;
        if (transport.readable != WSA_INVALID_EVENT) {
            HANDLE objects[2] = {transport.readable, self ? self->wake : NULL};
            DWORD r = WaitForMultipleObjects(self ? 2 : 1, objects, FALSE, INFINITE);
            if (r == WAIT_OBJECT_0 + 1)
                return -1;
            if (r != WAIT_OBJECT_0)
                return -1;
        } else {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(transport.socket, &set);
            timeval wait = {0, 50000};
            select(0, &set, NULL, NULL, &wait);
        }
    }
}
