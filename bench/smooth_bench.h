// The smoothing benchmark (skyweave_bench --only smooth): a stamping server
// flies the stand-in host's tour, clients with Smoothing 0 and 1 follow it
// side by side, every host's sampler notes its globals block every 1 ms, and
// the figures come from those files against the server's flight model.
#ifndef SKYWEAVE_BENCH_SMOOTH_BENCH_H
#define SKYWEAVE_BENCH_SMOOTH_BENCH_H

#include <functional>
#include <string>
#include <vector>

struct bench_row_text {
    std::string what, value, reference, ratio, target;
};

// One tour per flight period (ms) in the list, the default 20 first; each
// row is reported as soon as it is measured.
void smooth_bench(const std::string &out, const std::vector<int> &flight_periods_ms,
                  double tour_seconds, const std::function<void(const bench_row_text &)> &report);

#endif
