// Key event effects of the stand-in host (see keystate.h).
#include "host/keystate.h"

// Holds the simulated pause, slew, clock and day values in a SimState, with a second copy of the
// hour and minute in the globals block. keystate_init sets both clock copies alike, and
// keystate_apply then changes them together for each clock event.
void keystate_init(SimState *s, unsigned char *globals)
{
    s->paused = 0;
    s->slewed = 0;
    s->hour = 12;
    s->minute = 0;
    s->day = 1;
    globals[GLOB_HOUR] = 12;
    globals[GLOB_MINUTE] = 0;
}

int keystate_apply(SimState *s, unsigned char *globals, uint32_t event, uint32_t param)
{
    switch (event) {
    case KEV_SLEW_OFF: s->slewed = 0; return 1;
    case KEV_SLEW_ON: s->slewed = 1; return 1;
    case KEV_PAUSE_ON: s->paused = 1; return 1;
    case KEV_PAUSE_OFF: s->paused = 0; return 1;
    case KEV_CLOCK_HOUR:
        s->hour = (int32_t)param;
        // Only the low 8 bits fit here: a parameter of 300 leaves s->hour at 300 but this byte at
        // 44.
        globals[GLOB_HOUR] = (unsigned char)param;
        return 1;
    case KEV_CLOCK_MINUTE:
        s->minute = (int32_t)param;
        globals[GLOB_MINUTE] = (unsigned char)param;
        return 1;
    case KEV_DAY_OF_YEAR: s->day = (int32_t)param; return 1;
    default: return 0;
    }
}

const char *keystate_name(uint32_t event)
{
    switch (event) {
    case KEV_SLEW_OFF: return "slew_off";
    case KEV_SLEW_ON: return "slew_on";
    case KEV_PAUSE_ON: return "pause_on";
    case KEV_PAUSE_OFF: return "pause_off";
    case KEV_CLOCK_HOUR: return "clock_hour";
    case KEV_CLOCK_MINUTE: return "clock_minute";
    case KEV_DAY_OF_YEAR: return "day_of_year";
    default: return "unknown";
    }
}
