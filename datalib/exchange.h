/*
 * One exchange of a data group operation: a fresh IPC client opened on the
 * host's window, the group's pieces appended in order (all reads or all
 * writes), the block processed, the client closed. The client is a scoped
 * local, so its atom and mapping are released on every way out.
 */
#ifndef SKYWEAVE_DATALIB_EXCHANGE_H
#define SKYWEAVE_DATALIB_EXCHANGE_H

#include <stdint.h>

#include "datalib/group_tables.h"
#include "shared/skyweave_ops.h"

/* A piece as one operation call moves it: variable offset, size, caller bytes. */
struct exchange_piece {
    uint32_t offset;
    uint32_t size;
    void *area;
};

enum exchange_kind { EXCHANGE_READ, EXCHANGE_WRITE };

/* 1 when the server carried out the block, else 0. */
int exchange(sw_window window, exchange_kind kind, const exchange_piece *pieces, unsigned count);

/* The same for a fixed group of at most GROUP_PIECES_MAX pieces (an engine's
   fourteen the most) whose places are given relative to one caller buffer. */
enum { GROUP_PIECES_MAX = ENGINE_PIECES };
int exchange_group(sw_window window, exchange_kind kind, const group_piece *group,
                   unsigned count, void *area);

#endif
