// The hand-over from the sync thread to the presenter: entries come out
// whole and in order, a reader a whole ring behind loses the oldest and
// counts them, a reader starts at the present, and under a writer that
// never waits on another thread no entry is ever torn.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>

#include "module/base/host_interface.h"
#include "sync/position_handover.h"

namespace {

// Entry n: every byte and field derived from n, so a torn one shows.
handover_entry entry_of(uint32_t n)
{
    handover_entry e;
    for (int i = 0; i < POSITION_BLOCK_SIZE; i++)
        e.block[i] = (uint8_t)(n * 7 + i);
    e.arrival_us = (int64_t)n * 40000 - 5;
    e.stamped = n % 3 != 0;
    e.stamp_sequence = n * 11;
    e.stamp_copied_us = (uint64_t)n << 33 | n;
    e.stamp_age_us = n * 13 + 1;
    e.after_us = n % 5 == 0 ? INT64_MIN : -((int64_t)n << 35) - 3;
    return e;
}

bool is_entry(const handover_entry &e, uint32_t n)
{
    handover_entry want = entry_of(n);
    return memcmp(e.block, want.block, POSITION_BLOCK_SIZE) == 0 && e.arrival_us == want.arrival_us &&
           e.stamped == want.stamped && e.stamp_sequence == want.stamp_sequence &&
           e.stamp_copied_us == want.stamp_copied_us && e.stamp_age_us == want.stamp_age_us &&
           e.after_us == want.after_us;
}

struct ring {
    position_handover h = {};
};

TEST(Handover, EntriesComeOutWholeAndInOrder)
{
    ring r;
    handover_reader reader;
    handover_reader_start(&r.h, &reader);
    handover_entry got;
    EXPECT_FALSE(handover_take(&r.h, &reader, &got)) << "nothing put yet";
    for (uint32_t n = 0; n < 5; n++) {
        handover_entry e = entry_of(n);
        handover_put(&r.h, &e);
    }
    for (uint32_t n = 0; n < 5; n++) {
        ASSERT_TRUE(handover_take(&r.h, &reader, &got)) << n;
        EXPECT_TRUE(is_entry(got, n)) << n;
    }
    EXPECT_FALSE(handover_take(&r.h, &reader, &got));
    EXPECT_EQ(reader.lost, 0u);
    // round and round the ring, one at a time
    for (uint32_t n = 5; n < 5 + 3 * HANDOVER_SLOTS; n++) {
        handover_entry e = entry_of(n);
        handover_put(&r.h, &e);
        ASSERT_TRUE(handover_take(&r.h, &reader, &got));
        EXPECT_TRUE(is_entry(got, n)) << n;
    }
    EXPECT_EQ(reader.lost, 0u);
}

TEST(Handover, AReaderLappedLosesTheOldestAndCountsThem)
{
    struct { uint32_t put, lost; } cases[] = {
        {HANDOVER_SLOTS, 0}, {HANDOVER_SLOTS + 1, 1}, {HANDOVER_SLOTS + 8, 8}, {5 * HANDOVER_SLOTS + 3, 4 * HANDOVER_SLOTS + 3},
    };
    for (auto &c : cases) {
        ring r;
        handover_reader reader;
        handover_reader_start(&r.h, &reader);
        for (uint32_t n = 0; n < c.put; n++) {
            handover_entry e = entry_of(n);
            handover_put(&r.h, &e);
        }
        handover_entry got;
        uint32_t n = c.lost;
        while (handover_take(&r.h, &reader, &got)) {
            EXPECT_TRUE(is_entry(got, n)) << "put " << c.put << ", entry " << n;
            n++;
        }
        EXPECT_EQ(n, c.put) << "the newest ring's worth comes out";
        EXPECT_EQ(reader.lost, c.lost) << "put " << c.put;
    }
}

TEST(Handover, AReaderStartsAtThePresentAndTheCountsWrap)
{
    ring r;
    // a writer near the end of its count: the turn and the count wrap
    r.h.written = 0xFFFFFFFFu - 3;
    handover_reader early;
    handover_reader_start(&r.h, &early);
    for (uint32_t n = 0; n < 6; n++) {
        handover_entry e = entry_of(n);
        handover_put(&r.h, &e);
    }
    handover_reader late;
    handover_reader_start(&r.h, &late);
    handover_entry got;
    EXPECT_FALSE(handover_take(&r.h, &late, &got)) << "what came before the start is not taken";
    handover_entry e = entry_of(6);
    handover_put(&r.h, &e);
    ASSERT_TRUE(handover_take(&r.h, &late, &got));
    EXPECT_TRUE(is_entry(got, 6));
    for (uint32_t n = 0; n < 7; n++) {
        ASSERT_TRUE(handover_take(&r.h, &early, &got)) << n;
        EXPECT_TRUE(is_entry(got, n)) << "across the wrap: " << n;
    }
    EXPECT_EQ(early.lost, 0u);
}

// A writer that puts as fast as it can, a reader that takes as it likes:
// whatever comes out is a whole entry, newer than the one before, and every
// entry put is either taken or counted lost.
TEST(Handover, TwoThreadsNeverTearAnEntry)
{
    static ring r;
    r.h.written = 0;
    handover_reader reader;
    handover_reader_start(&r.h, &reader);
    const uint32_t total = 400000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t n = 0; n < total; n++) {
            handover_entry e = entry_of(n);
            handover_put(&r.h, &e);
        }
        done = true;
    });
    uint32_t taken = 0, torn = 0, disorder = 0;
    int64_t last = -1;
    handover_entry got;
    for (;;) {
        bool finished = done.load();
        while (handover_take(&r.h, &reader, &got)) {
            uint32_t n = got.stamp_sequence / 11;
            if (!is_entry(got, n))
                torn++;
            if ((int64_t)n <= last)
                disorder++;
            last = n;
            taken++;
        }
        if (finished)
            break;
        if (taken % 7 == 0)
            std::this_thread::yield(); // let the writer lap the reader now and then
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(disorder, 0u);
    EXPECT_EQ(taken + reader.lost, total);
    EXPECT_EQ(last, (int64_t)total - 1) << "the newest entry is taken";
    printf("taken %u, lost %u of %u\n", taken, reader.lost, total);
}

} // namespace
