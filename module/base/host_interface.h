/*
 * What the module uses of its host: the panels service's key-event routine and
 * the globals block, both handed over through ImportTable when the host loads
 * the module, and the host's window classes.
 */
#ifndef SKYWEAVE_MODULE_BASE_HOST_INTERFACE_H
#define SKYWEAVE_MODULE_BASE_HOST_INTERFACE_H

#include <stdint.h>

enum key_event {
    KEY_SLEW_OFF = 65730,     /* 0x100C2 */
    KEY_SLEW_ON = 65731,      /* 0x100C3 */
    KEY_PAUSE_ON = 65794,     /* 0x10102 */
    KEY_PAUSE_OFF = 65795,    /* 0x10103 */
    KEY_CLOCK_HOUR = 66044,   /* 0x101FC */
    KEY_CLOCK_MINUTE = 66045, /* 0x101FD */
    KEY_DAY_OF_YEAR = 66077   /* 0x1021D */
};

enum globals_offset {
    GLOBALS_CLOCK_HOUR = 568,
    GLOBALS_CLOCK_MINUTE = 569,
    GLOBALS_WEATHER_MARK = 1206,   /* set to 0x3F before each weather-change check */
    GLOBALS_WEATHER_CHANGE = 1207, /* the host's weather-change byte */
    GLOBALS_POSITION = 1376,       /* 36 bytes: lat, lon, alt, heading, pitch, bank */
    GLOBALS_ALTITUDE = 1396        /* 32-bit altitude value for the rain check */
};

enum { POSITION_BLOCK_SIZE = 36 };

/* Triggers a key event through the panels service (slot 36); its result is
   ignored. Does nothing while the host has not filled the import table. */
void host_key_event(uint32_t event, uint32_t param);

/* Base of the host's globals block; null while the host has not filled it. */
uint8_t *host_globals(void);

#endif
