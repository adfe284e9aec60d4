// The performance counter in microseconds (see counter_clock.h).
#include "module/base/counter_clock.h"

#include <windows.h>

#include <atomic>

// The counter's frequency is fixed while the system runs: it is asked for
// once, by the first thread that reads the clock, and published for the
// others (0: not yet, 1: being written, 2: there). A thread that comes
// before it is there asks for itself.
static std::atomic<uint32_t> frequency_state(0);
static int64_t frequency_once;

static int64_t counter_frequency(void)
{
    if (frequency_state.load(std::memory_order_acquire) == 2)
        return frequency_once;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    int64_t f = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    uint32_t none = 0;
    if (frequency_state.compare_exchange_strong(none, 1)) {
        frequency_once = f;
        frequency_state.store(2, std::memory_order_release);
    }
    return f;
}

int64_t counter_clock_us(void)
{
    int64_t f = counter_frequency();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart / f * 1000000 + now.QuadPart % f * 1000000 / f;
}
