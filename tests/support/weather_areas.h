// Where the two weather groups lie in the IPC server's variable space: a
// server's read operations take them from the read areas, a client's write
// operations put them into the write areas (which the stand-in IPC server
// mirrors into the read areas). The weather tests and the demo compare a
// server's read areas with a client's write areas.
#ifndef SKYWEAVE_TESTS_SUPPORT_WEATHER_AREAS_H
#define SKYWEAVE_TESTS_SUPPORT_WEATHER_AREAS_H

#include <stdint.h>

struct weather_area {
    const char *name;
    uint32_t server_read;  // where the server's read takes it
    uint32_t client_write; // where the client's write puts it
    uint32_t size;
};

static const weather_area weather_areas[] = {
    {"clouds", 0x540000, 0x560000, 504},
    {"visibility", 0x140000, 0x160000, 210},
    {"pressure", 0x240000, 0x260000, 8},
    {"temperature", 0x340000, 0x360000, 300},
    {"wind", 0x440000, 0x460000, 400},
};

enum { WEATHER_AREA_COUNT = sizeof weather_areas / sizeof weather_areas[0] };

#endif
