// The client's choice of the one sender it takes datagrams from (see
// sender_rules.h).
#include "sync/sender_rules.h"

#include <string.h>

#include "module/base/datagram.h"

// Keeps a client to one sender: a reset leaves the filter open or fixed to a configured address,
// and learning fills it only while open, so the first address stored stays until the next reset.
void sender_filter_reset(struct sender_filter *f, const uint8_t *configured, size_t length)
{
    memset(f, 0, sizeof *f);
    if (configured && length > 0 && length <= SENDER_ADDRESS_MAX) {
        memcpy(f->address, configured, length);
        f->length = (uint8_t)length;
        f->known = true;
        f->configured = true;
    }
}

bool sender_filter_accepts(const struct sender_filter *f, const uint8_t *address, size_t length)
{
    if (!f->known)
        return true;
    // Length goes first, so memcmp stays within the stored bytes and a 4-byte address can't match
    // the start of a 10-byte one.
    return length == f->length && memcmp(address, f->address, length) == 0;
}

void sender_filter_learn(struct sender_filter *f, const uint8_t *address, size_t length)
{
    if (f->known || length == 0 || length > SENDER_ADDRESS_MAX)
        return;
    memcpy(f->address, address, length);
    f->length = (uint8_t)length;
    f->known = true;
}

bool sender_learns_from(uint32_t started, int received, enum client_action action)
{
    if (received <= 0)
        return false; // nothing arrived now: byte 0 may be an earlier datagram's
    if (action == CLIENT_FOLLOWME_START)
        return true;
    // Before the start, a full datagram without the start action teaches nothing.
    return started != 0 && received == DATAGRAM_SIZE;
}
