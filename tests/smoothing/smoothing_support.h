/*
 * What the presenter's tests, its fuzz target and its evaluation share:
 * blocks made from degrees, and how far apart two blocks are, in metres and
 * in degrees, the short way round.
 */
#ifndef SKYWEAVE_TESTS_SMOOTHING_SUPPORT_H
#define SKYWEAVE_TESTS_SMOOTHING_SUPPORT_H

#include <stdint.h>

#include "host/posblock.h"

struct block36 {
    unsigned char b[POS_SIZE];
};

block36 block_of(const PosDeg &d);
PosDeg degrees_of(const block36 &b);

/* Horizontal and vertical distance between the positions, metres. */
double distance_m(const PosDeg &a, const PosDeg &b);
double distance_m(const block36 &a, const block36 &b);

/* The largest difference of pitch, bank or heading, degrees, the short way. */
double attitude_deg(const PosDeg &a, const PosDeg &b);

/* a - b in degrees, in -180..180. */
double angle_diff(double a, double b);

#endif
