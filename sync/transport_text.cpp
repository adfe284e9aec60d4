// The log's line for an opened transport (see transport_text.h).
#include "sync/transport_text.h"

#include "config/log_rules.h"

namespace {

// Builds one line of text from a transport_view by appending fragments to the caller's buffer. IPX
// is handled first and ends there; a UDP server goes on to its source and destination, a UDP
// client to its port, group and sender filter. Settings that were given but have no effect are
// named at the end, so that a user sees why they changed nothing.
void ipx_text(const struct transport_view *v, char *out, size_t size)
{
    log_append(out, size, "opened: IPX, socket number 0x%04x, ", socket_id_port(v->socket_id));
    if (v->role != 0)
        log_append(out, size, "sending to every PC of the local IPX network");
    else
        log_append(out, size, "listening for the server's datagrams");
    if (v->local_address_given || v->client_addresses_given)
        log_append(out, size,
                   "; LocalAddress, multicast and ClientAddresses are not used with IPX");
}

} // namespace

void transport_opened_text(const struct transport_view *v, char *out, size_t size)
{
    // The fragments are appended to what out holds, so it has to start as an empty string; size
    // must be at least 1.
    out[0] = 0;
    if (v->ipx) {
        ipx_text(v, out, size);
        return;
    }
    char card[16], a[16];
    format_ipv4(v->card, card);
    unsigned port = socket_id_port(v->socket_id);
    if (v->role != 0) {
        log_append(out, size, "opened: UDP, sending from ");
        if (v->card_set)
            log_append(out, size, "%s (LocalAddress)", card);
        else
            log_append(out, size, "any card");
        // 0 means the port is not known, and the phrase is left out.
        if (v->local_port)
            log_append(out, size, " port %u", (unsigned)v->local_port);
        format_ipv4(v->destination_address, a);
        switch (v->destination) {
        case TO_BROADCAST:
            log_append(out, size, " to the broadcast address %s port %u", a, port);
            break;
        case TO_GROUP:
            log_append(out, size,
                       " to the multicast group %s port %u (MulticastTTL %u, loopback on)", a,
                       port, (unsigned)v->ttl);
            break;
        case TO_LIST:
            // A null list reads as 0 clients, and the loop below then adds nothing.
            log_append(out, size, " to each of %u clients in turn, port %u:",
                       v->list ? v->list->count : 0, port);
            for (unsigned i = 0; v->list && i < v->list->count; i++) {
                format_ipv4(v->list->address[i], a);
                log_append(out, size, "%s %s", i ? "," : "", a);
            }
            log_append(out, size, " (ClientAddresses; BroadcastAddress is not used)");
            break;
        }
        return;
    }
    log_append(out, size, "opened: UDP, listening on port %u ", port);
    // A group member is bound to every card even when LocalAddress is given; the card then only
    // chooses where the group is joined, and is named with the group below.
    if (v->card_set && !v->joined)
        log_append(out, size, "of %s (LocalAddress)", card);
    else
        log_append(out, size, "of every card");
    if (v->joined) {
        format_ipv4(v->group, a);
        log_append(out, size, ", member of the multicast group %s ", a);
        if (v->card_set)
            log_append(out, size, "on %s (LocalAddress)", card);
        else
            log_append(out, size, "on the card the system chooses");
    }
    // Null and "" both mean that no server was named.
    if (v->server_address && v->server_address[0])
        log_append(out, size, "; it takes datagrams only from ServerAddress %s", v->server_address);
    else
        log_append(out, size,
                   "; it takes datagrams from the PC whose start datagram starts it, and from no "
                   "one else after that");
    if (v->client_addresses_given)
        log_append(out, size, "; ClientAddresses is a server's and is not used here");
}
