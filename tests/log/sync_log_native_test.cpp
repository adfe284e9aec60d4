// What the sync thread hands the log: counters only while the log is on, the
// event queue (order, wrap-around, a full queue drops and counts), and the
// notes, also with a writer and a reader on two threads at once.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>

#include "module/base/sync_log.h"

namespace {

// Exercises the state through which the sync thread reports to the log: counters, a bounded event
// queue and address notes. All tests share this one object, so each begins with a reset that also
// switches counting on or off. The single-threaded tests fix the basic rules; two others run a
// writer thread against the test's own thread and use values that reveal lost, reordered or mixed
// data.
sync_log_state log_state; // static storage, like the module's

TEST(SyncLog, CountsOnlyWhileOn)
{
    sync_log_reset(&log_state, 0);
    sync_log_count(&log_state, LOG_SENT);
    EXPECT_EQ(sync_log_read(&log_state, LOG_SENT), 0u) << "LogFile 0: nothing counted";
    sync_log_reset(&log_state, 1);
    sync_log_count(&log_state, LOG_SENT);
    sync_log_count(&log_state, LOG_SENT);
    sync_log_count(&log_state, LOG_TOO_LONG);
    EXPECT_EQ(sync_log_read(&log_state, LOG_SENT), 2u);
    EXPECT_EQ(sync_log_read(&log_state, LOG_TOO_LONG), 1u);
    EXPECT_EQ(sync_log_read(&log_state, LOG_RECEIVED), 0u);
    sync_log_reset(&log_state, 1);
    EXPECT_EQ(sync_log_read(&log_state, LOG_SENT), 0u) << "a reset starts again from nothing";
}

// The number goes into both tick and length, so a reader can tell an event put together from two
// different writes.
log_event event(uint32_t n)
{
    log_event e = {};
    e.tick = n;
    e.kind = LOG_EVENT_FIRST_DATAGRAM;
    e.length = (int32_t)n;
    return e;
}

TEST(SyncLog, QueueKeepsOrderAcrossWrapAroundAndDropsWhenFull)
{
    sync_log_reset(&log_state, 1);
    log_queue *q = &log_state.queue;
    log_event e;
    EXPECT_FALSE(log_queue_pop(q, &e)) << "empty";
    uint32_t next_in = 0, next_out = 0;
    for (int round = 0; round < 5; round++) { // well past one lap of the slots
        // Forty events are in the queue at the peak of each round, so it must have at least 40
        // slots for these pushes to succeed.
        for (int i = 0; i < 40; i++)
            ASSERT_TRUE(log_queue_push(q, &(e = event(next_in++))));
        for (int i = 0; i < 40; i++) {
            ASSERT_TRUE(log_queue_pop(q, &e));
            EXPECT_EQ(e.tick, next_out++);
        }
    }
    // Every slot is usable: the queue takes LOG_QUEUE_SLOTS events before it refuses, with none
    // kept empty to tell full from empty.
    for (int i = 0; i < LOG_QUEUE_SLOTS; i++)
        ASSERT_TRUE(log_queue_push(q, &(e = event(next_in++))));
    // The odd number 999999 would break the run of ticks checked below if the refused push had
    // overwritten a slot.
    EXPECT_FALSE(log_queue_push(q, &(e = event(999999)))) << "full";
    EXPECT_EQ(q->dropped.load(), 1u);
    for (int i = 0; i < LOG_QUEUE_SLOTS; i++) {
        ASSERT_TRUE(log_queue_pop(q, &e));
        EXPECT_EQ(e.tick, next_out++) << "the dropped event is the newest, the rest intact";
    }
    EXPECT_FALSE(log_queue_pop(q, &e));
}

TEST(SyncLog, ProducerAndConsumerOnTwoThreads)
{
    // The reset must also clear the dropped count, or the sum at the end would include drops from
    // an earlier test.
    sync_log_reset(&log_state, 1);
    log_queue *q = &log_state.queue;
    const uint32_t total = 200000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (uint32_t i = 0; i < total; i++) {
            log_event e = event(i);
            // The result is ignored on purpose: a full queue does not make the producer wait, and
            // the queue counts the loss itself.
            log_queue_push(q, &e);
        }
        done = true;
    });
    uint32_t taken = 0, last = 0;
    bool first = true, ordered = true;
    log_event e;
    for (;;) {
        // The flag is read before the queue is emptied. Read afterwards, it could turn true just
        // after the last pop, and events pushed in between would be left behind and missing from
        // the sum.
        bool finished = done.load();
        while (log_queue_pop(q, &e)) {
            // Ticks need only rise, not follow one another, because drops leave gaps. The first
            // event is exempt, since tick 0 is not greater than the initial last of 0.
            ordered = ordered && (first || e.tick > last) && e.length == (int32_t)e.tick;
            first = false;
            last = e.tick;
            taken++;
        }
        if (finished)
            break;
    }
    producer.join();
    EXPECT_TRUE(ordered) << "events come out whole and in the order they went in";
    EXPECT_EQ(taken + q->dropped.load(), total) << "every event is taken or counted as dropped";
}

// Every field follows from n, with odd numbers giving length 4 and even ones the maximum. All
// bytes are filled even for the short length, so whole arrays can be compared.
log_address address_of(uint32_t n)
{
    log_address a = {};
    a.length = (n & 1) ? 4 : LOG_ADDRESS_MAX;
    for (int i = 0; i < LOG_ADDRESS_MAX; i++)
        a.bytes[i] = (uint8_t)(n + (uint32_t)i);
    a.port = (uint16_t)n;
    return a;
}

TEST(SyncLog, NotesAreReadWhole)
{
    sync_log_reset(&log_state, 1);
    log_address a;
    int32_t v;
    EXPECT_FALSE(log_note_read(&log_state.last_refused, &a, &v)) << "never written";
    log_address w = address_of(7);
    log_note_write(&log_state.last_refused, &w, -5);
    ASSERT_TRUE(log_note_read(&log_state.last_refused, &a, &v));
    EXPECT_EQ(a.length, 4);
    EXPECT_EQ(memcmp(a.bytes, w.bytes, sizeof a.bytes), 0);
    EXPECT_EQ(a.port, w.port);
    EXPECT_EQ(v, -5);

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t n = 0; n < 300000; n++) {
            log_address x = address_of(n);
            log_note_write(&log_state.last_send_error, &x, (int32_t)n);
        }
        done = true;
    });
    bool whole = true;
    while (!done.load()) {
        // A read may yield nothing, for instance before the first write; the loop then simply
        // tries again.
        if (!log_note_read(&log_state.last_send_error, &a, &v))
            continue;
        // The note's value is the n it was written with, so the matching address can be rebuilt
        // from it. Any field from another write then shows up as a difference.
        log_address want = address_of((uint32_t)v);
        whole = whole && a.length == want.length && a.port == want.port &&
                memcmp(a.bytes, want.bytes, sizeof a.bytes) == 0;
    }
    writer.join();
    EXPECT_TRUE(whole) << "a note read while it is written is one write's, never a mix";
}

} // namespace
