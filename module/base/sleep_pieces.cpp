// Cuts a long sleep into pieces of at most SLEEP_PIECE_MAX_MS (see
// sleep_pieces.h).
#include "module/base/sleep_pieces.h"

bool sleep_in_pieces(uint64_t ms, sleep_piece_fn sleep_piece, void *context)
{
    if (ms == 0)
        return sleep_piece(context, 0);
    while (ms > 0) {
        uint32_t piece = ms > SLEEP_PIECE_MAX_MS ? (uint32_t)SLEEP_PIECE_MAX_MS : (uint32_t)ms;
        if (!sleep_piece(context, piece))
            return false;
        ms -= piece;
    }
    return true;
}
