// The module's one datagram socket: UDP/IPv4 broadcast by default, IPX when
// Protocol is 1. Open runs every set-up step in its order, reporting each
// failure; send and receive always work on the datagram buffer, and a waiting
// receive is cut short by a hold or an end of the calling worker. A client's
// receive takes datagrams only from its server (sender_rules.h): anything
// else is received aside and dropped, and never touches the buffer.
#include <winsock2.h>
#include <windows.h>
#include <wsipx.h>
#include <stdio.h>
#include <string.h>

#include "config/settings.h"
#include "module/module_state.h"
#include "module/system_calls_win.h"
#include "sync/address_rules.h"
#include "sync/datagram.h"
#include "sync/sender_rules.h"
#include "sync/transport.h"

#ifndef NSPROTO_IPX
#define NSPROTO_IPX 1000
#endif

namespace {

union address_record {
    struct sockaddr generic;
    struct sockaddr_in in;
    SOCKADDR_IPX ipx;
};

SOCKET transport_socket = INVALID_SOCKET;
address_record address;
int address_length;
bool started_up;
WSAEVENT readable = WSA_INVALID_EVENT; // blocking client: the socket's FD_READ
sender_filter server_filter;            // client: whose datagrams are taken

bool using_ipx(void)
{
    return settings.Protocol == 1;
}

int last_error(void)
{
    return WSAGetLastError();
}

void set_option(int name, uint32_t value, const char *routine)
{
    if (sys.setsockopt(transport_socket, SOL_SOCKET, name, (const char *)&value, sizeof value) ==
        SOCKET_ERROR)
        network_error_report(routine, "setsockopt", last_error());
}

// The address record for a bind (any local address) or for the server's
// destination (the broadcast address), with the socket number / port field
// filled from SocketID low byte first.
void fill_address(bool destination, uint16_t socket_id)
{
    memset(&address, 0, sizeof address);
    if (using_ipx()) {
        address.ipx.sa_family = AF_IPX;
        if (destination)
            memset(address.ipx.sa_nodenum, 0xFF, sizeof address.ipx.sa_nodenum);
        socket_id_field(socket_id, (uint8_t *)&address.ipx.sa_socket);
    } else {
        address.in.sin_family = AF_INET;
        address.in.sin_addr.s_addr = INADDR_ANY;
        socket_id_field(socket_id, (uint8_t *)&address.in.sin_port);
    }
}

int record_length(void)
{
    return using_ipx() ? (int)sizeof(SOCKADDR_IPX) : (int)sizeof(struct sockaddr_in);
}

void server_setup(void)
{
    set_option(SO_BROADCAST, 1, "SetBroadcast");
    set_option(SO_SNDBUF, (uint32_t)settings.MaxQueuedPackets * DATAGRAM_SIZE, "SetBufferSize");
    fill_address(false, 0);
    if (sys.bind(transport_socket, &address.generic, record_length()) == SOCKET_ERROR)
        network_error_report("SetIpxClient", "bind", last_error());
    fill_address(true, settings.SocketID);
    if (!using_ipx()) {
        uint8_t broadcast[4];
        if (parse_dotted_ipv4(settings.BroadcastAddress, broadcast))
            memcpy(&address.in.sin_addr, broadcast, 4);
        else
            network_error_report("SetIpxClient", "inet_addr", WSAEINVAL);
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
    sender_filter_reset(&server_filter, nullptr, 0);
    if (using_ipx() || settings.ServerAddress[0] == 0)
        return;
    uint8_t address[4];
    if (parse_dotted_ipv4(settings.ServerAddress, address))
        sender_filter_reset(&server_filter, address, sizeof address);
    else
        network_error_report("SetIpxServer", "inet_addr", WSAEINVAL);
}

void client_setup(void)
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    bool windows9x = false;
    if (!sys.GetVersionExA(&version))
        network_error_report("CheckPlatform", "GetVersionEx", (int)GetLastError());
    else
        windows9x = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    if (windows9x) {
        set_option(SO_BROADCAST, 1, "SetBroadcast");
        set_option(SO_RCVBUF, (uint32_t)settings.MaxQueuedPackets * DATAGRAM_SIZE, "SetBufferSize");
    }
    if (!using_ipx())
        set_option(SO_REUSEADDR, 1, "SetIpxServer"); // several receivers on one PC
    fill_address(false, settings.SocketID);
    if (sys.bind(transport_socket, &address.generic, record_length()) == SOCKET_ERROR)
        network_error_report("SetIpxServer", "bind", last_error());
    server_filter_setup();
}

// A blocking client's receive waits on the socket and on the worker's wake-up
// together. Without the event (should it fail) the receive polls instead.
void arm_readable_event(void)
{
    if (settings.Role != 0 || settings.NonBlockingMode || transport_socket == INVALID_SOCKET)
        return;
    readable = WSACreateEvent();
    if (readable != WSA_INVALID_EVENT &&
        WSAEventSelect(transport_socket, readable, FD_READ) == SOCKET_ERROR) {
        WSACloseEvent(readable);
        readable = WSA_INVALID_EVENT;
    }
}

} // namespace

void open_transport(void)
{
    // Over an open transport: the first socket is closed, not leaked.
    close_transport();
    WSADATA details;
    int result = sys.WSAStartup(0x0101, &details);
    if (result != 0)
        network_error_report("SocketVersion", "WSAStartup", result);
    else
        started_up = true;

    if (using_ipx())
        transport_socket = sys.socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    else
        transport_socket = sys.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (transport_socket == INVALID_SOCKET)
        network_error_report("AssignSocket", "socket", last_error());

    u_long non_blocking = settings.NonBlockingMode;
    if (sys.ioctlsocket(transport_socket, FIONBIO, &non_blocking) != 0)
        network_error_report("AssignSocket", "ioctlsocket", last_error());

    if (settings.Role != 0)
        server_setup();
    else
        client_setup();

    address_length = record_length();
    arm_readable_event();
}

void close_transport(void)
{
    if (readable != WSA_INVALID_EVENT) {
        WSACloseEvent(readable);
        readable = WSA_INVALID_EVENT;
    }
    if (transport_socket != INVALID_SOCKET) {
        sys.closesocket(transport_socket);
        transport_socket = INVALID_SOCKET;
    }
    if (started_up) {
        sys.WSACleanup();
        started_up = false;
    }
}

int transport_send(void)
{
    if (transport_socket == INVALID_SOCKET)
        return -1;
    int n = sys.sendto(transport_socket, (const char *)datagram_buffer, DATAGRAM_SIZE, 0,
                       &address.generic, address_length);
    return n == SOCKET_ERROR ? -1 : n;
}

enum { RECEIVED_NOTHING = -2, RECEIVED_ASIDE = -3 };

// One receive, aside first: only a datagram from the server (or from anyone
// while none is known) goes into the datagram buffer, its sender into the
// address record. A datagram longer than the buffer fails the receive and
// leaves its first 800 bytes in the buffer, as a direct receive would.
static int receive_once(void)
{
    static uint8_t aside[DATAGRAM_SIZE];
    address_record from;
    memset(&from, 0, sizeof from);
    int length = address_length > 0 ? address_length : (int)sizeof from;
    int n = sys.recvfrom(transport_socket, (char *)aside, DATAGRAM_SIZE, 0, &from.generic, &length);
    int error = n == SOCKET_ERROR ? WSAGetLastError() : 0;
    if (n == SOCKET_ERROR && error != WSAEMSGSIZE)
        return error == WSAEWOULDBLOCK ? (int)RECEIVED_NOTHING : -1;
    uint8_t key[SENDER_ADDRESS_MAX];
    size_t key_length = sender_key(from, key);
    if (settings.Role == 0 && !sender_filter_accepts(&server_filter, key, key_length))
        return RECEIVED_ASIDE;
    memcpy(datagram_buffer, aside, n == SOCKET_ERROR ? (size_t)DATAGRAM_SIZE : (size_t)n);
    memcpy(&address, &from, sizeof address);
    return n == SOCKET_ERROR ? -1 : n;
}

void transport_accept_sender(void)
{
    uint8_t key[SENDER_ADDRESS_MAX];
    size_t key_length = sender_key(address, key);
    sender_filter_learn(&server_filter, key, key_length);
}

int transport_receive(struct worker *self)
{
    if (transport_socket == INVALID_SOCKET) {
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
        if (!settings.NonBlockingMode && (worker_pending(self) || foreign == FOREIGN_DRAIN_MAX))
            return RECEIVE_CUT_SHORT;
        if (readable != WSA_INVALID_EVENT)
            WSAResetEvent(readable);
        int n = receive_once();
        if (n >= 0)
            return n;
        if (n == -1 || settings.NonBlockingMode)
            return -1;
        if (n == RECEIVED_ASIDE) {
            foreign++;
            continue; // someone else's: wait on for the server's next one
        }
        // Blocking mode and nothing yet: wait for a datagram or a hold/end.
        if (readable != WSA_INVALID_EVENT) {
            HANDLE objects[2] = {readable, self ? self->wake : NULL};
            DWORD r = WaitForMultipleObjects(self ? 2 : 1, objects, FALSE, INFINITE);
            if (r == WAIT_OBJECT_0 + 1)
                return RECEIVE_CUT_SHORT;
            if (r != WAIT_OBJECT_0)
                return -1;
        } else {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(transport_socket, &set);
            timeval wait = {0, 50000};
            select(0, &set, NULL, NULL, &wait);
        }
    }
}

void network_error_report(const char *routine, const char *function, int code)
{
    char text[256];
    snprintf(text, sizeof text,
             "Network error %d on %s() in routine %s().\nSkyweave has not been started. Please "
             "check the error and restart Flight Simulator, or try to adjust some parameter in "
             "the config dialog.",
             code, function, routine);
    if (read_settings_file_int("Settings", "ShowErrors", 0) == 0)
        module_message_box(text, MB_OK | MB_ICONEXCLAMATION);
    ready_flag = 0;
    close_transport();
}

void not_started_report(void)
{
    module_message_box("Error: Skyweave has not been started properly.", MB_OK | MB_ICONERROR);
    if (read_settings_file_int("Settings", "ShowErrors", 0) == 1)
        module_message_box("To know more about network errors, please disable the 'Don't show "
                           "IPX errors' option into config dialog.",
                           MB_OK | MB_ICONINFORMATION);
}
