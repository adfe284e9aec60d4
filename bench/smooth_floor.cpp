// The floor of the smooth tours' error and spread (see smooth_floor.h):
// distributions on a grid of 1 us, convolved.
#include "bench/smooth_floor.h"

#include <math.h>

#include <vector>

namespace {

const double step_ms = 0.001;

// The density of a centred uniform delay of this width on the grid.
std::vector<double> uniform(double width_ms)
{
    size_t n = (size_t)(width_ms / step_ms + 0.5);
    if (n < 1)
        n = 1;
    return std::vector<double>(n, 1.0 / (double)n);
}

std::vector<double> convolve(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> c(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != 0)
            for (size_t j = 0; j < b.size(); j++)
                c[i + j] += a[i] * b[j];
    return c;
}

// The p99 of |x| for a density centred on the middle of its grid.
double p99_abs_ms(const std::vector<double> &d)
{
    double middle = (double)(d.size() - 1) / 2.0;
    // mass beyond distance r from the middle, from the outside in
    size_t lo = 0, hi = d.size() - 1;
    double outside = 0;
    while (lo < hi) {
        double next = outside + d[lo] + d[hi];
        if (next > 0.01)
            break;
        outside = next;
        lo++;
        hi--;
    }
    return (middle - (double)lo) * step_ms;
}

// The p99 of |x| for a density whose zero is at grid point `zero`.
double p99_abs_from_ms(const std::vector<double> &d, double zero)
{
    // the mass within r of zero, for r growing point by point
    size_t n = d.size();
    for (size_t r = 0; r < n; r++) {
        double inside = 0;
        for (size_t i = 0; i < n; i++)
            if (fabs((double)i - zero) <= (double)r)
                inside += d[i];
        if (inside >= 0.99)
            return (double)r * step_ms;
    }
    return (double)n * step_ms;
}

// Down-samples a density by k (sums of k neighbours), for a quicker
// convolution of wide delays.
std::vector<double> coarse(const std::vector<double> &d, size_t k)
{
    std::vector<double> c((d.size() + k - 1) / k, 0.0);
    for (size_t i = 0; i < d.size(); i++)
        c[i / k] += d[i];
    return c;
}

} // namespace

double smooth_error_floor_m(double flight_period_ms, double frame_ms, double sampler_gap_ms, double speed_mps)
{
    // on a 10 us grid: three uniforms of up to a few thousand points
    const size_t k = 10;
    std::vector<double> d = coarse(uniform(frame_ms), k);
    d = convolve(d, coarse(uniform(sampler_gap_ms), k));
    if (flight_period_ms > 0)
        d = convolve(d, coarse(uniform(flight_period_ms), k));
    return p99_abs_ms(d) * (double)k * speed_mps / 1000.0;
}

double smooth_error_floor_held_m(double flight_period_ms, double frame_ms, double sampler_gap_ms, double speed_mps)
{
    const size_t k = 10;
    std::vector<double> frame = coarse(uniform(frame_ms), k), gap = coarse(uniform(sampler_gap_ms), k);
    std::vector<double> d = convolve(frame, gap);
    double zero = (double)(frame.size() - 1) / 2.0 + (double)(gap.size() - 1); // the gap's 0 at its late end
    if (flight_period_ms > 0) {
        std::vector<double> age = coarse(uniform(flight_period_ms), k);
        d = convolve(d, age);
        zero += (double)(age.size() - 1) / 2.0;
    }
    return p99_abs_from_ms(d, zero) * (double)k * speed_mps / 1000.0;
}

double smooth_spread_floor_m(double frame_ms, double sampler_gap_ms, double speed_mps)
{
    // Each sampler sees a frame boundary a uniform 0..gap late; the two
    // show different frames while one has seen it and the other not: on
    // average a third of a gap at each boundary. Beyond a frame apart only
    // when the gap is longer than a frame.
    double frames_apart = floor(sampler_gap_ms / frame_ms);
    double share_beyond = (sampler_gap_ms - frames_apart * frame_ms) / 3.0 / frame_ms;
    double frames = share_beyond > 0.01 ? frames_apart + 1 : frames_apart;
    return frames * frame_ms * speed_mps / 1000.0;
}
