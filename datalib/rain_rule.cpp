/*
 * The layer walk of itsraining (see rain_rule.h), apart from the exchange so
 * that it is tested on its own.
 */
#include "datalib/rain_rule.h"

static unsigned get16(const unsigned char *at)
{
    return (unsigned)at[0] | (unsigned)at[1] << 8;
}

int rain_rule_rains(const unsigned char area[RAIN_AREA_SIZE], uint32_t altitude)
{
    int count = (int16_t)get16(area + 2);
    if (count < 0)
        return 0;
    int last = count > RAIN_LAST_LAYER ? RAIN_LAST_LAYER : count;
    for (int i = 0; i <= last; i++) {
        const unsigned char *layer = area + RAIN_LAYER_STRIDE * i;
        uint32_t level = get16(layer + 4);
        unsigned rain = get16(layer + 22);
        if (level > altitude && rain != 0)
            return 1;
    }
    return 0;
}
