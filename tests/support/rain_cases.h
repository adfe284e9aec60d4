/*
 * The cases of the rain check on hand-made cloud areas, written out once for
 * both places that judge them: the layer walk itself (native, under ASan) and
 * the itsraining export reading the area through the IPC server (Wine). An
 * area is the 600 bytes that itsraining reads: the layer count at bytes 2-3,
 * and per layer i its level word at 4 + 24i and its rain word at 22 + 24i.
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_RAIN_CASES_H
#define SKYWEAVE_TESTS_SUPPORT_RAIN_CASES_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <vector>

enum { RAIN_CLOUD_AREA = 600, RAIN_CLOUD_AREA_OFFSET = 0x540000 };

struct rain_layer {
    int index;
    uint16_t level, rain;
};

struct rain_case {
    const char *what;
    int16_t count;
    std::initializer_list<rain_layer> layers;
    uint32_t altitude;
    int rains;
};

static const rain_case rain_cases[] = {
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
    {"count 300 stops at layer 24 too", 300, {{24, 3000, 1}}, 1000, 1},
    {"largest count reads nothing past the area", 32767, {{23, 100, 1}}, 1000, 0},
};

/* The case's cloud area: exactly RAIN_CLOUD_AREA bytes, little-endian words. */
inline std::vector<unsigned char> rain_cloud_area(const rain_case &c)
{
    std::vector<unsigned char> a(RAIN_CLOUD_AREA, 0);
    a[2] = (unsigned char)c.count;
    a[3] = (unsigned char)((uint16_t)c.count >> 8);
    for (const rain_layer &l : c.layers) {
        size_t at = (size_t)l.index * 24;
        a[at + 4] = (unsigned char)l.level;
        a[at + 5] = (unsigned char)(l.level >> 8);
        a[at + 22] = (unsigned char)l.rain;
        a[at + 23] = (unsigned char)(l.rain >> 8);
    }
    return a;
}

#endif
