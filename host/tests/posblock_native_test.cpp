// Position block layout and the scripted flight: byte positions, unit
// conversions and the circuit's geometry.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include "host/flight.h"
#include "host/posblock.h"

TEST(PosBlock, FieldsAtTheirBytes)
{
    // The fields hold different byte patterns, so a field packed at the wrong place or in the
    // wrong byte order shows up. The low byte comes first: 08 at byte 0, and FE, from -2, at byte
    // 8.
    PosBlock p = {0x0102030405060708ll, -2, 0xA1A2A3A4u, 450, -7, 8, 0xC1C2C3C4u};
    unsigned char b[POS_SIZE];
    pos_pack(&p, b);
    EXPECT_EQ(b[0], 0x08);
    EXPECT_EQ(b[7], 0x01);
    EXPECT_EQ(b[8], 0xFE);
    EXPECT_EQ(b[16], 0xA4);
    int32_t alt;
    // Both constants count from the start of the globals, so their difference is the index within
    // the packed block.
    memcpy(&alt, b + (POS_ALT_OFFSET - POS_OFFSET), 4);
    EXPECT_EQ(alt, 450) << "globals 1396 holds the whole metres";
    EXPECT_EQ(b[32], 0xC4);
    PosBlock q;
    pos_unpack(b, &q);
    EXPECT_EQ(memcmp(&p, &q, sizeof p), 0);
}

TEST(PosBlock, DegreesRoundTrip)
{
    PosDeg cases[] = {{47.449, -122.309, 450.25, 2.5, -25, 270},
                      {-33.9, 151.2, -10.5, -10, 30, 0.5},
                      {0, 179.9, 0, 0, 0, 359.9}};
    for (const PosDeg &d : cases) {
        PosBlock p;
        pos_from_deg(&d, &p);
        PosDeg e;
        pos_to_deg(&p, &e);
        EXPECT_NEAR(e.lat, d.lat, 1e-7);
        EXPECT_NEAR(e.lon, d.lon, 1e-7);
        EXPECT_NEAR(e.alt, d.alt, 1e-6);
        EXPECT_NEAR(e.pitch, d.pitch, 1e-6);
        EXPECT_NEAR(e.bank, d.bank, 1e-6);
        EXPECT_NEAR(e.heading, d.heading, 1e-6);
        // Whole metres are rounded down, not towards zero: -10.5 m is stored as -11 with a
        // fraction of 0.5 to add.
        EXPECT_EQ(p.alt_m, (int32_t)floor(d.alt));
    }
    PosDeg north = {90.0, 0, 0, 0, 0, 0};
    PosBlock p;
    pos_from_deg(&north, &p);
    // The product is about 4.3e16, far inside the 64-bit range.
    EXPECT_EQ(p.lat, 10001750ll * 4294967296ll) << "90 degrees is 10001750 m in 1/2^32 m";
}

TEST(Flight, CircuitGeometry)
{
    PosDeg a, b, q;
    flight_position(0, &a);
    // A circle of 2000 m radius at 60 m/s takes 2 * pi * 2000 / 60, about 209.4 s; a quarter takes
    // about 52.4 s.
    flight_position(2 * 3.14159265358979 * 2000 / 60, &b);
    EXPECT_NEAR(a.lat, b.lat, 1e-6) << "one full turn comes back";
    EXPECT_NEAR(a.lon, b.lon, 1e-6);
    flight_position(2 * 3.14159265358979 * 2000 / 60 / 4, &q);
    // 47.449 is the latitude of the circle's centre. At 111195 m to a degree, 2000 m are about
    // 0.018 degrees.
    EXPECT_NEAR(q.lat - 47.449, 2000.0 / 111195.0, 1e-6) << "a quarter turn later it is 2 km north";
    EXPECT_NEAR(q.heading, 270.0, 1e-6) << "flying west there (anticlockwise)";
    EXPECT_NEAR(a.heading, 0.0, 1e-6);
    // 300 s is more than one turn, so the ranges are also checked where the heading passes north.
    for (double t = 0; t < 300; t += 7) {
        PosDeg p;
        flight_position(t, &p);
        EXPECT_GE(p.alt, 420.0 - 1e-9);
        EXPECT_LE(p.alt, 480.0 + 1e-9);
        EXPECT_GE(p.heading, 0.0);
        EXPECT_LT(p.heading, 360.0);
    }
}

namespace {

// Metres on the tour's flat patch (a degree of longitude as long as at its start).
double metres_between(const PosDeg &a, const PosDeg &b)
{
    // Brings the difference into -180 to 180, so that two points across the 180th meridian are
    // close. From 179.999 to -179.999 it gives fmod(-359.998 + 540, 360) - 180 = 0.002 degrees.
    double dlon = fmod(a.lon - b.lon + 540.0, 360.0) - 180.0;
    double north = (a.lat - b.lat) * 111195.0;
    double east = dlon * 111195.0 * cos(-16.8 * 3.14159265358979 / 180.0);
    double up = a.alt - b.alt;
    return sqrt(north * north + east * east + up * up);
}

PosDeg tour_at(double t)
{
    PosDeg d;
    flight_tour_position(t, &d);
    return d;
}

} // namespace

TEST(Tour, SixtyMetresASecondWithoutAJumpButTheTeleport)
{
    const double step = 0.01;
    int jumps = 0;
    for (double t = 0; t < flight_tour.end; t += step) {
        PosDeg a = tour_at(t), b = tour_at(t + step);
        double d = metres_between(a, b);
        // True only when the whole step lies in the pause. A step that crosses either end of it is
        // part flight and part standstill, and no branch below checks its length.
        bool standing = t >= flight_tour.pause_start && t + step <= flight_tour.pause_end;
        // The lower bound is strict and the upper one isn't, so the moment belongs to one step
        // even when it falls on a step's edge.
        if (t < flight_tour.teleport && t + step >= flight_tour.teleport) {
            EXPECT_NEAR(d, FLIGHT_TOUR_TELEPORT_M, 1.0) << "the teleport at " << t;
            jumps++;
        } else if (standing) {
            ASSERT_EQ(d, 0.0) << t;
        } else if (t + step <= flight_tour.pause_start || t >= flight_tour.pause_end) {
            // 60 m/s along the ground, a little more while climbing
            ASSERT_GE(d, 60 * step - 1e-3) << t;
            // The climb adds 5 m/s upwards: sqrt(3600 + 25) is about 60.21 m/s, or 0.602 m in a
            // step instead of 0.6.
            ASSERT_LE(d, sqrt(60.0 * 60 + 25) * step + 1e-3) << t;
        }
        ASSERT_GE(a.heading, 0.0);
        ASSERT_LT(a.heading, 360.0);
        ASSERT_GE(a.lon, -180.0);
        ASSERT_LT(a.lon, 180.0);
    }
    EXPECT_EQ(jumps, 1);
}

TEST(Tour, EachEventWhereTheScriptSaysIt)
{
    PosDeg d = tour_at(0);
    EXPECT_NEAR(d.lat, -16.8, 1e-9);
    EXPECT_NEAR(d.lon, 179.99, 1e-9);
    EXPECT_NEAR(d.heading, 90.0, 1e-9);
    EXPECT_NEAR(d.alt, 450.0, 1e-9);

    double x = flight_tour.longitude_180;
    // 0.2 s is 12 m, about 0.0001 degrees of longitude here, so the position is well within 0.001
    // of the meridian.
    EXPECT_GT(tour_at(x - 0.2).lon, 179.999) << "just west of 180";
    EXPECT_LT(tour_at(x + 0.2).lon, -179.999) << "just east of it";

    PosDeg turning = tour_at((flight_tour.turn_start + flight_tour.turn_end) / 2);
    // Three degrees a second at 60 m/s needs a bank of atan(60 * 0.05236 / 9.81), about 17.76
    // degrees; left is negative.
    EXPECT_NEAR(turning.bank, -17.76, 0.01) << "rate one to the left at 60 m/s";
    // One second is three degrees, so the heading goes from 3 through north to 357. It must wrap
    // there, not turn negative.
    EXPECT_NEAR(tour_at(flight_tour.heading_360 - 1).heading, 3.0, 1e-6);
    EXPECT_NEAR(tour_at(flight_tour.heading_360 + 1).heading, 357.0, 1e-6);
    PosDeg out_of_turn = tour_at(flight_tour.turn_end + 1);
    EXPECT_NEAR(out_of_turn.heading, 330.0, 1e-6);
    EXPECT_NEAR(out_of_turn.bank, 0.0, 1e-9);

    PosDeg climbing = tour_at((flight_tour.climb_start + flight_tour.climb_end) / 2);
    // atan(5 / 60) is 4.764 degrees: 5 m/s up on 60 m/s along the ground.
    EXPECT_NEAR(climbing.pitch, 4.764, 0.001);
    EXPECT_NEAR(tour_at(flight_tour.climb_end).alt, 565.0, 1e-6);
    EXPECT_NEAR(tour_at(flight_tour.climb_end).pitch, 0.0, 1e-9);

    // standing still: the very same block for five seconds
    PosBlock p;
    unsigned char first[POS_SIZE], b[POS_SIZE];
    PosDeg s = tour_at(flight_tour.pause_start);
    pos_from_deg(&s, &p);
    pos_pack(&p, first);
    // Compares packed bytes, not degrees, so a change in the last bit of a field would count as
    // movement.
    for (double t = flight_tour.pause_start; t < flight_tour.pause_end; t += 0.02) {
        PosDeg q = tour_at(t);
        pos_from_deg(&q, &p);
        pos_pack(&p, b);
        ASSERT_EQ(memcmp(b, first, POS_SIZE), 0) << t;
    }
    EXPECT_NEAR(flight_tour.pause_end - flight_tour.pause_start, 5.0, 1e-9);
    EXPECT_NEAR(metres_between(tour_at(flight_tour.pause_end + 1), s), 60.0, 1e-6) << "then on again";

    // A microsecond of flight is 0.06 mm, so almost all of the difference between the two is the
    // jump itself.
    PosDeg before = tour_at(flight_tour.teleport - 1e-6), after = tour_at(flight_tour.teleport);
    EXPECT_NEAR((after.lat - before.lat) * 111195.0, 5000.0, 0.01) << "5 km north";
    EXPECT_NEAR(after.heading, before.heading, 1e-9);
    EXPECT_NEAR(metres_between(tour_at(flight_tour.end + 100), tour_at(flight_tour.end)), 6000, 1e-3)
        << "straight on after the end";
}
