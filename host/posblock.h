// The 36-byte position block of the globals block (offset 1376) as the
// stand-in host lays it out, little-endian:
//   +0  int64  latitude,  degrees = v * 90 / (10001750 * 2^32)
//   +8  int64  longitude, degrees = v * 360 / 2^64
//   +16 uint32 altitude fraction of a metre (1/2^32 m)
//   +20 int32  altitude, whole metres   (globals 1396: the rain check's value)
//   +24 int32  pitch,   degrees = v * 360 / 2^32
//   +28 int32  bank,    degrees = v * 360 / 2^32
//   +32 uint32 heading, degrees = v * 360 / 2^32
// Shared by the host (its scripted flight) and the native harness (decoding).
#ifndef SKYWEAVE_HOST_POSBLOCK_H
#define SKYWEAVE_HOST_POSBLOCK_H
#include <stdint.h>

enum { POS_OFFSET = 1376, POS_SIZE = 36, POS_ALT_OFFSET = 1396 };

struct PosBlock {
    int64_t lat;
    int64_t lon;
    uint32_t alt_frac;
    int32_t alt_m;
    int32_t pitch;
    int32_t bank;
    uint32_t heading;
};

struct PosDeg {
    double lat, lon;        // degrees, north and east positive
    double alt;             // metres
    double pitch, bank;     // degrees, -180..180
    double heading;         // degrees, 0..360
};

void pos_pack(const PosBlock *p, unsigned char out[POS_SIZE]);
void pos_unpack(const unsigned char in[POS_SIZE], PosBlock *p);
void pos_from_deg(const PosDeg *d, PosBlock *p);
void pos_to_deg(const PosBlock *p, PosDeg *d);

#endif
