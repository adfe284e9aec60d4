/*
 * What the end-to-end tests of the networks beyond one broadcast share (the
 * multicast group, the client list, LocalAddress, the log), on top of the
 * fleet: whether a client follows its server, the server's menu actions that
 * send control datagrams (Start, Update remote date/time..., Shutdown
 * remotes), the next message box of a host, and whether this namespace is the
 * loopback-only one of tools/with-wine.sh with multicast on loopback and the
 * stand-in cards 127.0.1.1 to 127.0.1.16.
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_NETWORKS_E2E_H
#define SKYWEAVE_TESTS_SUPPORT_NETWORKS_E2E_H

#include <string>
#include <vector>

#include "tests/fleet/fleet.h"

/* Moves the server to a new position and waits until the client shows it. 1/0. */
int client_follows(fleet_host *server, fleet_host *client, double lat, int timeout_ms = 20000);

/* The server's Update remote date/time... with this hour and minute. 1/0. */
int send_remote_time(fleet_host *server, int hour, int minute);

/* Whether the host's clock shows hour:minute (or later in that hour)
   within timeout_ms. */
int clock_shows(fleet_host *h, int hour, int minute, int timeout_ms);

/* The server's Shutdown remotes, answered Yes. 1/0. */
int shutdown_remotes(fleet_host *server);

/* Whether the client host ended on a shutdown datagram within timeout_ms. */
int ended_on_shutdown(fleet_host *client, int timeout_ms);

/* The text of the host's next message box within timeout_ms, answered OK
   ("" when none came). */
std::string next_box(fleet_host *h, int timeout_ms = 30000);

/* The namespace of tools/with-wine.sh: multicast routed to loopback, the
   stand-in cards. */
bool namespace_has_multicast(void);
bool namespace_has_cards(void);

#endif
