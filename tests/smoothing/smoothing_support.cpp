// Blocks and distances for the presenter's tests (see smoothing_support.h).
#include "tests/smoothing/smoothing_support.h"

#include <math.h>

static const double metres_per_degree = 10001750.0 / 90.0;
static const double pi = 3.14159265358979323846;

block36 block_of(const PosDeg &d)
{
    PosBlock p;
    pos_from_deg(&d, &p);
    block36 b;
    pos_pack(&p, b.b);
    return b;
}

PosDeg degrees_of(const block36 &b)
{
    PosBlock p;
    pos_unpack(b.b, &p);
    PosDeg d;
    pos_to_deg(&p, &d);
    return d;
}

// fmod keeps the sign and stays within 360 either way, so one correction is enough: 350 - 10 = 340
// becomes -20.
double angle_diff(double a, double b)
{
    double d = fmod(a - b, 360.0);
    if (d > 180.0)
        d -= 360.0;
    if (d < -180.0)
        d += 360.0;
    return d;
}

// A flat approximation for nearby points: degrees of longitude shrink with the cosine of the mean
// latitude, and angle_diff keeps a pair astride the 180 degree meridian close.
double distance_m(const PosDeg &a, const PosDeg &b)
{
    double north = (a.lat - b.lat) * metres_per_degree;
    double east = angle_diff(a.lon, b.lon) * metres_per_degree * cos((a.lat + b.lat) / 2 * pi / 180.0);
    double up = a.alt - b.alt;
    return sqrt(north * north + east * east + up * up);
}

// Identical blocks unpack alike and give exactly 0, which the still-frame count in sim_figures_of
// tests for.
double distance_m(const block36 &a, const block36 &b)
{
    return distance_m(degrees_of(a), degrees_of(b));
}

double attitude_deg(const PosDeg &a, const PosDeg &b)
{
    double p = fabs(angle_diff(a.pitch, b.pitch)), k = fabs(angle_diff(a.bank, b.bank));
    double h = fabs(angle_diff(a.heading, b.heading));
    return fmax(p, fmax(k, h));
}
