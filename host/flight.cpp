// The stand-in host's scripted flights, the circuit and the tour (see flight.h).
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

// ---- the tour -------------------------------------------------------------

// The tour is a list of legs, each with a turn rate and a climb rate that go
// linearly from their values at its start to those at its end; a standing
// leg holds everything. Positions are integrated on a flat patch around the
// start: east and north metres from it.
struct tour_leg {
    double from, to;          // seconds of flight
    double turn0, turn1;      // degrees a second, right positive
    double climb0, climb1;    // metres a second
    bool standing;
};

static const tour_leg legs[] = {
    {0, 30, 0, 0, 0, 0, false},
    {30, 33, 0, -3, 0, 0, false},
    {33, 70, -3, -3, 0, 0, false},
    {70, 73, -3, 0, 0, 0, false},
    {73, 83, 0, 0, 0, 0, false},
    {83, 86, 0, 0, 0, 5, false},
    {86, 106, 0, 0, 5, 5, false},
    {106, 109, 0, 0, 5, 0, false},
    {109, 119, 0, 0, 0, 0, false},
    {119, 124, 0, 0, 0, 0, true},
    {124, 134, 0, 0, 0, 0, false},
    {134, 1e300, 0, 0, 0, 0, false},
};
enum { TOUR_LEGS = sizeof legs / sizeof legs[0] };

static const double tour_lat = -16.8, tour_lon = 179.99, tour_alt = 450.0, tour_heading = 90.0;
static const double gravity = 9.80665;

const struct flight_tour_times flight_tour = {
    (180.0 - tour_lon) * metres_per_degree * cos(tour_lat * pi / 180.0) / speed,
    30, 33 + (tour_heading - 4.5) / 3.0, 73, 83, 109, 119, 124, 134, 150};

struct tour_state {
    double east, north, alt, heading;   // metres, degrees
};

// Heading (degrees) and climb rate t seconds into a leg.
static double leg_heading(const tour_leg &l, double h0, double t)
{
    double len = l.to - l.from;
    double k = len > 0 && len < 1e299 ? (l.turn1 - l.turn0) / len : 0;
    return h0 + l.turn0 * t + 0.5 * k * t * t;
}

static double leg_turn(const tour_leg &l, double t)
{
    double len = l.to - l.from;
    return len > 0 && len < 1e299 ? l.turn0 + (l.turn1 - l.turn0) * t / len : l.turn0;
}

static double leg_climb(const tour_leg &l, double t)
{
    double len = l.to - l.from;
    return len > 0 && len < 1e299 ? l.climb0 + (l.climb1 - l.climb0) * t / len : l.climb0;
}

// The state t seconds into leg l, from its start state.
static tour_state leg_advance(const tour_leg &l, const tour_state &s0, double t)
{
    tour_state s = s0;
    if (l.standing || t <= 0)
        return s;
    double len = l.to - l.from;
    double k = len > 0 && len < 1e299 ? (l.climb1 - l.climb0) / len : 0;
    s.alt = s0.alt + l.climb0 * t + 0.5 * k * t * t;
    s.heading = leg_heading(l, s0.heading, t);
    if (l.turn0 == 0 && l.turn1 == 0) {
        double h = s0.heading * pi / 180.0;
        s.east += speed * t * sin(h);
        s.north += speed * t * cos(h);
    } else {
        // Simpson's rule over the velocity, 2 x 64 steps
        const int n = 128;
        double step = t / n, e = 0, no = 0;
        for (int i = 0; i <= n; i++) {
            double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
            double h = leg_heading(l, s0.heading, i * step) * pi / 180.0;
            e += w * sin(h);
            no += w * cos(h);
        }
        s.east += speed * e * step / 3.0;
        s.north += speed * no * step / 3.0;
    }
    return s;
}

// The state at the start of every leg (worked out once, by the first call).
static tour_state tour_starts[TOUR_LEGS];

static const tour_state *leg_starts(void)
{
    tour_starts[0] = {0, 0, tour_alt, tour_heading};
    for (int i = 1; i < TOUR_LEGS; i++) {
        const tour_leg &l = legs[i - 1];
        tour_starts[i] = leg_advance(l, tour_starts[i - 1], l.to - l.from);
    }
    return tour_starts;
}

void flight_tour_position(double t, PosDeg *out)
{
    static const tour_state *starts = leg_starts();
    if (t < 0)
        t = 0;
    int i = 0;
    while (i + 1 < TOUR_LEGS && t >= legs[i + 1].from)
        i++;
    const tour_leg &l = legs[i];
    double into = t - l.from;
    tour_state s = leg_advance(l, starts[i], into);
    if (t >= flight_tour.teleport)
        s.north += FLIGHT_TOUR_TELEPORT_M;
    out->lat = tour_lat + s.north / metres_per_degree;
    double lon = tour_lon + s.east / (metres_per_degree * cos(tour_lat * pi / 180.0));
    out->lon = lon - 360.0 * floor((lon + 180.0) / 360.0);
    double climb = l.standing ? 0 : leg_climb(l, into);
    double turn = l.standing ? 0 : leg_turn(l, into) * pi / 180.0;
    out->alt = s.alt;
    out->pitch = atan2(climb, speed) * 180.0 / pi;
    out->bank = atan(speed * turn / gravity) * 180.0 / pi;
    double h = fmod(s.heading, 360.0);
    out->heading = h < 0 ? h + 360.0 : h;
}
