// Position block layout and the scripted flight: byte positions, unit
// conversions and the circuit's geometry.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include "host/flight.h"
#include "host/posblock.h"

TEST(PosBlock, FieldsAtTheirBytes)
{
    PosBlock p = {0x0102030405060708ll, -2, 0xA1A2A3A4u, 450, -7, 8, 0xC1C2C3C4u};
    unsigned char b[POS_SIZE];
    pos_pack(&p, b);
    EXPECT_EQ(b[0], 0x08);
    EXPECT_EQ(b[7], 0x01);
    EXPECT_EQ(b[8], 0xFE);
    EXPECT_EQ(b[16], 0xA4);
    int32_t alt;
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
        EXPECT_EQ(p.alt_m, (int32_t)floor(d.alt));
    }
    PosDeg north = {90.0, 0, 0, 0, 0, 0};
    PosBlock p;
    pos_from_deg(&north, &p);
    EXPECT_EQ(p.lat, 10001750ll * 4294967296ll) << "90 degrees is 10001750 m in 1/2^32 m";
}

TEST(Flight, CircuitGeometry)
{
    PosDeg a, b, q;
    flight_position(0, &a);
    flight_position(2 * 3.14159265358979 * 2000 / 60, &b);
    EXPECT_NEAR(a.lat, b.lat, 1e-6) << "one full turn comes back";
    EXPECT_NEAR(a.lon, b.lon, 1e-6);
    flight_position(2 * 3.14159265358979 * 2000 / 60 / 4, &q);
    EXPECT_NEAR(q.lat - 47.449, 2000.0 / 111195.0, 1e-6) << "a quarter turn later it is 2 km north";
    EXPECT_NEAR(q.heading, 270.0, 1e-6) << "flying west there (anticlockwise)";
    EXPECT_NEAR(a.heading, 0.0, 1e-6);
    for (double t = 0; t < 300; t += 7) {
        PosDeg p;
        flight_position(t, &p);
        EXPECT_GE(p.alt, 420.0 - 1e-9);
        EXPECT_LE(p.alt, 480.0 + 1e-9);
        EXPECT_GE(p.heading, 0.0);
        EXPECT_LT(p.heading, 360.0);
    }
}
