/*
 * The server's table of its clients' status reports (sync/status_report.h),
 * without sockets or windows. The sync thread takes every report it
 * receives into the table and publishes a copy after each round that
 * changed it; the user-interface thread reads the latest copy for the
 * window and the log, and never makes the sync thread wait: the copy is a
 * sequence lock over atomic words, the writer never waits, and a reader
 * that meets a write under way tries again a few times, then keeps what it
 * had.
 *
 * Rules: at most RIG_CLIENTS_MAX clients, each one address and process id
 * (copies on one PC share an address); a report from one more is not
 * taken (counted) unless a client silent for RIG_DROPPED_MS is dropped for
 * it. A client silent for RIG_LOST_MS is shown as lost; one silent for
 * RIG_DROPPED_MS is dropped. A report that is not newer than the last one
 * taken from that client (a datagram the network delivered late or twice)
 * changes nothing, unless its number is far behind: a client started again
 * counts from 1. Each client keeps the counts of its recent reports, so the
 * datagrams of the last RIG_WINDOW_MS can be told. A keyed report
 * (layout 2) of another run than the client's last is its start-up again,
 * whatever its number.
 *
 * A server with the rig key takes only the reports that pass its check
 * (sync/status_check.h); one that fails is never a client: its sender's
 * address gets a row of the refused, at most RIG_REFUSED_MAX of them (a
 * newcomer takes the place of the one silent longest), each dropped after
 * RIG_DROPPED_MS of silence, so that forged reports neither push a client
 * out nor grow anything.
 *
 * Ticks are the platform's millisecond tick; differences wrap as it does.
 */
#ifndef SKYWEAVE_SYNC_STATUS_TABLE_H
#define SKYWEAVE_SYNC_STATUS_TABLE_H

#include <atomic>
#include <stddef.h>
#include <stdint.h>

#include "sync/status_report.h"

enum {
    RIG_CLIENTS_MAX = 32,
    RIG_SAMPLES = 16,       /* reports remembered per client, one a second */
    RIG_LOST_MS = 5000,
    RIG_DROPPED_MS = 60000,
    RIG_WINDOW_MS = 10000,
    RIG_DRAIN_MAX = 32,     /* datagrams taken from the report port per round */
    RIG_RESTART_GAP = 64,   /* a report this far behind the last is a new start */
    RIG_REFUSED_MAX = 8     /* senders of refused reports shown */
};

struct rig_sample {
    uint32_t tick;
    uint32_t received, applied, refused;
};

struct rig_client {
    uint8_t address[4];
    struct status_report report; /* the latest taken */
    uint32_t heard_tick;         /* when it came */
    struct rig_sample samples[RIG_SAMPLES]; /* a ring, the newest at (next - 1) */
    uint32_t sample_count, sample_next;
    uint32_t newest_utc; /* keyed: the newest report time taken of its run */
};

/* A sender whose reports failed the rig key's check. */
struct rig_refused {
    uint8_t address[4];
    uint32_t count;      /* reports refused since it came */
    uint32_t heard_tick; /* the last one */
    uint32_t verdict;    /* the last one's, enum key_verdict */
};

struct rig_table {
    uint32_t count;
    struct rig_client clients[RIG_CLIENTS_MAX]; /* in the order they first came */
    uint32_t not_reports; /* datagrams on the report port that were no report */
    uint32_t refused_full; /* reports of clients beyond the most */
    uint32_t refused_key;  /* reports that failed the rig key's check */
    uint32_t refused_count;
    struct rig_refused refused[RIG_REFUSED_MAX]; /* in the order they first came */
};

enum rig_take_result { RIG_TAKEN, RIG_ADDED, RIG_OLD, RIG_FULL };

void rig_table_clear(struct rig_table *t);

/* A report from this IPv4 address, heard at now. */
enum rig_take_result rig_table_take(struct rig_table *t, const uint8_t address[4],
                                    const struct status_report *r, uint32_t now);

/* The client with this address and process id, or null. */
const struct rig_client *rig_table_find(const struct rig_table *t, const uint8_t address[4],
                                        uint32_t instance);

/* A report from this address failed the rig key's check (verdict: why). */
void rig_table_refuse(struct rig_table *t, const uint8_t address[4], uint32_t verdict,
                      uint32_t now);

/* Drops every client and refused sender silent for RIG_DROPPED_MS; how
   many went. */
unsigned rig_table_drop_silent(struct rig_table *t, uint32_t now);

/* Silent for RIG_LOST_MS. */
bool rig_client_lost(const struct rig_client *c, uint32_t now);

/* The milliseconds until the next client not yet lost is silent for
   RIG_LOST_MS; RIG_NONE_LOST when every one is lost already, or there is
   none. */
enum { RIG_NONE_LOST = 0xFFFFFFFFu };
uint32_t rig_table_next_lost_ms(const struct rig_table *t, uint32_t now);

/* The client's datagrams over its last RIG_WINDOW_MS of reports (from the
   oldest report remembered when it has reported for less): received,
   applied and refused. */
void rig_client_window(const struct rig_client *c, uint32_t out[3]);

/* The published copy: one writer (the sync thread), readers on another. */
enum { RIG_TABLE_WORDS = (sizeof(struct rig_table) + 3) / 4, RIG_READ_TRIES = 8 };
struct rig_snapshot {
    std::atomic<uint32_t> sequence; /* odd while a write is under way; 0: never written */
    std::atomic<uint32_t> words[RIG_TABLE_WORDS];
};

void rig_snapshot_reset(struct rig_snapshot *s);
void rig_snapshot_publish(struct rig_snapshot *s, const struct rig_table *t);
/* The latest copy into *out; false (and *out as it was) while none was
   published, or while writes kept coming for RIG_READ_TRIES tries. */
bool rig_snapshot_read(const struct rig_snapshot *s, struct rig_table *out);

#endif
