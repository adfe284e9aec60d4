/*
 * The sample stamp's layout, and how it is written, read and checked (when
 * a server stamps, and with what, is sync/server_stamping.h). With Smoothing
 * on, a server writes into bytes 751-797 of every datagram it sends the time
 * at which it copied the position block, so that its clients can tell when
 * the block was true without the jitter of their own receives. No piece of
 * any packet type reaches those bytes (the last one, the visibility area of
 * type 9, ends at byte 750), and a client without Smoothing never reads them.
 *
 * Layout, little-endian:
 *   751-754  marker "SWTS"
 *   755      layout, 1
 *   756-759  sequence number, one more for every stamped datagram sent
 *   760-767  copy time: microseconds on the server's own clock
 *   768-793  zero
 *   794-797  check: CRC-32 over bytes 0-36 (type and position block) and
 *            751-793
 * A server with a rig key writes the keyed layout, 3, instead
 * (sync/rig_key_rules.h): bytes 751-767 as above, 768-769 as the layout
 * before it left them, and its seal in 770-793. A reader takes it for its
 * stamp and does not look at 768-793 there (the check still covers them).
 *
 * Bytes that nothing has written are zero and fail the marker. Because the
 * check covers the type and the block, a stamp left over in a buffer from an
 * earlier datagram fails as soon as the type or the block differs, and one
 * that still passes (the same block and type ten datagrams later) repeats an
 * old sequence number and copy time, which the presenter drops as old news.
 */
#ifndef SKYWEAVE_SYNC_STAMP_LAYOUT_H
#define SKYWEAVE_SYNC_STAMP_LAYOUT_H

#include <stdint.h>

enum {
    STAMP_FIRST = 751,
    STAMP_SIZE = 47,   /* bytes 751-797 */
    STAMP_MARKER = 751,
    STAMP_LAYOUT = 755,
    STAMP_SEQUENCE = 756,
    STAMP_TIME = 760,
    STAMP_ZERO = 768,
    STAMP_CHECK = 794,
    STAMP_LAYOUT_1 = 1
};

struct sample_stamp {
    uint32_t sequence;
    uint64_t copied_us; /* the server's clock */
};

/* Writes the stamp into an 800-byte datagram whose bytes 0-36 are final. */
void stamp_write(uint8_t *datagram, uint32_t sequence, uint64_t copied_us);

/* Whether the datagram carries a stamp that matches its bytes 0-36; if so,
   *out gets it. Layout 1, or the keyed layout 3. */
bool stamp_read(const uint8_t *datagram, struct sample_stamp *out);

/* The check over the datagram's bytes as they are now: written into
   794-797, or compared with them. */
void stamp_check_write(uint8_t *datagram);
bool stamp_check_holds(const uint8_t *datagram);

#endif
