/*
 * When a server stamps its datagrams and with what (the stamp's layout is
 * sync/stamp_layout.h). With Smoothing 1 a server notes the time just
 * before it copies the position block into a data datagram, and every
 * datagram it sends, data and control datagrams alike, carries a stamp with
 * the next sequence number: a control datagram's block is the last data
 * datagram's.
 *
 * What the stamp says of the block's time. While it sleeps, the sync thread
 * looks at the position block in the globals block (sync/block_looks.h),
 * and the copy is one more look; so the server knows, most of the time,
 * when the block it copied became true (its own time). Then every send
 * carries the time it began and the block's age then: a datagram sent to
 * several clients (ClientAddresses) is stamped again for each, with its own
 * time and the one sequence number, so that no client's mapping of the
 * server's clock depends on its place in the list. Where the looks cannot
 * tell (before the first change seen, or with Position 0, where the sleeps
 * do not look), the stamp carries the copy time and the host's flight
 * period as the looks measured it (0 while unknown): the block's mean age
 * is half of it. The state is the process's `server_stamp` below.
 */
#ifndef SKYWEAVE_SYNC_SERVER_STAMPING_H
#define SKYWEAVE_SYNC_SERVER_STAMPING_H

#include <stdint.h>

#include "module/base/settings_record.h"
#include "sync/block_looks.h"

/* Owner sync on a server that stamps; UI while it holds the sync thread (the
   control datagrams). The next stamp's sequence number; when the position
   block was last copied (server clock, microseconds; `copied` 0 until the
   first copy) and whether its bytes have been looked at since; the looks;
   the copied block's own time, when known. */
struct server_stamp_state {
    uint32_t sequence;
    uint64_t copied_us;
    uint32_t copied;
    bool copy_unseen;
    struct block_looks looks;
    bool own_known;
    uint64_t own_us;
};
extern struct server_stamp_state server_stamp;

/* Whether this PC stamps (a server with Smoothing 1). */
bool server_stamps(const struct settings_record *s);

/* Whether its sleeps look at the position block (it sends it). */
bool server_looks(const struct settings_record *s);

/* The sync thread, just before the copy: the block is true at now_us. */
void server_stamp_note_copy(uint64_t now_us);

/* The sync thread, asleep: a look at the globals block's position block. */
void server_stamp_look(const uint8_t block[LOOKS_BLOCK], uint64_t now_us);

/* When the sleeping sync thread should look next. */
uint64_t server_stamp_next_look(uint64_t now_us);

/* How long before the copy a sync thread with fine sleeps looks every
   LOOKS_FINE_US (block_looks.h); 0: not now. */
int64_t server_stamp_fine_before_copy_us(void);

/* Before a send, once bytes 0-36 are final: the stamp into bytes 751-797,
   with the next sequence number (first) or the last one again (a further
   send of the same datagram); before any copy the block counts as true at
   now_us. */
void server_stamp_datagram(uint8_t *datagram, uint64_t now_us, bool first = true);

#endif
