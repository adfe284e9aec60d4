/*
 * The position block as the smoother's six channels, and the arithmetic on
 * them. The smoother predicts and blends each channel on its own, and a
 * channel is either a fixed-point length or a wrapping fraction of a turn:
 * every difference, sum and limit has to know which, so they are kept here,
 * as pure functions, apart from what the smoother decides with them.
 *
 * Units are the host's (host/posblock.h): latitude and altitude in fixed
 * point (2^32 to the metre), longitude and the three angles as wrapping
 * fractions of a turn (2^64 and 2^32 to 360 degrees). All arithmetic on
 * longitude, pitch, bank and heading wraps, so a flight across 180 degrees
 * of longitude, a heading through north or a roll through 180 degrees is
 * smooth.
 */
#ifndef SKYWEAVE_SYNC_SMOOTHING_CHANNELS_H
#define SKYWEAVE_SYNC_SMOOTHING_CHANNELS_H

#include <stdint.h>

enum {
    SMOOTHING_BLOCK = 36,
    SMOOTHING_CHANNELS = 6    /* latitude, longitude, altitude, pitch, bank, heading */
};

/* The channels, in the block's order; the last three are the angles. */
enum {
    SMOOTHING_LAT,
    SMOOTHING_LON,
    SMOOTHING_ALT,
    SMOOTHING_PITCH,
    SMOOTHING_BANK,
    SMOOTHING_HEADING
};

/* What one period of flight may change: farther is a move, not flight. */
enum {
    SMOOTHING_JUMP_METRES = 1000,
    SMOOTHING_JUMP_DEGREES = 30
};

/* The 36 bytes as channels (angles in the low 32 bits), and back. */
void channel_unpack(const uint8_t block[SMOOTHING_BLOCK], int64_t ch[SMOOTHING_CHANNELS]);
void channel_pack(const int64_t ch[SMOOTHING_CHANNELS], uint8_t block[SMOOTHING_BLOCK]);

/* a - b in channel c's units, the short way round for the wrapping channels. */
double channel_diff(int c, int64_t a, int64_t b);

/* a + d, wrapping; d is kept within a bound far beyond any flight, so the
   sum is defined whatever the arithmetic before it gave. */
int64_t channel_add(int c, int64_t a, double d);

/* What one period of flight may change in channel c at latitude lat, in
   its units. */
double channel_limit(int c, int64_t lat);

/* How big a disagreement d (units) is at latitude lat: metres of position,
   and the largest of the three angles in degrees. */
void channel_miss_size(const double d[SMOOTHING_CHANNELS], int64_t lat, double *metres, double *degrees);

/* The least-squares line through m points (m >= 1): times t (s) and each
   channel's deltas y (units). *mean_t gets the mean time, mean[] the mean
   deltas and rate[] the slopes in units a second, each kept within what
   flight may change in a period of period_s at latitude lat. */
void channel_fit_line(const double *t, const double (*y)[SMOOTHING_CHANNELS], uint32_t m, int64_t lat,
                      double period_s, double *mean_t, double mean[SMOOTHING_CHANNELS],
                      double rate[SMOOTHING_CHANNELS]);

/* v within lo..hi; NaN gives lo. */
double smoothing_clamp(double v, double lo, double hi);

/* The median of the first n (1..N) values of a ring (by insertion sort,
   since a ring holds at most 16). */
template <typename T, uint32_t N> T smoothing_median(const T (&v)[N], uint32_t n)
{
    T sorted[N];
    for (uint32_t i = 0; i < n; i++) {
        uint32_t j = i;
        for (; j > 0 && sorted[j - 1] > v[i]; j--)
            sorted[j] = sorted[j - 1];
        sorted[j] = v[i];
    }
    return sorted[n / 2];
}

#endif
