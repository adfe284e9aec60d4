// The sync thread's hand-over of position blocks to the presenter: one
// writer, one reader, seqlock slots (see position_handover.h).
#include "sync/position_handover.h"

#include <string.h>

#include "module/base/host_interface.h"

struct position_handover presenter_handover;

namespace {

static_assert((int)HANDOVER_BLOCK == (int)POSITION_BLOCK_SIZE, "the hand-over carries the position block");
enum { BLOCK_WORDS = POSITION_BLOCK_SIZE / 4 };
enum {
    W_ARRIVAL = BLOCK_WORDS,
    W_STAMPED = W_ARRIVAL + 2,
    W_SEQUENCE = W_STAMPED + 1,
    W_COPIED = W_SEQUENCE + 1,
    W_AGE = W_COPIED + 2,
    W_AFTER = W_AGE + 1
};
static_assert(W_AFTER + 2 == HANDOVER_WORDS, "every field has its words");
static_assert(POSITION_BLOCK_SIZE % 4 == 0, "the block is whole words");

void pack(const handover_entry *e, uint32_t w[HANDOVER_WORDS])
{
    memcpy(w, e->block, POSITION_BLOCK_SIZE);
    uint64_t arrival = (uint64_t)e->arrival_us;
    w[W_ARRIVAL] = (uint32_t)arrival;
    w[W_ARRIVAL + 1] = (uint32_t)(arrival >> 32);
    w[W_STAMPED] = e->stamped ? 1u : 0u;
    w[W_SEQUENCE] = e->stamp_sequence;
    w[W_COPIED] = (uint32_t)e->stamp_copied_us;
    w[W_COPIED + 1] = (uint32_t)(e->stamp_copied_us >> 32);
    w[W_AGE] = e->stamp_age_us;
    uint64_t after = (uint64_t)e->after_us;
    w[W_AFTER] = (uint32_t)after;
    w[W_AFTER + 1] = (uint32_t)(after >> 32);
}

void unpack(const uint32_t w[HANDOVER_WORDS], handover_entry *e)
{
    memcpy(e->block, w, POSITION_BLOCK_SIZE);
    e->arrival_us = (int64_t)((uint64_t)w[W_ARRIVAL] | (uint64_t)w[W_ARRIVAL + 1] << 32);
    e->stamped = w[W_STAMPED] != 0;
    e->stamp_sequence = w[W_SEQUENCE];
    e->stamp_copied_us = (uint64_t)w[W_COPIED] | (uint64_t)w[W_COPIED + 1] << 32;
    e->stamp_age_us = w[W_AGE];
    e->after_us = (int64_t)((uint64_t)w[W_AFTER] | (uint64_t)w[W_AFTER + 1] << 32);
}

uint32_t complete_turn(uint32_t n)
{
    return 2u * n + 2u;
}

} // namespace

void handover_put(struct position_handover *h, const struct handover_entry *e)
{
    uint32_t words[HANDOVER_WORDS];
    pack(e, words);
    uint32_t n = h->written.load(std::memory_order_relaxed); // the one writer
    handover_slot *slot = &h->slots[n % HANDOVER_SLOTS];
    slot->turn.store(complete_turn(n) - 1u, std::memory_order_relaxed);
    // a reader that sees any new word also sees the odd turn
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < HANDOVER_WORDS; i++)
        slot->words[i].store(words[i], std::memory_order_relaxed);
    slot->turn.store(complete_turn(n), std::memory_order_release);
    h->written.store(n + 1u, std::memory_order_release);
}

void handover_reader_start(const struct position_handover *h, struct handover_reader *r)
{
    r->next = h->written.load(std::memory_order_acquire);
    r->lost = 0;
}

bool handover_take(const struct position_handover *h, struct handover_reader *r,
                   struct handover_entry *out)
{
    for (;;) {
        uint32_t written = h->written.load(std::memory_order_acquire);
        uint32_t behind = written - r->next;
        if (behind == 0)
            return false;
        if (behind > HANDOVER_SLOTS) {
            // lapped: only the newest ring's worth can still be there
            r->lost += behind - HANDOVER_SLOTS;
            r->next = written - HANDOVER_SLOTS;
        }
        const handover_slot *slot = &h->slots[r->next % HANDOVER_SLOTS];
        uint32_t before = slot->turn.load(std::memory_order_acquire);
        uint32_t words[HANDOVER_WORDS];
        for (int i = 0; i < HANDOVER_WORDS; i++)
            words[i] = slot->words[i].load(std::memory_order_relaxed);
        // every word is read before the turn is looked at again
        std::atomic_thread_fence(std::memory_order_acquire);
        uint32_t after = slot->turn.load(std::memory_order_relaxed);
        uint32_t want = complete_turn(r->next);
        r->next++;
        if (before == want && after == want) {
            unpack(words, out);
            return true;
        }
        r->lost++; // written over while (or before) it was read
    }
}
