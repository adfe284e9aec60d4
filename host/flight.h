// The stand-in host's scripted flights. Platform-free: each position is a
// pure function of the flight time.
//
// The circuit (the default): a left-hand circle of 2 km radius at 60 m/s
// around Seattle-Tacoma (47.449 N, 122.309 W), one turn every 209 s, the
// altitude swinging between 420 and 480 m.
//
// The tour (`--flight tour`), for measuring how clients follow: 60 m/s
// throughout, from 16.8 S 179.99 E eastbound at 450 m, each change of turn
// rate or climb rate eased in over 3 s:
//   0-30 s     straight and level, across 180 degrees of longitude (~17.7 s)
//   30-73 s    a rate-one turn to the left (3 degrees a second, bank 17.8),
//              heading 090 to 330, through 360 (~61.5 s)
//   73-83 s    straight and level
//   83-109 s   a climb at 5 m/s to 565 m (pitch 4.8 degrees)
//   109-119 s  straight and level
//   119-124 s  standing still: the same block for 5 s
//   124-134 s  straight and level
//   134 s      a teleport 5 km north, then straight and level for ever.
#ifndef SKYWEAVE_HOST_FLIGHT_H
#define SKYWEAVE_HOST_FLIGHT_H
#include "host/posblock.h"

// Position and attitude after `seconds` of flight (0 = the start position).
void flight_position(double seconds, PosDeg *out);
void flight_tour_position(double seconds, PosDeg *out);

// When the tour's events happen, in seconds of flight.
struct flight_tour_times {
    double longitude_180, turn_start, heading_360, turn_end, climb_start, climb_end;
    double pause_start, pause_end, teleport, end;
};
extern const struct flight_tour_times flight_tour;

enum { FLIGHT_TOUR_TELEPORT_M = 5000 };

#endif
