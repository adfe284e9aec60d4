// What the weather end-to-end tests share: the server's weather written as
// its simulator would change it (every area of both weather groups, then the
// host's weather-change byte), and the look at a client's weather, which its
// writes put into the write areas of its IPC server.
#ifndef SKYWEAVE_TESTS_WEATHER_WEATHER_E2E_H
#define SKYWEAVE_TESTS_WEATHER_WEATHER_E2E_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/fleet/fleet.h"

// A server with the weather groups on and WeatherRefresh as given ("" leaves
// the key out), and a client of the same kind.
fleet_settings weather_server(uint16_t socket_id, const std::string &refresh);
fleet_settings weather_client(uint16_t socket_id, const std::string &refresh);

// New weather on the server: a pattern of its own for `round` in every area
// of the clouds, visibility, pressure, temperature and wind, then the
// weather-change byte raised. 1/0.
int weather_change(fleet_host *server, unsigned round);

// "" when every area of the client holds what the server's holds, else the
// areas that differ ("clouds visibility ...").
std::string weather_differs(fleet_host *server, fleet_host *client);

// Waits until every client holds the server's weather; the ms it took, or -1
// after timeout_ms (then *differs names what still differs).
double weather_wait_equal(fleet_host *server, const std::vector<fleet_host *> &clients,
                          int timeout_ms, std::string *differs);

// The IPC exchanges the host's IPC server has answered, -1 when unknown.
int64_t weather_ipc_count(fleet_host *h);

// One cycle of ten datagrams at Interval 20: 20 x 20 ms plus the reads.
enum { WEATHER_CYCLE_MS = 400 };

#endif
