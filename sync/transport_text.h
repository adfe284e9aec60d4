/*
 * What the log says the transport opened, in words a user can act on: the
 * protocol, the card and port it is bound to, and where a server sends (the
 * broadcast address, a multicast group or its list of clients) or what a
 * client listens on and whom it takes datagrams from. Built from a plain
 * view of the open transport, without windows.h.
 */
#ifndef SKYWEAVE_SYNC_TRANSPORT_TEXT_H
#define SKYWEAVE_SYNC_TRANSPORT_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "sync/address_rules.h"

enum transport_destination { TO_BROADCAST, TO_GROUP, TO_LIST };

struct transport_view {
    int32_t role;          /* 0 client, else server */
    bool ipx;              /* Protocol 1 */
    uint16_t socket_id;    /* SocketID */
    uint16_t local_port;   /* server: the port the system chose (0: not known) */
    bool card_set;         /* LocalAddress was given (UDP) */
    uint8_t card[4];
    /* server */
    enum transport_destination destination;
    uint8_t destination_address[4]; /* TO_BROADCAST, TO_GROUP */
    const struct address_list *list; /* TO_LIST */
    uint32_t ttl;
    /* client */
    bool joined;
    uint8_t group[4];
    const char *server_address; /* ServerAddress, "" for none */
    /* keys given that this role or protocol does not use */
    bool local_address_given, client_addresses_given;
};

void transport_opened_text(const struct transport_view *v, char *out, size_t size);

#endif
