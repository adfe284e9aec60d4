/*
 * The hand-over of received position blocks from the sync thread to the
 * presenter (sync/presenter.h) on a client that smooths: a ring of fixed
 * slots with one writer and one reader, without a lock and without waiting.
 * The writer never waits for the reader: when the reader falls a whole ring
 * behind (held, or slow), the oldest entries are written over, and the
 * reader finds out from each slot's turn number and counts them as lost.
 *
 * Each slot is a seqlock: its turn is odd while the writer fills it and
 * 2n + 2 once it holds entry n complete; its words are atomics, so a read
 * that races a write is defined and is thrown away when the turn changed
 * under it. Nothing allocates.
 */
#ifndef SKYWEAVE_SYNC_POSITION_HANDOVER_H
#define SKYWEAVE_SYNC_POSITION_HANDOVER_H

#include <atomic>
#include <stdint.h>

enum {
    HANDOVER_SLOTS = 32,
    HANDOVER_BLOCK = 36, /* the position block (host_interface.h) */
    /* the block, the arrival time, the stamp's flag, sequence, time and the
       block's age, the last empty receive */
    HANDOVER_WORDS = HANDOVER_BLOCK / 4 + 2 + 1 + 1 + 2 + 1 + 2
};

/* One received block as the presenter takes it. */
struct handover_entry {
    uint8_t block[HANDOVER_BLOCK];
    int64_t arrival_us;       /* local clock */
    bool stamped;             /* the datagram carried a valid stamp */
    uint32_t stamp_sequence;  /* the stamp, when stamped */
    uint64_t stamp_copied_us;
    uint32_t stamp_age_us;    /* how long before stamp_copied_us the block was true */
    /* local clock: the datagram came after this (the receive before it found
       nothing), or a mark (sync/clock_state.h: unknown, or taken as it came) */
    int64_t after_us;
};

struct handover_slot {
    std::atomic<uint32_t> turn;
    std::atomic<uint32_t> words[HANDOVER_WORDS];
};

struct position_handover {
    std::atomic<uint32_t> written; /* entries put so far (wraps) */
    struct handover_slot slots[HANDOVER_SLOTS];
};

/* The reader's own place in the ring. */
struct handover_reader {
    uint32_t next;  /* the entry it takes next */
    uint32_t lost;  /* entries written over before it took them */
};

/* The process's one hand-over, on a client that presents. Writer sync: the
   block of every full datagram while started. Reader the presenter thread. */
extern struct position_handover presenter_handover;

/* Writer: puts one entry; never waits. */
void handover_put(struct position_handover *h, const struct handover_entry *e);

/* Reader: from now on, the entries put after this call. */
void handover_reader_start(const struct position_handover *h, struct handover_reader *r);

/* Reader: the oldest entry not taken yet that is still whole; false when
   there is none. */
bool handover_take(const struct position_handover *h, struct handover_reader *r,
                   struct handover_entry *out);

#endif
