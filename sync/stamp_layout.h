/*
 * The sample stamp's layout, and how it is written, read and checked (when
 * a server stamps, and with what, is sync/server_stamping.h). With Smoothing
 * on, a server writes into bytes 751-797 of every datagram it sends the time
 * at which it copied the position block, so that its clients can tell when
 * the block was true without the jitter of their own receives. No piece of
 * any packet type reaches those bytes (the last one, the visibility area of
 * type 9, ends at byte 750), and a client without Smoothing never reads them.
 *
 * Layouts, little-endian, one value of byte 755 each:
 *   751-754  marker "SWTS"
 *   755      layout: 1, or 2
 *   756-759  sequence number, one more for every stamped datagram sent (a
 *            datagram sent to several clients keeps one number)
 *   760-767  microseconds on the server's own clock: layout 1, when the
 *            block was copied; layout 2, when this send began
 *   768-769  layout 2, the block's age (layout 1: zero):
 *              bit 15 clear: bits 0-14 how long before the time in 760-767
 *                the block was true, in 10 us units (its own time, from the
 *                server's looks at the block while it sleeps);
 *              bit 15 set: its own time is not known; bits 0-14 the host's
 *                flight period in 10 us units (0: not known either), and
 *                the block's mean age is half of it
 *   770-793  zero (a later layout may fill them, and keeps 751-769 as
 *            layout 2 has them)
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
 * old sequence number and time, which the presenter drops as old news. The
 * reader takes layout 1, and any later layout as layout 2, without looking
 * at bytes 770-793 there (the check still covers them).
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
    STAMP_ZERO = 768,  /* layout 1: zero from here to the check */
    STAMP_AGE = 768,   /* layout 2: the age word */
    STAMP_REST = 770,  /* layout 2: zero from here to the check */
    STAMP_CHECK = 794,
    STAMP_LAYOUT_1 = 1,
    STAMP_LAYOUT_2 = 2
};

/* The age word's parts. */
enum {
    STAMP_AGE_MEAN = 0x8000, /* the own time is not known: the flight period follows */
    STAMP_AGE_UNIT_US = 10,
    STAMP_AGE_MOST_US = 0x7FFF * STAMP_AGE_UNIT_US
};

struct sample_stamp {
    uint32_t sequence;
    uint64_t copied_us;        /* the server's clock: the copy, or the send */
    uint32_t age_us = 0;           /* layout 2 with age_known: the block's age then */
    uint32_t flight_period_us = 0; /* layout 2 without age_known: the host's, 0 unknown */
    bool age_known = false;
};

/* Writes a layout 1 stamp into an 800-byte datagram whose bytes 0-36 are
   final. */
void stamp_write(uint8_t *datagram, uint32_t sequence, uint64_t copied_us);

/* The age word: a known age, or (own_known false) the flight period, in
   microseconds; beyond what the word holds, the most it holds. */
uint16_t stamp_age_word(bool own_known, int64_t us);

/* The same in layout 2, with the age word. */
void stamp_write_aged(uint8_t *datagram, uint32_t sequence, uint64_t sent_us, uint16_t age_word);

/* How long before its time the stamp's block was true, as well as the
   server knew: its age, else half the flight period, else 0. */
int64_t stamp_block_age_us(const struct sample_stamp *stamp);

/* Whether the datagram carries a stamp that matches its bytes 0-36; if so,
   *out gets it. Layout 1, or the keyed layout 3. */
bool stamp_read(const uint8_t *datagram, struct sample_stamp *out);

/* The check over the datagram's bytes as they are now: written into
   794-797, or compared with them. */
void stamp_check_write(uint8_t *datagram);
bool stamp_check_holds(const uint8_t *datagram);

#endif
