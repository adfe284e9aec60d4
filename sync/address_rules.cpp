// Port bytes from SocketID, the strict dotted IPv4 reader, the client list
// and the kinds of address (see address_rules.h).
#include "sync/address_rules.h"

#include <stdio.h>
#include <string.h>

// Converts IPv4 addresses between text and bytes, splits a port number into bytes, and sorts
// addresses by their first byte or against a list of cards. parse_address_list cuts its text at
// commas and hands each trimmed entry to parse_dotted_ipv4, which writes straight into the list
// being built. That list reaches the caller only once the last entry has passed.
void socket_id_field(uint16_t socket_id, uint8_t field[2])
{
    // Shifts fix the order whatever the machine's own: 8000 is 0x1F40, so the field holds 0x40,
    // then 0x1F.
    field[0] = (uint8_t)(socket_id & 0xFF);
    field[1] = (uint8_t)(socket_id >> 8);
}

bool parse_dotted_ipv4(const char *text, uint8_t out[4])
{
    if (!text)
        return false;
    const char *p = text;
    for (int part = 0; part < 4; part++) {
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            // Stopping at a fourth digit keeps value at 999 or less, so it cannot overflow;
            // leading zeros within three digits pass, 010 being decimal 10.
            if (++digits > 3)
                return false;
            value = value * 10 + (unsigned)(*p - '0');
            p++;
        }
        if (digits == 0 || value > 255)
            return false;
        // Parts are stored as they are read, so a false return can leave out partly overwritten.
        out[part] = (uint8_t)value;
        if (part < 3) {
            if (*p != '.')
                return false;
            p++;
        }
    }
    return *p == 0;
}

void format_ipv4(const uint8_t address[4], char out[16])
{
    snprintf(out, 16, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
}

bool is_multicast_ipv4(const uint8_t address[4])
{
    return address[0] >= 224 && address[0] <= 239;
}

bool is_unusable_destination_ipv4(const uint8_t address[4])
{
    bool zero = address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0;
    bool limited = address[0] == 255 && address[1] == 255 && address[2] == 255 && address[3] == 255;
    return zero || (address[0] >= 240 && !limited);
}

bool is_loopback_ipv4(const uint8_t address[4])
{
    return address[0] == 127;
}

bool is_own_ipv4(const uint8_t address[4], const uint8_t (*cards)[4], unsigned count)
{
    if (is_loopback_ipv4(address))
        return true;
    for (unsigned i = 0; i < count; i++)
        if (memcmp(cards[i], address, 4) == 0)
            return true;
    return false;
}

bool is_limited_broadcast_ipv4(const uint8_t address[4])
{
    return address[0] == 255 && address[1] == 255 && address[2] == 255 && address[3] == 255;
}

bool card_broadcast_ipv4(const uint8_t address[4], const uint8_t mask[4], uint8_t out[4])
{
    unsigned host_bits = 0;
    for (int i = 0; i < 4; i++)
        for (unsigned b = (uint8_t)~mask[i]; b; b >>= 1)
            host_bits += b & 1;
    if (host_bits < 2)
        return false;
    for (int i = 0; i < 4; i++)
        out[i] = (uint8_t)(address[i] | (uint8_t)~mask[i]);
    return true;
}

enum broadcast_choice server_broadcast(const uint8_t set[4], const uint8_t *card,
                                       const uint8_t *card_mask, uint8_t out[4])
{
    memcpy(out, set, 4);
    if (!card || !is_limited_broadcast_ipv4(set))
        return BROADCAST_AS_SET;
    if (!card_mask)
        return BROADCAST_CARD_UNLISTED;
    return card_broadcast_ipv4(card, card_mask, out) ? BROADCAST_CARD : BROADCAST_CARD_HAS_NONE;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

struct address_list_result parse_address_list(const char *text, size_t field_size,
                                              struct address_list *out)
{
    struct address_list_result r = {ADDRESS_LIST_OK, 0, 0, 0};
    out->count = 0;
    size_t length = strlen(text);
    // With a 16-byte field, 14 characters pass and 15 are refused.
    if (field_size > 0 && length + 1 >= field_size) {
        r.verdict = ADDRESS_LIST_TOO_LONG;
        return r;
    }
    struct address_list list;
    list.count = 0;
    size_t at = 0;
    for (unsigned entry = 1;; entry++) {
        size_t end = at;
        while (end < length && text[end] != ',')
            end++;
        size_t a = at, b = end;
        while (a < b && is_blank(text[a]))
            a++;
        while (b > a && is_blank(text[b - 1]))
            b--;
        // Tested before parsing because the parser writes into slot list.count; an entry too many
        // gives TOO_MANY even if it is malformed.
        if (list.count == CLIENT_ADDRESSES_MAX) {
            r.verdict = ADDRESS_LIST_TOO_MANY;
            return r;
        }
        char one[16];
        bool fits = b - a < sizeof one;
        if (fits) {
            memcpy(one, text + a, b - a);
            one[b - a] = 0;
        }
        if (!fits || !parse_dotted_ipv4(one, list.address[list.count])) {
            r.verdict = ADDRESS_LIST_MALFORMED;
            r.entry = entry;
            r.entry_start = (unsigned)a;
            r.entry_length = (unsigned)(b - a);
            return r;
        }
        list.count++;
        if (end == length)
            break;
        // After a trailing comma this equals length, so one more, empty entry is read and refused.
        at = end + 1;
    }
    *out = list;
    return r;
}
