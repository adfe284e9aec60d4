/*
 * Which sender a client takes datagrams from. A client follows one server:
 * the address of the ServerAddress setting when it is set, otherwise the
 * sender whose start datagram started it (with Autostart, the sender of the
 * first full datagram). A datagram from anyone else counts as nothing
 * received and never reaches the datagram buffer, so nobody else on the
 * network can make a client write into its simulator or shut its PC down.
 * Addresses are compared as bytes: an IPv4 address (4), or an IPX network
 * and node number (10); the port / socket number is not part of it, since a
 * server picks a new one whenever its transport is opened again.
 */
#ifndef SKYWEAVE_SYNC_SENDER_RULES_H
#define SKYWEAVE_SYNC_SENDER_RULES_H

#include <stddef.h>
#include <stdint.h>

#include "sync/sender_filter.h"
#include "sync/engine_rules.h"

/* No server known yet; or the configured one (length 1 to SENDER_ADDRESS_MAX). */
void sender_filter_reset(struct sender_filter *f, const uint8_t *configured, size_t length);

/* Whether a datagram from this address may be taken. Anything goes while no
   server is known. */
bool sender_filter_accepts(const struct sender_filter *f, const uint8_t *address, size_t length);

/* Makes this address the server, unless one is known already. */
void sender_filter_learn(struct sender_filter *f, const uint8_t *address, size_t length);

/* Whether the client's handling of a receive makes its sender the server:
   the start branch taken on a datagram that just arrived, or, while started,
   a full datagram (the first one after Autostart, or after the transport was
   opened again). */
bool sender_learns_from(uint32_t started, int received, enum client_action action);

#endif
