/*
 * readblock and writeblock: one piece of the caller's offset and size. A size
 * that does not fit in the shared memory (more than 65,516 bytes to read or
 * 65,520 to write) is refused by the block, and the operation returns 0.
 */
#include "datalib/exports.h"

#include "datalib/exchange.h"

int SKYWEAVE_OP readblock(sw_window window, uint32_t offset, uint32_t size, void *area)
{
    exchange_piece piece = {offset, size, area};
    return exchange(window, EXCHANGE_READ, &piece, 1);
}

int SKYWEAVE_OP writeblock(sw_window window, uint32_t offset, uint32_t size, void *area)
{
    exchange_piece piece = {offset, size, area};
    return exchange(window, EXCHANGE_WRITE, &piece, 1);
}
