/*
 * Whether it rains at an altitude, judged from the cloud area that itsraining
 * reads from the IPC server (600 bytes, little-endian words):
 *   bytes 2-3            signed layer count c
 *   bytes 4+24i, 5+24i   unsigned level word of layer i
 *   bytes 22+24i, 23+24i rain word of layer i
 * Layers 0 to c are examined (c + 1 of them); a layer rains on the aircraft
 * when its level is above the altitude and its rain word is not 0. A negative
 * count means no layer. Only layers 0 to 24 lie inside the area, so a larger
 * count stops at layer 24.
 */
#ifndef SKYWEAVE_DATALIB_RAIN_RULE_H
#define SKYWEAVE_DATALIB_RAIN_RULE_H

#include <stdint.h>

enum {
    RAIN_AREA_SIZE = 600,
    RAIN_LAYER_STRIDE = 24,
    RAIN_LAST_LAYER = 24 /* its rain word is bytes 598-599 */
};

/* 1 when it rains at `altitude`, else 0. Reads only area[0..599]. */
int rain_rule_rains(const unsigned char area[RAIN_AREA_SIZE], uint32_t altitude);

#endif
