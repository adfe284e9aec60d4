// The clock every timestamp of the host uses: QueryPerformanceCounter, which
// all processes of the machine share. Under Wine it counts CLOCK_MONOTONIC_RAW
// in 100 ns ticks, so native programs can read the same time.
#include "host/simhost.h"
#include <stdio.h>

static int64_t freq;

int64_t clock_ticks(void)
{
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

double clock_ms_of(int64_t ticks)
{
    if (!freq) {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        freq = f.QuadPart;
    }
    return (double)ticks * 1000.0 / (double)freq;
}

std::string clock_text(int64_t ticks)
{
    if (!freq)
        clock_ms_of(0);
    // ms with a microsecond fraction, without losing digits to a double.
    int64_t us = (int64_t)((long double)ticks * 1000000.0L / (long double)freq);
    char b[40];
    snprintf(b, sizeof b, "%lld.%03lld", (long long)(us / 1000), (long long)(us % 1000));
    return b;
}
