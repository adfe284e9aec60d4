// Scripted circuit of the stand-in host (see flight.h).
#include "host/flight.h"
#include <math.h>

static const double centre_lat = 47.449, centre_lon = -122.309;
static const double radius = 2000.0, speed = 60.0;
static const double metres_per_degree = 111195.0;
static const double pi = 3.14159265358979323846;

void flight_position(double t, PosDeg *out)
{
    double w = speed / radius;                 // rad/s, anticlockwise seen from above
    double a = w * t;
    double east = radius * cos(a), north = radius * sin(a);
    out->lat = centre_lat + north / metres_per_degree;
    out->lon = centre_lon + east / (metres_per_degree * cos(centre_lat * pi / 180.0));
    out->alt = 450.0 + 30.0 * sin(2.0 * a);
    double climb = 30.0 * 2.0 * w * cos(2.0 * a);   // m/s
    out->pitch = atan2(climb, speed) * 180.0 / pi;
    out->bank = -25.0;                               // left wing down
    double h = -a * 180.0 / pi;                      // velocity (-sin a, cos a): heading -a
    h = fmod(h, 360.0);
    if (h < 0)
        h += 360.0;
    out->heading = h;
}
