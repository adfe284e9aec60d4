// Position block encoding of the stand-in host (see posblock.h).
#include "host/posblock.h"
#include <math.h>
#include <string.h>

// Converts a position between degrees, fixed-point integers and raw bytes. Writing runs
// pos_from_deg then pos_pack; reading runs pos_unpack then pos_to_deg. Both directions must use
// the same scales.
static const double two32 = 4294967296.0;

void pos_pack(const PosBlock *p, unsigned char out[POS_SIZE])
{
    // Copied field by field because alignment can pad the struct to 40 bytes.
    memcpy(out + 0, &p->lat, 8);
    memcpy(out + 8, &p->lon, 8);
    memcpy(out + 16, &p->alt_frac, 4);
    memcpy(out + 20, &p->alt_m, 4);
    memcpy(out + 24, &p->pitch, 4);
    memcpy(out + 28, &p->bank, 4);
    memcpy(out + 32, &p->heading, 4);
}

void pos_unpack(const unsigned char in[POS_SIZE], PosBlock *p)
{
    memcpy(&p->lat, in + 0, 8);
    memcpy(&p->lon, in + 8, 8);
    memcpy(&p->alt_frac, in + 16, 4);
    memcpy(&p->alt_m, in + 20, 4);
    memcpy(&p->pitch, in + 24, 4);
    memcpy(&p->bank, in + 28, 4);
    memcpy(&p->heading, in + 32, 4);
}

// Degrees to a 32-bit angle, wrapping (2^32 = 360 degrees).
static uint32_t angle32(double deg)
{
    double turns = deg / 360.0;
    // Makes negatives positive: -90 degrees is -0.25 turns, becomes 0.75 and gives 0xC0000000,
    // which is -90 again when read as signed.
    turns -= floor(turns);
    double v = floor(turns * two32 + 0.5);
    // An angle just under a full turn can round up to 2^32, which uint32_t cannot hold.
    if (v >= two32)
        v -= two32;
    return (uint32_t)v;
}

void pos_from_deg(const PosDeg *d, PosBlock *p)
{
    p->lat = (int64_t)llround(d->lat / 90.0 * 10001750.0 * two32);
    double lon = d->lon - 360.0 * floor((d->lon + 180.0) / 360.0);   // -180..180
    p->lon = (int64_t)llround(lon / 360.0 * two32 * two32);
    // floor keeps the fraction positive: -0.25 m is stored as -1 plus 0.75.
    double m = floor(d->alt);
    p->alt_m = (int32_t)m;
    double frac = floor((d->alt - m) * two32);
    p->alt_frac = frac >= two32 ? 0xFFFFFFFFu : (uint32_t)frac;
    p->pitch = (int32_t)angle32(d->pitch);
    p->bank = (int32_t)angle32(d->bank);
    p->heading = angle32(d->heading);
}

void pos_to_deg(const PosBlock *p, PosDeg *d)
{
    d->lat = (double)p->lat * 90.0 / (10001750.0 * two32);
    d->lon = (double)p->lon * 360.0 / (two32 * two32);
    d->alt = (double)p->alt_m + (double)p->alt_frac / two32;
    d->pitch = (double)p->pitch * 360.0 / two32;
    d->bank = (double)p->bank * 360.0 / two32;
    d->heading = (double)p->heading * 360.0 / two32;
}
