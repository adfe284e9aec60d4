// The log's line for an opened transport (see transport_text.h).
#include "sync/transport_text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

void add(char *out, size_t size, const char *format, ...)
{
    size_t used = strlen(out);
    if (used + 1 >= size)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(out + used, size - used, format, args);
    va_end(args);
}

unsigned port_of(uint16_t socket_id)
{
    return ((socket_id & 0xFF) << 8) | (socket_id >> 8);
}

void ipx_text(const struct transport_view *v, char *out, size_t size)
{
    add(out, size, "opened: IPX, socket number 0x%04x, ", port_of(v->socket_id));
    if (v->role != 0)
        add(out, size, "sending to every PC of the local IPX network");
    else
        add(out, size, "listening for the server's datagrams");
    if (v->local_address_given || v->client_addresses_given || v->joined)
        add(out, size, "; LocalAddress, multicast and ClientAddresses are not used with IPX");
}

} // namespace

void transport_opened_text(const struct transport_view *v, char *out, size_t size)
{
    out[0] = 0;
    if (v->ipx) {
        ipx_text(v, out, size);
        return;
    }
    char card[16], a[16];
    format_ipv4(v->card, card);
    unsigned port = port_of(v->socket_id);
    if (v->role != 0) {
        add(out, size, "opened: UDP, sending from ");
        if (v->card_set)
            add(out, size, "%s (LocalAddress)", card);
        else
            add(out, size, "any card");
        if (v->local_port)
            add(out, size, " port %u", (unsigned)v->local_port);
        format_ipv4(v->destination_address, a);
        switch (v->destination) {
        case TO_BROADCAST:
            add(out, size, " to the broadcast address %s port %u", a, port);
            break;
        case TO_GROUP:
            add(out, size, " to the multicast group %s port %u (MulticastTTL %u, loopback on)", a,
                port, (unsigned)v->ttl);
            break;
        case TO_LIST:
            add(out, size, " to each of %u clients in turn, port %u:",
                v->list ? v->list->count : 0, port);
            for (unsigned i = 0; v->list && i < v->list->count; i++) {
                format_ipv4(v->list->address[i], a);
                add(out, size, "%s %s", i ? "," : "", a);
            }
            add(out, size, " (ClientAddresses; BroadcastAddress is not used)");
            break;
        }
        return;
    }
    add(out, size, "opened: UDP, listening on port %u ", port);
    if (v->card_set && !v->joined)
        add(out, size, "of %s (LocalAddress)", card);
    else
        add(out, size, "of every card");
    if (v->joined) {
        format_ipv4(v->group, a);
        add(out, size, ", member of the multicast group %s ", a);
        if (v->card_set)
            add(out, size, "on %s (LocalAddress)", card);
        else
            add(out, size, "on the card the system chooses");
    }
    if (v->server_address && v->server_address[0])
        add(out, size, "; it takes datagrams only from ServerAddress %s", v->server_address);
    else
        add(out, size, "; it takes datagrams from the PC whose start datagram starts it, and "
                       "from no one else after that");
    if (v->client_addresses_given)
        add(out, size, "; ClientAddresses is a server's and is not used here");
}
