/*
 * The state of the module's one datagram socket (sync/transport.h): the
 * socket, a server's destinations, a client's last sender and its server
 * filter. Win32 only.
 */
#ifndef SKYWEAVE_SYNC_TRANSPORT_STATE_H
#define SKYWEAVE_SYNC_TRANSPORT_STATE_H

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wsipx.h>

#include "module/base/datagram.h"
#include "module/base/settings_record.h"
#include "module/base/worker_pace.h"
#include "sync/sender_filter.h"

union address_record {
    struct sockaddr generic;
    struct sockaddr_in in;
    SOCKADDR_IPX ipx;
};

struct transport_state {
    SOCKET socket;                    /* INVALID_SOCKET while closed */
    bool started_up;                  /* Winsock is started */
    union address_record destination; /* server: where every datagram goes (without a list) */
    union address_record last_sender; /* client: the sender of the datagram last taken (sync) */
    int address_length;               /* of either record, for the protocol */
    WSAEVENT readable;                /* blocking client: the socket's FD_READ */
    struct sender_filter server_filter; /* client: whose datagrams are taken (sync learns it) */
    uint8_t aside[DATAGRAM_SIZE];     /* client: where a datagram is received first (sync) */
    /* server with ClientAddresses: every datagram goes to each, in order,
       instead of to the destination */
    unsigned client_count;
    struct sockaddr_in clients[CLIENT_ADDRESSES_MAX];
    /* client: the multicast group joined (left again at close) */
    bool joined;
    struct ip_mreq membership;
    /* blocking client: its work since it last truly waited (sync) */
    struct busy_run busy;
};

/* The one transport. Owner UI, which opens and closes it while no sync
   thread exists. The sync thread sends (server) and receives (client), and
   UI sends while it holds the sync thread. Closed at load. */
extern struct transport_state transport;

#endif
