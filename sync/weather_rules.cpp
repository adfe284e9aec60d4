// Weather refreshes on a server and the comparison on a client (see
// weather_rules.h).
#include "sync/weather_rules.h"

#include <string.h>

static uint32_t group_bytes(enum weather_group g)
{
    return g == WEATHER_GROUP_CLOUDS ? (uint32_t)WEATHER_CLOUDS_BYTES : (uint32_t)WEATHER_METEO_BYTES;
}

void weather_state_reset(struct weather_state *s)
{
    memset(s, 0, sizeof *s);
}

bool weather_refresh_after_check(struct weather_state *s, uint32_t period_s, uint32_t now_ms,
                                 uint8_t *weather_byte)
{
    bool due = !s->sent || now_ms - s->sent_at_ms >= period_s * 1000u;
    bool refresh = *weather_byte == 0 && due;
    if (refresh)
        *weather_byte = 1;
    if (*weather_byte) {
        s->sent = true;
        s->sent_at_ms = now_ms;
    }
    return refresh;
}

bool weather_write_due(const struct weather_state *s, enum weather_group g, const uint8_t *datagram)
{
    return !s->known[g] || memcmp(s->written[g], datagram + WEATHER_GROUP_START, group_bytes(g)) != 0;
}

void weather_note_written(struct weather_state *s, enum weather_group g, const uint8_t *datagram,
                          bool succeeded)
{
    s->known[g] = succeeded;
    if (succeeded)
        memcpy(s->written[g], datagram + WEATHER_GROUP_START, group_bytes(g));
}
