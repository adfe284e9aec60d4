// Fuzz target: the presenter's input, in any order. The input is a list of
// steps: blocks (raw, or near the last one), with or without a stamp (any
// sequence number, time, and the block's age or the host's period), arriving at times that move on, stand or
// go back, and presentations at any of those times. After every step the
// smoother's arithmetic must be finite, and what it presents must decode.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "sync/smoother.h"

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

void check_finite(const smoother &s)
{
    bool ok = isfinite(s.fit_t);
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        ok = ok && isfinite(s.fit_mean[c]) && isfinite(s.fit_rate[c]) && isfinite(s.blend[c]);
    int64_t p = smoothing_period_us(&s);
    if (!ok || p < 2000 || p > 1000000)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader r{data, size};
    smoother s;
    smoothing_config cfg;
    cfg.period_us = (int64_t)(int32_t)r.take(4);
    cfg.lead_us = (int64_t)(int16_t)r.take(2) * 10;
    cfg.fit_samples = (uint32_t)r.take(1);
    smoothing_init(&s, &cfg);
    check_finite(s);

    int64_t now = 1000000;
    uint8_t block[SMOOTHING_BLOCK] = {};
    while (r.n > 0) {
        uint8_t op = (uint8_t)r.take(1);
        // time: mostly forward by up to ~65 ms, sometimes back or far
        int64_t step = (int64_t)(int16_t)r.take(2);
        now += (op & 0x80) ? step * 1000 : (step & 0x7FFF) * 2;
        switch (op & 3) {
        case 0: // a raw block
            for (int i = 0; i < SMOOTHING_BLOCK; i++)
                block[i] = (uint8_t)r.take(1);
            break;
        case 1: { // near the last block: small changes of some bytes
            uint8_t at = (uint8_t)(r.take(1) % SMOOTHING_BLOCK);
            block[at] = (uint8_t)(block[at] + (int8_t)r.take(1));
            break;
        }
        case 2: // the same block again
            break;
        case 3: { // a presentation
            uint8_t out[SMOOTHING_BLOCK];
            bool any = smoothing_present(&s, now, out);
            if (any != (smoothing_mode_at(&s, now) != SMOOTHING_EMPTY))
                abort();
            check_finite(s);
            continue;
        }
        }
        sample_stamp st;
        bool stamped = (op & 0x40) != 0;
        if (stamped) {
            st.sequence = (uint32_t)r.take(4);
            st.copied_us = (op & 0x20) ? r.take(8) : (uint64_t)now + (uint64_t)(int64_t)(int16_t)r.take(2) * 100;
            // the block's age, or the host's flight period, as the age word
            // carries them (up to 327.67 ms)
            st.age_known = (op & 0x10) != 0;
            uint32_t us = (uint32_t)(r.take(2) & 0x7FFF) * 10;
            (st.age_known ? st.age_us : st.flight_period_us) = us;
        }
        smoothing_sample(&s, block, now, stamped ? &st : nullptr);
        check_finite(s);
    }
    return 0;
}
