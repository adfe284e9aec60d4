// The position block in channels and the arithmetic on them (see
// smoothing_channels.h).
#include "sync/smoothing_channels.h"

#include <math.h>

static const double two32 = 4294967296.0;
static const double two64 = 18446744073709551616.0;
static const double metres_per_degree = 10001750.0 / 90.0; // the host's meridian
static const double pi = 3.14159265358979323846;
// Fitted motion never extrapolates a delta beyond this many units (finite,
// far beyond any flight, well inside int64).
static const double delta_limit = 4.0e18;

static bool is_angle(int c)
{
    return c >= SMOOTHING_PITCH;
}

static uint64_t get_le(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

static void put_le(uint8_t *p, uint64_t v, int n)
{
    for (int i = 0; i < n; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

void channel_unpack(const uint8_t *b, int64_t ch[SMOOTHING_CHANNELS])
{
    ch[SMOOTHING_LAT] = (int64_t)get_le(b + 0, 8);
    ch[SMOOTHING_LON] = (int64_t)get_le(b + 8, 8);
    ch[SMOOTHING_ALT] = (int64_t)get_le(b + 16, 8);   // fraction at +16, whole metres at +20
    ch[SMOOTHING_PITCH] = (int64_t)get_le(b + 24, 4);
    ch[SMOOTHING_BANK] = (int64_t)get_le(b + 28, 4);
    ch[SMOOTHING_HEADING] = (int64_t)get_le(b + 32, 4);
}

void channel_pack(const int64_t ch[SMOOTHING_CHANNELS], uint8_t *b)
{
    put_le(b + 0, (uint64_t)ch[SMOOTHING_LAT], 8);
    put_le(b + 8, (uint64_t)ch[SMOOTHING_LON], 8);
    put_le(b + 16, (uint64_t)ch[SMOOTHING_ALT], 8);
    put_le(b + 24, (uint64_t)ch[SMOOTHING_PITCH], 4);
    put_le(b + 28, (uint64_t)ch[SMOOTHING_BANK], 4);
    put_le(b + 32, (uint64_t)ch[SMOOTHING_HEADING], 4);
}

double channel_diff(int c, int64_t a, int64_t b)
{
    if (is_angle(c))
        return (double)(int32_t)(uint32_t)((uint64_t)a - (uint64_t)b);
    return (double)(int64_t)((uint64_t)a - (uint64_t)b);
}

double smoothing_clamp(double v, double lo, double hi)
{
    if (!(v > lo))
        return lo;   // NaN too
    return v < hi ? v : hi;
}

int64_t channel_add(int c, int64_t a, double d)
{
    int64_t step = (int64_t)llround(smoothing_clamp(d, -delta_limit, delta_limit));
    uint64_t v = (uint64_t)a + (uint64_t)step;
    if (is_angle(c))
        v &= 0xFFFFFFFFu;
    return (int64_t)v;
}

double channel_limit(int c, int64_t lat)
{
    if (is_angle(c))
        return SMOOTHING_JUMP_DEGREES * two32 / 360.0;
    if (c == SMOOTHING_LON) {
        double lat_deg = (double)lat * 90.0 / (10001750.0 * two32);
        double k = cos(lat_deg * pi / 180.0);
        if (!(k > 0.01))
            k = 0.01;
        return SMOOTHING_JUMP_METRES / (metres_per_degree * k) * two64 / 360.0;
    }
    return SMOOTHING_JUMP_METRES * two32;
}

void channel_miss_size(const double d[SMOOTHING_CHANNELS], int64_t lat, double *metres, double *degrees)
{
    double north = d[SMOOTHING_LAT] / two32, up = d[SMOOTHING_ALT] / two32;
    double east = d[SMOOTHING_LON] / channel_limit(SMOOTHING_LON, lat) * SMOOTHING_JUMP_METRES;
    *metres = sqrt(north * north + east * east + up * up);
    *degrees = 0;
    for (int c = SMOOTHING_PITCH; c <= SMOOTHING_HEADING; c++)
        *degrees = fmax(*degrees, fabs(d[c]) * 360.0 / two32);
}

void channel_fit_line(const double *t, const double (*y)[SMOOTHING_CHANNELS], uint32_t m, int64_t lat,
                      double period_s, double *mean_t, double mean[SMOOTHING_CHANNELS],
                      double rate[SMOOTHING_CHANNELS])
{
    double tm = 0;
    for (uint32_t i = 0; i < m; i++)
        tm += t[i];
    tm /= m;
    double stt = 0;
    for (uint32_t i = 0; i < m; i++)
        stt += (t[i] - tm) * (t[i] - tm);
    *mean_t = tm;
    for (int c = 0; c < SMOOTHING_CHANNELS; c++) {
        double ym = 0, sty = 0;
        for (uint32_t i = 0; i < m; i++)
            ym += y[i][c];
        ym /= m;
        for (uint32_t i = 0; i < m; i++)
            sty += (t[i] - tm) * (y[i][c] - ym);
        double slope = stt > 1e-7 * m ? sty / stt : 0.0;
        double most = channel_limit(c, lat) / period_s;
        mean[c] = ym;
        rate[c] = smoothing_clamp(slope, -most, most);
    }
}
