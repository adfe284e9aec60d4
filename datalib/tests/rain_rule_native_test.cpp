// The layer walk of itsraining on hand-made cloud areas. The area handed to
// the rule is exactly 600 heap bytes, so ASan catches any read past it.
#include <gtest/gtest.h>

#include <vector>

#include "datalib/rain_rule.h"
#include "tests/support/rain_cases.h"

TEST(RainRule, Layers)
{
    static_assert((int)RAIN_AREA_SIZE == (int)RAIN_CLOUD_AREA, "the rule reads the area itsraining fetches");
    for (const rain_case &c : rain_cases) {
        std::vector<unsigned char> a = rain_cloud_area(c);
        EXPECT_EQ(rain_rule_rains(a.data(), c.altitude), c.rains) << c.what;
    }
}
