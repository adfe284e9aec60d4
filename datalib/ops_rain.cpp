/*
 * itsraining: reads the cloud area into a buffer of its own and, once the
 * client is closed, judges it with the layer rule. A failed exchange reads as
 * no rain.
 */
#include "datalib/exports.h"

#include "datalib/exchange.h"
#include "datalib/group_tables.h"
#include "datalib/rain_rule.h"

int SKYWEAVE_OP itsraining(sw_window window, uint32_t altitude)
{
    unsigned char area[RAIN_AREA_SIZE] = {0};
    exchange_piece piece = {RAIN_OFFSET, RAIN_AREA_SIZE, area};
    if (!exchange(window, EXCHANGE_READ, &piece, 1))
        return 0;
    return rain_rule_rains(area, altitude);
}
