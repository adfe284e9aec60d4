/*
 * The parts of the datagram service's addresses that need no socket: the
 * sync port's two bytes taken from SocketID as the socket number field takes
 * them (low byte first, no byte-order conversion), and the strict reading of
 * a dotted IPv4 address from the settings.
 */
#ifndef SKYWEAVE_SYNC_ADDRESS_RULES_H
#define SKYWEAVE_SYNC_ADDRESS_RULES_H

#include <stdint.h>

/* The two bytes of the port / socket number field, in memory order. */
void socket_id_field(uint16_t socket_id, uint8_t field[2]);

/* The port number as the network reads that field: SocketID with its bytes
   swapped (5000 -> 34835). */
uint16_t socket_id_port(uint16_t socket_id);

/* Reads "a.b.c.d" (four decimal parts 0-255 of one to three digits, nothing
   else, no spaces) into its four bytes in network order. False for anything
   else, which also keeps "255.255.255.255" apart from an error. */
bool parse_dotted_ipv4(const char *text, uint8_t out[4]);

#endif
