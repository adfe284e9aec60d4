// The layer walk of itsraining on hand-made cloud areas. The area handed to
// the rule is exactly 600 heap bytes, so ASan catches any read past it.
#include <gtest/gtest.h>

#include <vector>

#include "datalib/rain_rule.h"

namespace {

struct layer {
    int index;
    uint16_t level, rain;
};

std::vector<unsigned char> cloud_area(int16_t count, std::initializer_list<layer> layers)
{
    std::vector<unsigned char> a(RAIN_AREA_SIZE, 0);
    a[2] = (unsigned char)count;
    a[3] = (unsigned char)((uint16_t)count >> 8);
    for (const layer &l : layers) {
        size_t at = (size_t)l.index * RAIN_LAYER_STRIDE;
        a[at + 4] = (unsigned char)l.level;
        a[at + 5] = (unsigned char)(l.level >> 8);
        a[at + 22] = (unsigned char)l.rain;
        a[at + 23] = (unsigned char)(l.rain >> 8);
    }
    return a;
}

} // namespace

TEST(RainRule, Layers)
{
    struct rain_case {
        const char *what;
        int16_t count;
        std::initializer_list<layer> layers;
        uint32_t altitude;
        int rains;
    };
    const rain_case cases[] = {
        {"c = 0 examines layer 0", 0, {{0, 3000, 1}}, 1000, 1},
        {"c = 0 examines exactly one layer", 0, {{1, 3000, 1}}, 1000, 0},
        {"c = 2 examines layer 2", 2, {{2, 3000, 1}}, 1000, 1},
        {"c = 2 examines three layers, not four", 2, {{3, 3000, 1}}, 1000, 0},
        {"negative c examines no layer", -1, {{0, 3000, 1}}, 1000, 0},
        {"most negative c", -32768, {{0, 3000, 1}}, 1000, 0},
        {"level equal to the altitude is not above it", 0, {{0, 1000, 1}}, 1000, 0},
        {"level one above the altitude", 0, {{0, 1001, 1}}, 1000, 1},
        {"altitude 65535 is never below a level", 3, {{0, 65535, 1}, {3, 65535, 9}}, 65535, 0},
        {"altitude above 16 bits", 0, {{0, 65535, 1}}, 70000, 0},
        {"level word is unsigned", 0, {{0, 0x8000, 1}}, 1000, 1},
        {"dry layer above, wet layer above it too", 1, {{0, 3000, 0}, {1, 2000, 5}}, 1000, 1},
        {"dry layer above, wet layer below", 1, {{0, 3000, 0}, {1, 500, 5}}, 1000, 0},
        {"rain word with only its high byte set", 0, {{0, 3000, 0x0100}}, 1000, 1},
        {"all dry", 2, {{0, 3000, 0}, {1, 4000, 0}, {2, 5000, 0}}, 1000, 0},
        {"altitude 0, level 0", 0, {{0, 0, 1}}, 0, 0},
        {"count 24 reaches the last layer in the area", 24, {{24, 3000, 1}}, 1000, 1},
        {"count above 24 stops at layer 24 and still sees it", 25, {{24, 3000, 1}}, 1000, 1},
        {"largest count reads nothing past the area", 32767, {{23, 100, 1}}, 1000, 0},
    };
    for (const rain_case &c : cases) {
        std::vector<unsigned char> a = cloud_area(c.count, c.layers);
        EXPECT_EQ(rain_rule_rains(a.data(), c.altitude), c.rains) << c.what;
    }
}
