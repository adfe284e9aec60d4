/*
 * When a server stamps its datagrams and with what (the stamp's layout is
 * sync/stamp_layout.h). With Smoothing 1 a server notes the time just
 * before it copies the position block into a data datagram, and every
 * datagram it sends, data and control datagrams alike, carries a stamp with
 * the next sequence number and the time of the last copy: a control
 * datagram's block is the last data datagram's, true when that was copied.
 * The state is the process's `server_stamp` below.
 */
#ifndef SKYWEAVE_SYNC_SERVER_STAMPING_H
#define SKYWEAVE_SYNC_SERVER_STAMPING_H

#include <stdint.h>

#include "module/base/settings_record.h"

/* Owner sync on a server that stamps; UI while it holds the sync thread (the
   control datagrams). The next stamp's sequence number, and when the
   position block was last copied (server clock, microseconds; `copied` 0
   until the first copy). */
struct server_stamp_state {
    uint32_t sequence;
    uint64_t copied_us;
    uint32_t copied;
};
extern struct server_stamp_state server_stamp;

/* Whether this PC stamps (a server with Smoothing 1). */
bool server_stamps(const struct settings_record *s);

/* The sync thread, just before the copy: the block is true at now_us. */
void server_stamp_note_copy(uint64_t now_us);

/* Before a send, once bytes 0-36 are final: the stamp into bytes 751-797;
   before any copy the block counts as true at now_us. */
void server_stamp_datagram(uint8_t *datagram, uint64_t now_us);

#endif
