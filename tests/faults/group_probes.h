/*
 * Where each data group can be seen in the IPC server's variable space on
 * both sides: the offsets a server's read operation takes a piece from and
 * the offsets a client's write operation puts it at (the same, except for
 * the weather groups, which are read from one area and written to another).
 * A probe writes a distinct pattern at the server's offsets and waits until
 * every client shows it at its own.
 */
#ifndef SKYWEAVE_TESTS_FAULTS_GROUP_PROBES_H
#define SKYWEAVE_TESTS_FAULTS_GROUP_PROBES_H

#include <stdint.h>
#include <vector>

struct group_probe {
    const char *group;      // the DataToHandle switch
    uint32_t server_offset; // where the server's read takes it
    uint32_t client_offset; // where the client's write puts it
    uint32_t size;
    bool weather;           // travels only while the weather byte is set
};

// With LandingLights and Engine4 both on, the lights' second byte travels as
// engine 4's first byte: the server's 0x2300 shows at the client's 0x0D0D.
static const group_probe group_probes[] = {
    {"LandingLights", 0x0D0C, 0x0D0C, 1, false},
    {"LandingLights+Engine4", 0x2300, 0x0D0D, 1, false},
    {"Frequencies", 0x034C, 0x034C, 63, false},
    {"Frequencies", 0x0C4E, 0x0C4E, 2, false},
    {"Autopilot", 0x07BC, 0x07BC, 88, false},
    {"Speeds", 0x029C, 0x029C, 1, false},
    {"Speeds", 0x02B4, 0x02B4, 28, false},
    {"Speeds", 0x0330, 0x0330, 2, false},
    {"Engine1", 0x2000, 0x2000, 140, false},
    {"Engine1", 0x3AE0, 0x3AE0, 176, false},
    {"Engine1", 0x2F58, 0x2F58, 4, false},
    {"Engine1", 0x0B74, 0x0B74, 48, false},
    {"Engine1", 0x11D0, 0x11D0, 4, false},
    {"ControlSurfaces", 0x2F80, 0x2F80, 1, false},
    {"ControlSurfaces", 0x0BB2, 0x0BB2, 74, false},
    {"Engine2", 0x2100, 0x2100, 140, false},
    {"Engine2", 0x3A20, 0x3A20, 176, false},
    {"Engine3", 0x2200, 0x2200, 140, false},
    {"Engine3", 0x3960, 0x3960, 176, false},
    {"Engine4", 0x2300, 0x2300, 140, false},
    {"Engine4", 0x38A0, 0x38A0, 176, false},
    {"Clouds", 0x540000, 0x560000, 504, true},
    {"Clouds", 0x140000, 0x160000, 210, true},
    {"AllMeteo", 0x240000, 0x260000, 8, true},
    {"AllMeteo", 0x340000, 0x360000, 300, true},
    {"AllMeteo", 0x440000, 0x460000, 400, true},
};

enum { GROUP_PROBE_COUNT = sizeof group_probes / sizeof group_probes[0] };

// A pattern of its own for each probe and round, no byte 0.
static inline std::vector<unsigned char> probe_pattern(unsigned probe, unsigned round, uint32_t size)
{
    std::vector<unsigned char> b(size);
    for (uint32_t i = 0; i < size; i++)
        b[i] = (unsigned char)(1 + (probe * 37 + round * 101 + i * 7) % 255);
    return b;
}

#endif
