/*
 * The rig key over the status reports on the platform (the rules are
 * sync/status_check.h): a keyed client's report sealed with rig_key_mac, and
 * every datagram on a server's report port checked with it when the server
 * has the key. Both on the sync thread.
 */
#ifndef SKYWEAVE_SYNC_STATUS_KEY_H
#define SKYWEAVE_SYNC_STATUS_KEY_H

#include <stddef.h>
#include <stdint.h>

#include "sync/status_report.h"
#include "sync/status_table.h"

/* Client: the report's bytes; with the key in use, in layout 2 with this
   start-up's run, this PC's UTC time, the refusals counted by reason, and
   sealed. */
void rig_status_build_report(struct status_report *r, uint8_t out[STATUS_REPORT_SIZE]);

/* Client: whether a report may go now (always, without the key): under the
   key, one of a new start-up waits while this PC's clock is still in the
   second of the last report sent (sync/status_check.h). */
bool rig_status_report_may_go(void);

/* Server: one datagram of `length` bytes from this IPv4 address taken into
   the table (checked when the key is in use); whether the table changed. */
bool rig_status_take_datagram(struct rig_table *t, const uint8_t *bytes, size_t length,
                              const uint8_t address[4], uint32_t now);

#endif
