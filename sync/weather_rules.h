/*
 * Weather that reaches every client, without the platform. A server with
 * WeatherRefresh sends its weather again every so many seconds, even when
 * its host reported no change; a client with the key writes a weather group
 * only when it differs from what this client last wrote of it, so that a
 * refresh of unchanged weather neither rewrites the simulator's weather nor
 * restarts the weather-apply sequence. The state is the sync thread's own:
 * made anew at every start of that thread (every start-up, Config...'s
 * included). Builds without windows.h.
 */
#ifndef SKYWEAVE_SYNC_WEATHER_RULES_H
#define SKYWEAVE_SYNC_WEATHER_RULES_H

#include <stdint.h>

/* The two weather groups as they lie in a datagram, both from byte 37: clouds
   and visibility (type 9), pressure, temperature and wind (type 10). */
enum weather_group { WEATHER_GROUP_CLOUDS, WEATHER_GROUP_METEO, WEATHER_GROUPS };
enum {
    WEATHER_GROUP_START = 37,
    WEATHER_CLOUDS_BYTES = 504 + 210,      /* bytes 37-750 */
    WEATHER_METEO_BYTES = 8 + 300 + 400,   /* bytes 37-744 */
    WEATHER_GROUP_MAX_BYTES = WEATHER_CLOUDS_BYTES
};

struct weather_state {
    /* server: when the weather was last sent, once it was */
    bool sent;
    uint32_t sent_at_ms;
    /* client: each group's bytes as this client last wrote them */
    bool known[WEATHER_GROUPS];
    uint8_t written[WEATHER_GROUPS][WEATHER_GROUP_MAX_BYTES];
};

/* Nothing sent, nothing written. */
void weather_state_reset(struct weather_state *s);

/* On a server, after the weather check has set the weather byte: a nonzero
   byte (a change, or the first check after Start) begins the period anew; a
   zero byte becomes 1 when period_s seconds have passed since the weather
   was last sent, or when it was not sent yet since the thread started. True
   when it was this rule that set the byte (a refresh). */
bool weather_refresh_after_check(struct weather_state *s, uint32_t period_s, uint32_t now_ms,
                                 uint8_t *weather_byte);

/* On a client, for a group the datagram carries: whether it must be written
   (anything but bytes equal to the last successful write of that group). */
bool weather_write_due(const struct weather_state *s, enum weather_group g,
                       const uint8_t *datagram);

/* After the write (or its attempt): a write that succeeded is remembered, one
   that failed (or was not made) forgets the group, so the next one writes. */
void weather_note_written(struct weather_state *s, enum weather_group g, const uint8_t *datagram,
                          bool succeeded);

#endif
