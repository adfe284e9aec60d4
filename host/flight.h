// The stand-in host's scripted flight: a left-hand circuit, a circle of 2 km
// radius at 60 m/s around Seattle-Tacoma (47.449 N, 122.309 W), one turn
// every 209 s, the altitude swinging between 420 and 480 m. Platform-free:
// the position is a pure function of the flight time.
#ifndef SKYWEAVE_HOST_FLIGHT_H
#define SKYWEAVE_HOST_FLIGHT_H
#include "host/posblock.h"

// Position and attitude after `seconds` of flight (0 = the start position).
void flight_position(double seconds, PosDeg *out);

#endif
