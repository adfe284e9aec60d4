// The p-th of a set of figures (0 the least, 1 the greatest, the nearest
// rank), for the bench's native driver and its Win32 programs alike.
#ifndef SKYWEAVE_BENCH_PERCENTILE_H
#define SKYWEAVE_BENCH_PERCENTILE_H

#include <stddef.h>

#include <algorithm>
#include <vector>

inline double bench_percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

#endif
