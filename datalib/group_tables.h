/*
 * Where each data group lives in the IPC server's variable space: the fixed
 * offsets and sizes that the data group operations send, in the order of the
 * records in the block. Tables only, no platform, so that the layouts are
 * checked natively (every buffer byte covered once, the steps between engines).
 */
#ifndef SKYWEAVE_DATALIB_GROUP_TABLES_H
#define SKYWEAVE_DATALIB_GROUP_TABLES_H

#include <stdint.h>

/* One piece of a group: `size` bytes at variable `offset`, at `start` in the
   caller's buffer. */
struct group_piece {
    uint32_t offset;
    uint32_t size;
    uint32_t start;
};

enum {
    ENGINES = 4,
    ENGINE_PIECES = 14,       /* engine 1 */
    ENGINE_SHARED_PIECES = 10 /* engines 2, 3 and 4: the first ten only */
};

/* Offsets of the pieces of each engine; engine_piece_size gives the sizes. */
extern const uint32_t engine_offset[ENGINES][ENGINE_PIECES];
extern const uint32_t engine_piece_size[ENGINE_PIECES];

/* Pieces of engine `engine` (0 to 3): 14 for the first, 10 for the others. */
unsigned engine_pieces(unsigned engine);

/* Piece `piece` of engine `engine`, with its place in the buffer. */
group_piece engine_piece(unsigned engine, unsigned piece);

/* All pieces of engine `engine` into `out`, in order; how many. */
unsigned engine_group(unsigned engine, group_piece out[ENGINE_PIECES]);

/* Weather pieces: the caller gives the buffers and sizes, the group fixes where
   they are read and where they are written. */
struct weather_piece {
    uint32_t read_offset;
    uint32_t write_offset;
};
enum { WEATHER_CLOUDS, WEATHER_VISIBILITY, WEATHER_PRESS, WEATHER_TEMP, WEATHER_WIND,
       WEATHER_PIECES };
extern const weather_piece weather[WEATHER_PIECES];

/* Control surfaces (75 bytes) and autopilot (88 bytes). */
enum { CONTROL_SURFACE_PIECES = 2, AUTOPILOT_PIECES = 1 };
extern const group_piece control_surfaces[CONTROL_SURFACE_PIECES];
extern const group_piece autopilot[AUTOPILOT_PIECES];

/* The cloud area that itsraining reads. */
enum { RAIN_OFFSET = 0x540000 };

#endif
