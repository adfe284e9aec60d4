/*
 * The rig's status report: the small datagram a client with RigStatus 1
 * sends its server once a second, to the report port (the port after the
 * one SocketID gives), so that the pilot at the server sees every client's
 * state (sync/status_table.h). Its length, 120 bytes, is one that no sync
 * datagram has (those are 800), and it begins with a marker and a layout,
 * so nothing else is ever read as a report, nor a report as a sync
 * datagram.
 *
 * Layout, little-endian:
 *   0-3     marker "SWRS"
 *   4       layout, 1
 *   5-7     Skyweave's version: major, minor, patch (shared/version.h)
 *   8       state: bit 0 started, bit 1 paused by its menu, bit 2 held in
 *           pause (UsePause), bit 3 held in slew (UseSlew), bit 4 smoothing
 *   9-11    zero
 *   12-15   the client's process id: several copies on one PC share an
 *           address, and are told apart by it
 *   16-19   report number, one more for every report sent since start-up
 *   20-39   datagrams since start-up: received, applied, refused from other
 *           senders, too short, too long (five words)
 *   40-43   age of the last datagram applied, ms; 0xFFFFFFFF: none yet
 *   44-47   smoothing: presentations a second, in hundredths; 0 when not
 *   48-51   smoothing: the prediction's error against the last block, mm;
 *           0xFFFFFFFF: none
 *   52-55   the last network error (a Winsock code; 0: none)
 *   56-87   the computer's name, at most 31 characters, zero padded
 *   88-119  the trailer: room for an authentication (a keyed check over
 *           bytes 0-87 and what else it needs). All zero in a report
 *           without one; a report's fields never move to make room for it.
 */
#ifndef SKYWEAVE_SYNC_STATUS_REPORT_H
#define SKYWEAVE_SYNC_STATUS_REPORT_H

#include <stddef.h>
#include <stdint.h>

enum {
    STATUS_REPORT_SIZE = 120,
    STATUS_REPORT_BODY = 88,     /* bytes 0-87: the fields */
    STATUS_REPORT_TRAILER = 88,  /* bytes 88-119: the authentication's room */
    STATUS_REPORT_TRAILER_SIZE = 32,
    STATUS_REPORT_LAYOUT_1 = 1,
    STATUS_NAME_SIZE = 32        /* with its terminating zero */
};

enum status_state_bits {
    STATUS_STARTED = 1,
    STATUS_PAUSED = 2,
    STATUS_HOLD_PAUSE = 4,
    STATUS_HOLD_SLEW = 8,
    STATUS_SMOOTHING = 16
};

enum { STATUS_NONE = 0xFFFFFFFFu };

enum status_count {
    STATUS_RECEIVED,
    STATUS_APPLIED,
    STATUS_REFUSED,
    STATUS_TOO_SHORT,
    STATUS_TOO_LONG,
    STATUS_COUNTS
};

struct status_report {
    uint8_t version[3];            /* major, minor, patch */
    uint8_t state;                 /* enum status_state_bits */
    uint32_t instance;             /* the process id */
    uint32_t number;
    uint32_t counts[STATUS_COUNTS];
    uint32_t last_applied_age_ms;  /* STATUS_NONE: none */
    uint32_t smoothing_rate_centi; /* 0: not smoothing */
    uint32_t smoothing_error_mm;   /* STATUS_NONE: none */
    int32_t last_error;
    char name[STATUS_NAME_SIZE];   /* always terminated, printable ASCII only */
};

/* The 120 bytes of a report; the trailer zero. A name longer than 31
   characters is cut, and every character outside printable ASCII becomes
   '?'. */
void status_report_build(const struct status_report *r, uint8_t out[STATUS_REPORT_SIZE]);

/* Whether the datagram is a report of this layout: exactly 120 bytes, the
   marker, layout 1, the zero bytes zero and a name of printable characters
   ended by zeros. If so, *out gets it. The trailer is not looked at here. */
bool status_report_parse(const uint8_t *data, size_t length, struct status_report *out);

#endif
