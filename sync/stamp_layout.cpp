// The sample stamp's layout in bytes 751-797: writing, reading, the check
// (see stamp_layout.h).
#include "sync/stamp_layout.h"

#include <string.h>

static const uint8_t marker[4] = {'S', 'W', 'T', 'S'};

// CRC-32 (the reflected 0xEDB88320 polynomial), bit by bit: 84 bytes a datagram.
static uint32_t crc_add(uint32_t crc, const uint8_t *p, unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

static uint32_t stamp_check(const uint8_t *datagram)
{
    uint32_t crc = crc_add(0xFFFFFFFFu, datagram, 37);
    crc = crc_add(crc, datagram + STAMP_FIRST, STAMP_CHECK - STAMP_FIRST);
    return ~crc;
}

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void stamp_write(uint8_t *datagram, uint32_t sequence, uint64_t copied_us)
{
    memcpy(datagram + STAMP_MARKER, marker, sizeof marker);
    datagram[STAMP_LAYOUT] = STAMP_LAYOUT_1;
    put32(datagram + STAMP_SEQUENCE, sequence);
    put32(datagram + STAMP_TIME, (uint32_t)copied_us);
    put32(datagram + STAMP_TIME + 4, (uint32_t)(copied_us >> 32));
    memset(datagram + STAMP_ZERO, 0, STAMP_CHECK - STAMP_ZERO);
    put32(datagram + STAMP_CHECK, stamp_check(datagram));
}

void stamp_check_write(uint8_t *datagram)
{
    put32(datagram + STAMP_CHECK, stamp_check(datagram));
}

bool stamp_check_holds(const uint8_t *datagram)
{
    return get32(datagram + STAMP_CHECK) == stamp_check(datagram);
}

// The keyed layout (sync/rig_key_rules.h): its bytes from 768 on are the
// seal's and the age's, not this reader's.
enum { STAMP_LAYOUT_KEYED_READ = 3 };

bool stamp_read(const uint8_t *datagram, struct sample_stamp *out)
{
    uint8_t layout = datagram[STAMP_LAYOUT];
    if (memcmp(datagram + STAMP_MARKER, marker, sizeof marker) != 0 ||
        (layout != STAMP_LAYOUT_1 && layout != STAMP_LAYOUT_KEYED_READ))
        return false;
    for (int i = STAMP_ZERO; layout == STAMP_LAYOUT_1 && i < STAMP_CHECK; i++)
        if (datagram[i])
            return false;
    if (get32(datagram + STAMP_CHECK) != stamp_check(datagram))
        return false;
    out->sequence = get32(datagram + STAMP_SEQUENCE);
    out->copied_us = (uint64_t)get32(datagram + STAMP_TIME) |
                     (uint64_t)get32(datagram + STAMP_TIME + 4) << 32;
    return true;
}
