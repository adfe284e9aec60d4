/*
 * The parts of the datagram service's addresses that need no socket: the
 * sync port's two bytes taken from SocketID as the socket number field takes
 * them (low byte first, no byte-order conversion), the strict reading of a
 * dotted IPv4 address from the settings, the server's list of clients
 * (ClientAddresses), which addresses are multicast groups, and whether an
 * address is one of this PC's (LocalAddress).
 */
#ifndef SKYWEAVE_SYNC_ADDRESS_RULES_H
#define SKYWEAVE_SYNC_ADDRESS_RULES_H

#include <stddef.h>
#include <stdint.h>

#include "module/base/settings_record.h"

/* The two bytes of the port / socket number field, in memory order. */
void socket_id_field(uint16_t socket_id, uint8_t field[2]);

/* Reads "a.b.c.d" (four decimal parts 0-255 of one to three digits, nothing
   else, no spaces) into its four bytes in network order. False for anything
   else, which also keeps "255.255.255.255" apart from an error. */
bool parse_dotted_ipv4(const char *text, uint8_t out[4]);

/* "a.b.c.d" of four bytes in network order (at least 16 bytes of room). */
void format_ipv4(const uint8_t address[4], char out[16]);

/* 224.0.0.0/4: a multicast group. */
bool is_multicast_ipv4(const uint8_t address[4]);

/* Where a server cannot send: 0.0.0.0 (no host at all; some stacks deliver
   it to this PC, Windows refuses it) and the reserved range 240.0.0.0 to
   255.255.255.254. The limited broadcast 255.255.255.255 is not among them. */
bool is_unusable_destination_ipv4(const uint8_t address[4]);

/* 127.0.0.0/8: every such address is this PC's own. */
bool is_loopback_ipv4(const uint8_t address[4]);

/* Whether the address is one of this PC's: a loopback address, or one of the
   `count` addresses of its network cards (four bytes each, network order). */
bool is_own_ipv4(const uint8_t address[4], const uint8_t (*cards)[4], unsigned count);

/* 255.255.255.255: the limited broadcast, which stays on the network of the
   card the route table picks. */
bool is_limited_broadcast_ipv4(const uint8_t address[4]);

/* A card's own directed broadcast: its address with every host bit set
   (address | ~mask). False for a card without one, whose mask leaves fewer
   than two host bits (/31, /32: a VPN or dial-up adapter). */
bool card_broadcast_ipv4(const uint8_t address[4], const uint8_t mask[4], uint8_t out[4]);

/* Where a server without a client list sends, given BroadcastAddress (read
   already) and LocalAddress's card. A datagram to the limited broadcast
   leaves by the route table, whatever card the socket is bound to (Windows
   XP's weak host model), so with a card given it goes to the card's own
   directed broadcast instead. */
enum broadcast_choice {
    BROADCAST_AS_SET,         /* BroadcastAddress as it is */
    BROADCAST_CARD,           /* the card's directed broadcast */
    BROADCAST_CARD_HAS_NONE,  /* the limited broadcast: the card has no directed one */
    BROADCAST_CARD_UNLISTED   /* the limited broadcast: the card's mask is unknown (a
                                 loopback address no card holds) */
};
enum broadcast_choice server_broadcast(const uint8_t set[4], const uint8_t *card,
                                       const uint8_t *card_mask, uint8_t out[4]);

struct address_list {
    unsigned count;
    uint8_t address[CLIENT_ADDRESSES_MAX][4];
};

enum address_list_verdict {
    ADDRESS_LIST_OK,
    ADDRESS_LIST_MALFORMED, /* an entry is not a dotted IPv4 address (an empty one neither) */
    ADDRESS_LIST_TOO_MANY,  /* more than CLIENT_ADDRESSES_MAX entries */
    ADDRESS_LIST_TOO_LONG   /* the text fills the field it was read into: it may have been cut */
};

struct address_list_result {
    enum address_list_verdict verdict;
    unsigned entry;       /* MALFORMED: which entry, counted from 1 */
    unsigned entry_start; /* ... and where it starts in the text, spaces cut */
    unsigned entry_length;
};

/* Reads a list of dotted IPv4 addresses separated by commas, with spaces or
   tabs allowed around each. `field_size` is the size of the field the text
   was read into (0: none); a text of field_size - 1 characters or more is
   refused, since the reader may have cut it. On anything but OK the list is
   refused whole: *out is left with count 0. */
struct address_list_result parse_address_list(const char *text, size_t field_size,
                                              struct address_list *out);

#endif
