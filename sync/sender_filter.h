/*
 * The record of the one sender a client takes datagrams from (its rules:
 * sync/sender_rules.h). A plain record: the transport's state holds the
 * client's one (sync/transport_state.h). Addresses are bytes: an IPv4 address (4),
 * or an IPX network and node number (10).
 */
#ifndef SKYWEAVE_SYNC_SENDER_FILTER_H
#define SKYWEAVE_SYNC_SENDER_FILTER_H

#include <stdint.h>

enum { SENDER_ADDRESS_MAX = 10 };

struct sender_filter {
    bool known;       /* a server address is set or has been learned */
    bool configured;  /* it came from ServerAddress: never replaced */
    uint8_t length;
    uint8_t address[SENDER_ADDRESS_MAX];
};

#endif
