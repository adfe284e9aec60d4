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
 * menu), "held in slew" (following, held in slew), "following".
 */
#ifndef SKYWEAVE_SYNC_STATUS_ROWS_H
#define SKYWEAVE_SYNC_STATUS_ROWS_H

#include <stddef.h>
#include <stdint.h>

#include "sync/status_table.h"

enum { RIG_ROW_SIZE = 320 };

/* The client's state in words at now. */
const char *rig_state_words(const struct rig_client *c, uint32_t now);

/* The client's row at now (always terminated). */
void rig_row_text(const struct rig_client *c, uint32_t now, char *out, size_t size);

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
