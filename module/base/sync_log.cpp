// The counters, notes and event queue the sync thread hands the log (see
// sync_log.h): lock-free, nothing allocated.
#include "module/base/sync_log.h"

#include <string.h>

#include <initializer_list>

struct sync_log_state sync_log; /* off, nothing counted */

void sync_log_reset(struct sync_log_state *log, uint32_t on)
{
    for (auto &c : log->counts)
        c.store(0, std::memory_order_relaxed);
    for (struct log_note *n : {&log->last_refused, &log->last_send_error, &log->last_key_failure}) {
        n->sequence.store(0, std::memory_order_relaxed);
        for (auto &w : n->words)
            w.store(0, std::memory_order_relaxed);
    }
    log->queue.head.store(0, std::memory_order_relaxed);
    log->queue.tail.store(0, std::memory_order_relaxed);
    log->queue.dropped.store(0, std::memory_order_relaxed);
    log->on.store(on, std::memory_order_release);
}

// The address and the value in five words: bytes 0-3, 4-7, 8-9 and the port,
// the length, the value.
static void pack(const struct log_address *a, int32_t value, uint32_t w[5])
{
    uint8_t b[12] = {};
    memcpy(b, a->bytes, sizeof a->bytes);
    memcpy(b + 10, &a->port, 2);
    memcpy(w, b, 12);
    w[3] = a->length;
    w[4] = (uint32_t)value;
}

static void unpack(const uint32_t w[5], struct log_address *a, int32_t *value)
{
    uint8_t b[12];
    memcpy(b, w, 12);
    memcpy(a->bytes, b, sizeof a->bytes);
    memcpy(&a->port, b + 10, 2);
    // A length beyond the address array becomes 0, so code that trusts it does not run past the
    // bytes.
    a->length = (uint8_t)(w[3] <= LOG_ADDRESS_MAX ? w[3] : 0);
    *value = (int32_t)w[4];
}

// Relies on one writer at a time, because the sequence is loaded and stored in separate steps. The
// first write after a reset takes it from 0 to 1 while filling, then to 2.
void log_note_write(struct log_note *note, const struct log_address *address, int32_t value)
{
    uint32_t w[5];
    pack(address, value, w);
    uint32_t s = note->sequence.load(std::memory_order_relaxed);
    note->sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < 5; i++)
        note->words[i].store(w[i], std::memory_order_relaxed);
    note->sequence.store(s + 2, std::memory_order_release);
}

// Reading does not use the note up: the same value comes back until the next write. When nothing
// was written since the reset, the outputs stay untouched.
bool log_note_read(const struct log_note *note, struct log_address *address, int32_t *value)
{
    uint32_t w[5];
    for (;;) {
        uint32_t before = note->sequence.load(std::memory_order_acquire);
        if (before == 0)
            return false;
        if (before & 1)
            continue; // a write is under way: it is a few stores long
        for (int i = 0; i < 5; i++)
            w[i] = note->words[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (note->sequence.load(std::memory_order_relaxed) == before)
            break;
    }
    unpack(w, address, value);
    return true;
}

bool log_queue_push(struct log_queue *queue, const struct log_event *event)
{
    uint32_t head = queue->head.load(std::memory_order_relaxed);
    // Head and tail count on without being reduced to a slot number, so their difference is the
    // fill level even after wrapping. The acquire pairs with the release in log_queue_pop, so a
    // slot is reused only after its event was copied out.
    if (head - queue->tail.load(std::memory_order_acquire) >= LOG_QUEUE_SLOTS) {
        queue->dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    queue->slots[head % LOG_QUEUE_SLOTS] = *event;
    // Publishes the event only once its slot is filled; the slots are plain memory and depend on
    // this order.
    queue->head.store(head + 1, std::memory_order_release);
    return true;
}

bool log_queue_pop(struct log_queue *queue, struct log_event *event)
{
    uint32_t tail = queue->tail.load(std::memory_order_relaxed);
    if (tail == queue->head.load(std::memory_order_acquire))
        return false;
    *event = queue->slots[tail % LOG_QUEUE_SLOTS];
    queue->tail.store(tail + 1, std::memory_order_release);
    return true;
}
