/*
 * The variable offsets and sizes of the data groups (see group_tables.h).
 * Offsets of pieces 1 to 6 step upwards from one engine to the next, pieces 8
 * to 10 downwards; piece 7 is one offset for all four engines, and pieces 11
 * to 14 travel with engine 1 only (0 in the other rows: never sent).
 */
#include "datalib/group_tables.h"

const uint32_t engine_piece_size[ENGINE_PIECES] = {
    140, 49, 16, 28, 8, 4, 8, 12, 181, 176, 4, 8, 48, 4,
};

const uint32_t engine_offset[ENGINES][ENGINE_PIECES] = {
    {0x2000, 0x2400, 0x2880, 0x2B08, 0x3438, 0x34E8, 0x3540, 0x3580, 0x37E0, 0x3AE0,
     0x2F58, 0x3B98, 0x0B74, 0x11D0},
    {0x2100, 0x2500, 0x2890, 0x2C08, 0x3440, 0x34EC, 0x3540, 0x3570, 0x3720, 0x3A20},
    {0x2200, 0x2600, 0x28A0, 0x2D08, 0x3448, 0x34F0, 0x3540, 0x3560, 0x3660, 0x3960},
    {0x2300, 0x2700, 0x28B0, 0x2E08, 0x3450, 0x34F4, 0x3540, 0x3550, 0x35A0, 0x38A0},
};

unsigned engine_pieces(unsigned engine)
{
    return engine == 0 ? ENGINE_PIECES : ENGINE_SHARED_PIECES;
}

group_piece engine_piece(unsigned engine, unsigned piece)
{
    group_piece p;
    p.offset = engine_offset[engine][piece];
    p.size = engine_piece_size[piece];
    p.start = 0;
    for (unsigned i = 0; i < piece; i++)
        p.start += engine_piece_size[i];
    return p;
}

unsigned engine_group(unsigned engine, group_piece out[ENGINE_PIECES])
{
    unsigned count = engine_pieces(engine);
    for (unsigned i = 0; i < count; i++)
        out[i] = engine_piece(engine, i);
    return count;
}

const weather_piece weather[WEATHER_PIECES] = {
    {0x540000, 0x560000}, /* clouds */
    {0x140000, 0x160000}, /* visibility */
    {0x240000, 0x260000}, /* press */
    {0x340000, 0x360000}, /* temp */
    {0x440000, 0x460000}, /* wind */
};

const group_piece control_surfaces[CONTROL_SURFACE_PIECES] = {
    {0x2F80, 1, 0},
    {0x0BB2, 74, 1},
};

const group_piece autopilot[AUTOPILOT_PIECES] = {
    {0x07BC, 88, 0},
};
