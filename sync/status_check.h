/*
 * The rig key over the status reports (sync/status_report.h, layout 2):
 * what a keyed client seals and what a keyed server checks, the same way as
 * the server's own datagrams are sealed and checked (sync/rig_key_rules.h),
 * without the cryptography: the MAC is a function handed in (the rig key's
 * HMAC on the platform). Builds without windows.h.
 *
 * A server with the key takes a report only when it is in the keyed layout,
 * its MAC is the key's, and it is news from that client (its address and
 * process id):
 *   - of the run the client's row has, only with a report number above the
 *     newest taken;
 *   - of another run, only when its UTC time is later than the newest taken
 *     of the row's run: the client was started again;
 *   - and only within 10 minutes of the server's own clock, so that reports
 *     recorded in an earlier flight are refused by a server just started.
 * A report that fails is never a client: its sender's address is counted
 * among the refused (sync/status_table.h), and the row it would have had is
 * left as it was. A server without the key takes both layouts unchecked.
 */
#ifndef SKYWEAVE_SYNC_STATUS_CHECK_H
#define SKYWEAVE_SYNC_STATUS_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "sync/rig_key_rules.h"
#include "sync/status_report.h"
#include "sync/status_table.h"

/* The MAC of a message under the rig key; false when it cannot be made. */
typedef bool (*status_mac_fn)(void *context, const uint8_t *message, size_t length,
                              uint8_t mac[STATUS_REPORT_MAC_SIZE]);

/* A server's key; a null pointer where one is asked for: no key. */
struct status_key {
    status_mac_fn mac;
    void *context;
    uint32_t utc; /* this PC's clock, UTC seconds since 1970 */
};

/* Client: the MAC into a report built in layout 2 (all zero when it cannot
   be made, which no server takes). */
void status_report_seal(uint8_t bytes[STATUS_REPORT_SIZE], status_mac_fn mac, void *context);

/* Client with the key: whether a report of `run` may go at this UTC second,
   after the last one this process sent (sent: whether it sent any; of
   last_run at last_utc). A server takes a report of another run than the
   client's row has only when its time is later than the newest it took, as
   a client started again within the same second could also be a recording
   of its earlier run. So a client started again within the second of its
   last report waits for the next second, rather than have its first report
   refused as "of an older run". */
bool status_report_may_go(bool sent, uint32_t last_run, uint32_t last_utc, uint32_t run,
                          uint32_t utc);

/* Server with the key: the verdict on a report that parsed (bytes: the 120
   it came in), from this address, against the table. */
enum key_verdict status_report_judge(const struct rig_table *t,
                                     const uint8_t bytes[STATUS_REPORT_SIZE],
                                     const struct status_report *r, const uint8_t address[4],
                                     const struct status_key *key);

/* Server: one datagram of `length` bytes on the report port (more than 120:
   one longer than the buffer) from this IPv4 address, at now: into the
   table as a report, as a refused one, or counted as no report. Whether the
   table changed. */
bool status_report_take(struct rig_table *t, const uint8_t *bytes, size_t length,
                        const uint8_t address[4], uint32_t now, const struct status_key *key);

#endif
