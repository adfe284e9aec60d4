// What the stand-in host's key events do to its state: pause and slew on and
// off, the clock hour and minute (also kept in globals bytes 568 and 569) and
// the day of the year. Platform-free; the host calls it under its lock.
#ifndef SKYWEAVE_HOST_KEYSTATE_H
#define SKYWEAVE_HOST_KEYSTATE_H
#include <stdint.h>

enum {
    KEV_SLEW_OFF = 65730,
    KEV_SLEW_ON = 65731,
    KEV_PAUSE_ON = 65794,
    KEV_PAUSE_OFF = 65795,
    KEV_CLOCK_HOUR = 66044,
    KEV_CLOCK_MINUTE = 66045,
    KEV_DAY_OF_YEAR = 66077,

    GLOB_HOUR = 568,
    GLOB_MINUTE = 569,
    GLOB_WEATHER_CHECK = 1206,
    GLOB_WEATHER_CHANGE = 1207,
    GLOB_SIZE = 0x800              // the globals block is this long
};

struct SimState {
    int32_t paused;        // 0/1
    int32_t slewed;        // 0/1
    int32_t hour;          // as last set (the parameter, not held to a range)
    int32_t minute;
    int32_t day;           // day of the year as last set
};

// Initial state: not paused, not slewed, 12:00 on day 1.
void keystate_init(SimState *s, unsigned char *globals);

// Applies one key event. Hour and minute also go, as their low 8 bits, into
// globals bytes 568 and 569. 1 for a known event, 0 for an unknown one
// (which changes nothing).
int keystate_apply(SimState *s, unsigned char *globals, uint32_t event, uint32_t param);

// Short name of a known event ("pause_on", ...), or "unknown".
const char *keystate_name(uint32_t event);

#endif
