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
 *   4       layout, 1 (2: keyed, below)
 *   5-7     Skyweave's version: major, minor, patch (shared/version.h)
 *   8       state: bit 0 started, bit 1 paused by its menu, bit 2 held in
 *           pause (UsePause), bit 3 held in slew (UseSlew), bit 4 smoothing
 *   9-11    zero (in layout 2, 9 only)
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
 *   88-119  the trailer: all zero in layout 1, the report of a client
 *           without the rig key (RigKey). A report's fields never move to
 *           make room for it.
 *
 * Layout 2 is the report of a client with the rig key: the fields above as
 * they are, and then
 *   10-11   refused as too far from its clock (see below)
 *   88-103  the MAC: HMAC-SHA256 under the rig key, cut to its first 16
 *           bytes, over all 120 bytes with these 16 taken as zero
 *   104-107 the run: the random number the client drew at its start-up
 *   108-111 the report's UTC time, seconds since 1970
 *   112-119 the datagrams the client refused under its key, by reason:
 *           without the key, failing the key, replayed, of an older run
 *           (16 bits each), and at 10-11 too far from its clock; each count
 *           stops at 65535
 * The report number (16-19) is its sequence number. The check and the
 * replay rule are sync/status_check.h. A server without the key shows a
 * layout 2 report as it shows layout 1 (it cannot check it); a reader of
 * layout 1 only (an older Skyweave) takes it for no report.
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
    STATUS_REPORT_LAYOUT_KEYED = 2,
    STATUS_REPORT_MAC = 88,
    STATUS_REPORT_MAC_SIZE = 16,
    STATUS_REPORT_RUN = 104,
    STATUS_REPORT_UTC = 108,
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

/* A keyed client's refusals, in the order of sync/rig_key_rules.h's
   verdicts from KEY_UNKEYED on. */
enum status_key_reason {
    STATUS_KEY_UNKEYED,
    STATUS_KEY_FORGED,
    STATUS_KEY_REPLAYED,
    STATUS_KEY_OLDER_RUN,
    STATUS_KEY_CLOCK,
    STATUS_KEY_REASONS,
    STATUS_KEY_COUNT_MAX = 0xFFFF
};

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
    /* layout 2 (keyed) only; all zero in layout 1 */
    uint8_t layout;                /* STATUS_REPORT_LAYOUT_1 or _KEYED */
    uint32_t run;
    uint32_t utc;
    uint32_t key_refused[STATUS_KEY_REASONS]; /* each sent as at most 65535 */
};

/* The 120 bytes of a report. A name longer than 31 characters is cut, and
   every character outside printable ASCII becomes '?'. Layout 1 unless
   r->layout is 2: then the run, the time and the refusals too, and the MAC
   zero (sync/status_check.h seals it). */
void status_report_build(const struct status_report *r, uint8_t out[STATUS_REPORT_SIZE]);

/* Whether the datagram is a report: exactly 120 bytes, the marker, layout 1
   or 2, the zero bytes zero and a name of printable characters ended by
   zeros. If so, *out gets it. Layout 1's trailer is not looked at, nor the
   MAC of layout 2. */
bool status_report_parse(const uint8_t *data, size_t length, struct status_report *out);

#endif
