/*
 * The rig's status on the platform (RigStatus 1; the report and the table
 * are sync/status_report.h and sync/status_table.h). Each role has a UDP
 * socket of its own for it, non-blocking, opened with the transport and
 * closed with it; the sync socket is left as it is. A client's sync thread
 * sends its report after a receive, once a second, to the address of the
 * server it takes datagrams from, at the report port (the port after the one
 * SocketID gives); a client that has taken nothing from a server sends
 * nothing. A server's sync thread takes the waiting reports after a send, at
 * most RIG_DRAIN_MAX of them and at most every RIG_ROUND_MS (once a second,
 * as the reports come: every receive, the empty one that ends a round too,
 * is a wineserver round trip or two under Wine; a report waits at most a
 * round, so a client silent for RIG_LOST_MS is shown lost at most a second
 * later), into its table and publishes a copy of it for the user-interface
 * thread (rig_status_read) when it changed, at most every RIG_PUBLISH_MS
 * (the window shows it once a second). Nothing here waits; a socket that
 * cannot be opened is said in the log, and synchronisation goes on without
 * the status. UDP only: with IPX there is none.
 */
#ifndef SKYWEAVE_SYNC_STATUS_H
#define SKYWEAVE_SYNC_STATUS_H

#include <stdint.h>

#include "sync/status_table.h"

enum { RIG_REPORT_PERIOD_MS = 1000, RIG_ROUND_MS = 1000, RIG_PUBLISH_MS = 500 };

/* UI: with the transport, after it is open / when it closes. */
void rig_status_open(void);
void rig_status_close(void);

/* Whether this run reports (a client) or listens (a server). */
bool rig_status_reporting(void);
bool rig_status_listening(void);

/* Sync, a client: a full datagram was applied; a receive has ended. */
void rig_status_note_applied(void);
void rig_status_after_receive(void);

/* Sync, a server: after each send (and each idle round). */
void rig_status_server_round(void);

/* UI: the latest table the sync thread published; false while there is none
   (or a write kept it busy: try again at the next second). */
bool rig_status_read(struct rig_table *out);

/* The port reports go to, in host order, for a SocketID. */
uint16_t rig_status_port(uint16_t socket_id);

#endif
