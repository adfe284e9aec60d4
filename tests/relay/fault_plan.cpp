// Seeded fault decisions for the datagram relay (see fault_plan.h).
#include "tests/relay/fault_plan.h"

static uint64_t next_random(fault_plan *plan)
{
    /* splitmix64: small, fast and good enough to spread faults */
    uint64_t z = (plan->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A rate of 0 or less draws no number, so a fault that is switched off does not shift the sequence
// for the others. The top 53 bits over 2^53 give a value from 0 up to but not including 1, so a
// rate of 1 hits every time.
static bool chance(fault_plan *plan, double p)
{
    if (p <= 0)
        return false;
    return (double)(next_random(plan) >> 11) / 9007199254740992.0 < p;
}

void fault_plan_init(fault_plan *plan, uint64_t seed, const fault_rates &rates)
{
    plan->state = seed;
    plan->rates = rates;
    plan->held.clear();
    plan->holding = false;
}

void fault_plan_apply(fault_plan *plan, const uint8_t *data, size_t len,
                      std::vector<std::vector<uint8_t>> *out)
{
    if (chance(plan, plan->rates.drop))
        return;

    std::vector<uint8_t> d(data, data + len);
    // For 800 bytes this leaves 1 to 799. Lengthening is tried only when truncation did not
    // happen, and adds 1 to 64 bytes.
    if (len > 1 && chance(plan, plan->rates.truncate))
        d.resize(1 + next_random(plan) % (len - 1));
    else if (chance(plan, plan->rates.oversize))
        d.resize(len + 1 + next_random(plan) % 64, 0xA5);
    if (!d.empty() && chance(plan, plan->rates.corrupt)) {
        unsigned flips = 1 + next_random(plan) % 4;
        for (unsigned i = 0; i < flips; i++)
            d[next_random(plan) % d.size()] ^= (uint8_t)(1 + next_random(plan) % 255);
    }

    // One datagram at most is held. With A held, B goes out first and A after it; if B is dropped,
    // A waits for the next one.
    if (!plan->holding && chance(plan, plan->rates.reorder)) {
        plan->held = d;
        plan->holding = true;
        return;
    }
    out->push_back(d);
    if (chance(plan, plan->rates.duplicate))
        out->push_back(d);
    if (plan->holding) {
        out->push_back(plan->held);
        plan->holding = false;
        plan->held.clear();
    }
}

void fault_plan_flush(fault_plan *plan, std::vector<std::vector<uint8_t>> *out)
{
    if (plan->holding) {
        out->push_back(plan->held);
        plan->holding = false;
        plan->held.clear();
    }
}
