/*
 * Where the data groups of skyweavedata lie in the IPC server's variable
 * space, written out once for every test that checks them (the exports under
 * Wine, the groups carried from host to host): taken from the groups' own
 * layout, never from the library's tables, so that a wrong table there shows.
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_DATA_GROUP_OFFSETS_H
#define SKYWEAVE_TESTS_SUPPORT_DATA_GROUP_OFFSETS_H

#include <stdint.h>

/* The engine groups: 14 pieces for engine 1, the first 10 for engines 2 to 4,
   back to back in the caller's buffer in this order. */
enum { ENGINE1_PIECE_COUNT = 14, ENGINE_PIECE_COUNT = 10, ENGINE_SHARED_OFFSET_PIECE = 6 };

static const uint32_t engine_piece_size[ENGINE1_PIECE_COUNT] = {
    140, 49, 16, 28, 8, 4, 8, 12, 181, 176, 4, 8, 48, 4};

/* Decimal, in block order; piece 7 (index ENGINE_SHARED_OFFSET_PIECE) is one
   offset for all four engines. */
static const uint32_t engine_offset[4][ENGINE1_PIECE_COUNT] = {
    {8192, 9216, 10368, 11016, 13368, 13544, 13632, 13696, 14304, 15072, 12120, 15256, 2932, 4560},
    {8448, 9472, 10384, 11272, 13376, 13548, 13632, 13680, 14112, 14880},
    {8704, 9728, 10400, 11528, 13384, 13552, 13632, 13664, 13920, 14688},
    {8960, 9984, 10416, 11784, 13392, 13556, 13632, 13648, 13728, 14496},
};

/* The fixed groups: {variable offset, size}, in buffer and block order. */
struct group_piece_ref {
    uint32_t offset, size;
};
static const group_piece_ref control_surfaces_pieces[2] = {{12160, 1}, {2994, 74}};
static const group_piece_ref autopilot_piece = {1980, 88};

#endif
