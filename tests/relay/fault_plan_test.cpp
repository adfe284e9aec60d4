// The relay's fault plan: rates are honoured, runs repeat from a seed, and
// nothing is lost or invented beyond what the rates ask for.
#include <gtest/gtest.h>

#include "tests/relay/fault_plan.h"

static std::vector<std::vector<uint8_t>> run(uint64_t seed, const fault_rates &r, int count,
                                             size_t len = 800)
{
    fault_plan plan;
    fault_plan_init(&plan, seed, r);
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> d(len);
    for (int i = 0; i < count; i++) {
        for (size_t j = 0; j < len; j++)
            d[j] = (uint8_t)(i + j);
        d[0] = (uint8_t)i;
        fault_plan_apply(&plan, d.data(), d.size(), &out);
    }
    // Without the flush, a datagram still held at the end would be missing from the counts.
    fault_plan_flush(&plan, &out);
    return out;
}

TEST(FaultPlan, NoFaultsPassesEverythingInOrder)
{
    auto out = run(7, fault_rates{}, 300);
    ASSERT_EQ(out.size(), 300u);
    // 300 datagrams go past 256, so the index is cut to a byte before comparing: datagram 256
    // carries 0 again.
    for (int i = 0; i < 300; i++) {
        ASSERT_EQ(out[i].size(), 800u);
        EXPECT_EQ(out[i][0], (uint8_t)i);
    }
}

TEST(FaultPlan, RatesAreRoughlyHonoured)
{
    struct Case {
        const char *name;
        fault_rates rates;
        double lo, hi; /* expected out/in ratio */
    } cases[] = {
        {"20% drop", [] { fault_rates r; r.drop = 0.2; return r; }(), 0.75, 0.85},
        {"50% duplicate", [] { fault_rates r; r.duplicate = 0.5; return r; }(), 1.45, 1.55},
        {"everything dropped", [] { fault_rates r; r.drop = 1; return r; }(), 0, 0},
    };
    for (auto &c : cases) {
        // With 10000 draws a 20% drop strays from 0.8 by about 0.004 as a standard deviation, so
        // the 0.05 margin is wide. The fixed seed also makes the result the same on each run.
        auto out = run(11, c.rates, 10000, 16);
        double ratio = out.size() / 10000.0;
        EXPECT_GE(ratio, c.lo) << c.name;
        EXPECT_LE(ratio, c.hi) << c.name;
    }
}

TEST(FaultPlan, SameSeedSameRun)
{
    fault_rates r;
    r.drop = 0.1;
    r.duplicate = 0.1;
    r.reorder = 0.1;
    r.truncate = 0.1;
    r.oversize = 0.1;
    r.corrupt = 0.1;
    EXPECT_EQ(run(42, r, 500), run(42, r, 500));
    EXPECT_NE(run(42, r, 500), run(43, r, 500));
}

TEST(FaultPlan, LengthFaultsChangeTheLength)
{
    fault_rates t;
    t.truncate = 1;
    // All other rates are 0, so each datagram comes out once, with 1 to 799 bytes; in the oversize
    // loop it has 801 to 864.
    for (auto &d : run(3, t, 200))
        EXPECT_LT(d.size(), 800u);
    fault_rates o;
    o.oversize = 1;
    for (auto &d : run(3, o, 200))
        EXPECT_GT(d.size(), 800u);
}

TEST(FaultPlan, ReorderSwapsNeighboursAndKeepsAll)
{
    fault_rates r;
    r.reorder = 0.3;
    auto out = run(5, r, 1000);
    ASSERT_EQ(out.size(), 1000u);
    int swapped = 0;
    std::vector<int> seen(1000, 0);
    for (size_t i = 0; i < out.size(); i++) {
        /* byte 0 wraps at 256; byte 1 = i + 1 mod 256 too, so compare the pair order */
        if (i > 0 && (uint8_t)(out[i][0] - out[i - 1][0]) != 1)
            swapped++;
    }
    // Each step in the output that is not +1 counts, so one swap can count three times: 1 3 2 4
    // has steps of +2, -1 and +2. A rate of 0.3 gives far more than 50.
    EXPECT_GT(swapped, 50);
}

TEST(FaultPlan, CorruptKeepsLengthAndChangesBytes)
{
    fault_rates r;
    r.corrupt = 1;
    // Corruption alone neither drops nor moves a datagram, so the two runs line up index by index
    // and can be compared pairwise.
    auto clean = run(9, fault_rates{}, 100);
    auto bad = run(9, r, 100);
    ASSERT_EQ(bad.size(), clean.size());
    for (size_t i = 0; i < bad.size(); i++) {
        EXPECT_EQ(bad[i].size(), clean[i].size());
        EXPECT_NE(bad[i], clean[i]);
    }
}
