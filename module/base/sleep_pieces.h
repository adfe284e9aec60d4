/*
 * Long sleeps in pieces: every sleep of the module that may be longer than a
 * 32-bit wait can say (ForceEvery is seconds, up to 2^32 of them) is cut here,
 * and only here, into pieces of at most SLEEP_PIECE_MAX_MS. A piece stays below
 * the "wait forever" value and can be measured with 32-bit tick differences.
 * Platform-free: the caller hands in the sleep of one piece.
 */
#ifndef SKYWEAVE_MODULE_BASE_SLEEP_PIECES_H
#define SKYWEAVE_MODULE_BASE_SLEEP_PIECES_H

#include <stdint.h>

enum { SLEEP_PIECE_MAX_MS = 0x7FFFFFFF };

/* Sleeps one piece of ms (at most SLEEP_PIECE_MAX_MS); false when the sleeper
   must stop (its thread is to end). */
typedef bool (*sleep_piece_fn)(void *context, uint32_t ms);

/* ms in pieces, in order, the last one the rest; one piece of 0 for 0. Stops
   at the first piece that returns false, and returns false then. */
bool sleep_in_pieces(uint64_t ms, sleep_piece_fn sleep_piece, void *context);

#endif
