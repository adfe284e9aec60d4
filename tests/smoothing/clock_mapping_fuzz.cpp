// Fuzz target: the clock mapping against adversarial stamps. The input picks
// the client (waiting, or polling at any phase and at most every 26 ms, so
// that the datagrams do not queue up) and, over the
// first 3 s of a flight, what happens to the server's datagrams: stamps
// forged far off (any time, any sequence number), one forged near the
// truth, clock steps of any size, restarts of the sequence, losses, and old
// datagrams again. Then 5 s of honest stamps follow. What is presented must
// stay within the smoother's limits throughout (never beyond what flight
// allows in a hold), and the bias must be gone by the end: the last second
// within a polling client's window (half its receive period) of the truth,
// a waiting client's within a few centimetres.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "tests/smoothing/clock_script.h"

namespace {

struct reader {
    const uint8_t *p;
    size_t n;
    uint64_t take(int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++) {
            v |= (uint64_t)(n ? *p : 0) << (8 * i);
            if (n) {
                p++;
                n--;
            }
        }
        return v;
    }
};

const int64_t ADVERSE_DATAGRAMS = 75;   // the first 3 s at 40 ms

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader r{data, size};
    clock_script c;
    c.polling = r.take(1) & 1;
    c.poll_us = 5000 + (int64_t)(r.take(2) % 21000);   // Interval: half the period, or less
    c.poll_phase_us = (int64_t)(r.take(2) % 40000);
    c.server_base_us = r.take(8);
    bool near_forged = false;
    while (r.n > 0 && c.events.size() < 40) {
        uint8_t op = (uint8_t)r.take(1);
        script_event e;
        e.k = 1 + (int64_t)(r.take(1) % (ADVERSE_DATAGRAMS - 1));
        switch (op % 5) {
        case 0: { // forged: far off, or once near
            e.kind = SCRIPT_FORGE;
            e.value = (int64_t)r.take(8);
            e.sequence = (uint32_t)r.take(4);
            bool near = e.value > -100000 && e.value < 100000;
            if (near && near_forged)
                continue;
            near_forged = near_forged || near;
            break;
        }
        case 1:
            e.kind = SCRIPT_STEP;
            e.value = (int64_t)r.take(8) >> (r.take(1) % 64);
            break;
        case 2:
            e.kind = SCRIPT_RUN;
            e.value = 0;
            break;
        case 3:
            e.kind = SCRIPT_LOSE;
            e.value = 0;
            break;
        default:
            e.kind = SCRIPT_AGAIN;
            e.value = (int64_t)(r.take(2) % 200000);
            break;
        }
        c.events.push_back(e);
    }
    smoother s;
    std::vector<double> error = script_errors(c, &s);
    for (size_t i = 0; i < error.size(); i++)
        if (!isfinite(error[i]) || fabs(error[i]) > SMOOTHING_JUMP_METRES)
            abort();
    // the bias gone: the polling window, a waiting client's delivery
    double allowed = c.polling ? SCRIPT_SPEED * (c.poll_us / 2 + 2000) / 1e6 : 0.1;
    for (size_t i = error.size() - 1000; i < error.size(); i++)
        if (fabs(error[i]) > allowed)
            abort();
    return 0;
}
