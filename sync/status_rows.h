/*
 * What the server shows of its rig's status table (sync/status_table.h):
 * the text of each client's row, as the "Rig status" window and the log
 * show it, and the watch that tells the log when a client is lost, comes
 * back or first reports. Builds without windows.h.
 *
 * A row, its fields separated by " | ":
 *   NAME VERSION ADDRESS pid N | STATE | last 10 s: R received, A applied,
 *   F refused | last datagram S s ago | smoothing ... | last error E
 * STATE in words: "lost" (silent for 5 s), "not started", "paused" (by its
 * menu), "held in slew" (following, held in slew), "following". A keyed
 * client's row ends with what it refused under its key:
 *   ... | key: nothing refused   or   ... | key refused: N replayed, ...
 * A sender whose reports failed the server's key check has a row of its own
 * after the clients':
 *   ADDRESS | refused (key) | N reports, the last one REASON, S s ago
 */
#ifndef SKYWEAVE_SYNC_STATUS_ROWS_H
#define SKYWEAVE_SYNC_STATUS_ROWS_H

#include <stddef.h>
#include <stdint.h>

#include "sync/status_table.h"

enum { RIG_ROW_SIZE = 400, RIG_ROWS_MAX = RIG_CLIENTS_MAX + RIG_REFUSED_MAX };

/* The client's state in words at now. */
const char *rig_state_words(const struct rig_client *c, uint32_t now);

/* The client's row at now (always terminated). */
void rig_row_text(const struct rig_client *c, uint32_t now, char *out, size_t size);

/* A refused sender's row at now (always terminated). */
void rig_refused_row_text(const struct rig_refused *e, uint32_t now, char *out, size_t size);

/* Row i of the window at now: the clients' first, then the refused
   senders'; "" beyond them. */
void rig_table_row_text(const struct rig_table *t, uint32_t i, uint32_t now, char *out,
                        size_t size);

/* The log's line of a refused sender, in plain words. */
void rig_refused_log_text(const struct rig_refused *e, char *out, size_t size);

/* The refused senders as the log last saw them: fn for each new one. */
struct rig_refused_watch {
    uint32_t count;
    uint8_t seen[RIG_REFUSED_MAX][4];
};
typedef void (*rig_refused_fn)(void *context, const struct rig_refused *e);
void rig_refused_watch_update(struct rig_refused_watch *w, const struct rig_table *t,
                              rig_refused_fn fn, void *context);

/* The line above the rows: how many clients, and what was not taken. */
void rig_heading_text(const struct rig_table *t, char *out, size_t size);

enum rig_change { RIG_CHANGE_NEW, RIG_CHANGE_LOST, RIG_CHANGE_BACK };

/* The clients as the log last saw them. */
struct rig_watch_entry {
    uint8_t address[4];
    uint32_t instance;
    bool lost;
};
struct rig_watch {
    uint32_t count;
    struct rig_watch_entry seen[RIG_CLIENTS_MAX];
};

typedef void (*rig_change_fn)(void *context, const struct rig_client *c, enum rig_change change);

/* Compares the table at now with what the watch saw last, calls fn for
   every client that is new, lost or back, and remembers the table. A
   client dropped from the table is forgotten without a call. */
void rig_watch_update(struct rig_watch *w, const struct rig_table *t, uint32_t now,
                      rig_change_fn fn, void *context);

#endif
