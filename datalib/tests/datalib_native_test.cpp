// The request block built and walked in a plain byte area: layout of the
// records, the capacity of the area, and the walk over an answered block,
// including blocks a server broke. A small reference server here reads the
// format on its own, so the builder and the walk are each checked against it.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "datalib/request_block.h"

namespace {

struct record_seen {
    uint32_t id, offset, size;
};

// Carries out a block the way the IPC server does: reads fill their data area
// from `vars`, writes store into `vars`. Stops on the terminator or anything
// it does not know. Returns what it saw, in block order.
std::vector<record_seen> serve(unsigned char *area, size_t size, std::vector<unsigned char> &vars)
{
    std::vector<record_seen> seen;
    size_t at = 0;
    while (at + 4 <= size) {
        uint32_t w[3];
        memcpy(&w[0], area + at, 4);
        if (w[0] != 1 && w[0] != 2)
            break;
        memcpy(&w[1], area + at + 4, 8);
        seen.push_back({w[0], w[1], w[2]});
        size_t data = at + (w[0] == 1 ? 16 : 12);
        if (w[2] && w[0] == 1)
            memcpy(area + data, vars.data() + w[1], w[2]);
        else if (w[2])
            memcpy(vars.data() + w[1], area + data, w[2]);
        at = data + w[2];
    }
    return seen;
}

uint32_t word_at(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// An area of exactly `size` heap bytes (ASan sees any access beyond it) and the
// builder's side list, which is too big for the stack of a test.
struct block {
    std::vector<unsigned char> area;
    std::unique_ptr<rb_space> space;
    unsigned char *cursor;

    explicit block(uint32_t size) : area(size, 0xEE), space(new rb_space)
    {
        rb_init(space.get(), area.data(), size);
        cursor = area.data();
    }
    unsigned char *base() { return area.data(); }
    size_t at() const { return (size_t)(cursor - area.data()); }
    bool read(uint32_t offset, uint32_t size, void *to)
    {
        unsigned char *next = rb_add_read(space.get(), cursor, offset, size, to);
        if (next)
            cursor = next;
        return next != NULL;
    }
    bool write(uint32_t offset, uint32_t size, const void *from)
    {
        unsigned char *next = rb_add_write(space.get(), cursor, offset, size, from);
        if (next)
            cursor = next;
        return next != NULL;
    }
};

std::vector<unsigned char> pattern(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (unsigned char)(seed * 31 + i * 7 + 1);
    return v;
}

} // namespace

TEST(RequestBlock, ReadOfFourThenWriteOfTwoIsLaidOutPacked)
{
    block b(64);
    unsigned char dest[4];
    const unsigned char src[2] = {0xAB, 0xCD};
    ASSERT_TRUE(b.read(0x1234, 4, dest));
    ASSERT_TRUE(b.write(0x5678, 2, src));
    EXPECT_EQ(b.at(), 34u) << "read record 0-19, write record 20-33";
    ASSERT_EQ(rb_terminate(b.space.get(), b.cursor), 1);
    EXPECT_EQ(b.at(), 34u) << "the terminator does not move the cursor";

    const unsigned char *a = b.base();
    EXPECT_EQ(word_at(a + 0), 1u) << "read id";
    EXPECT_EQ(word_at(a + 4), 0x1234u);
    EXPECT_EQ(word_at(a + 8), 4u);
#if UINTPTR_MAX > 0xFFFFFFFFu
    EXPECT_EQ(word_at(a + 12), 0u) << "wide pointers: the field holds the read's ordinal";
#else
    EXPECT_EQ(word_at(a + 12), (uint32_t)(uintptr_t)dest) << "the field holds the caller address";
#endif
    for (int i = 16; i < 20; i++)
        EXPECT_EQ(a[i], 0xEE) << "a read's data area is left for the server, byte " << i;
    EXPECT_EQ(word_at(a + 20), 2u) << "write id";
    EXPECT_EQ(word_at(a + 24), 0x5678u);
    EXPECT_EQ(word_at(a + 28), 2u);
    EXPECT_EQ(a[32], 0xAB);
    EXPECT_EQ(a[33], 0xCD);
    EXPECT_EQ(word_at(a + 34), 0u) << "terminator right behind the write";
    EXPECT_EQ(a[38], 0xEE) << "nothing written past the terminator";
}

// A mix of records with odd and zero sizes: each starts where the sizes put
// it, and a served block walks back into the right destinations.
TEST(RequestBlock, OddAndZeroSizesStayPackedAndWalkBack)
{
    struct step {
        bool is_read;
        uint32_t offset, size;
    };
    const step steps[] = {
        {true, 100, 3}, {false, 200, 5}, {true, 300, 1}, {false, 400, 0},
        {true, 500, 0}, {true, 600, 7},  {false, 700, 9}, {true, 800, 254},
    };
    std::vector<unsigned char> vars = pattern(4096, 1);
    std::vector<unsigned char> vars_before = vars;
    block b(4096);
    std::vector<std::vector<unsigned char>> dest, src;
    size_t expect_at = 0;
    for (const step &s : steps) {
        // one guard byte on each side of every destination
        dest.push_back(std::vector<unsigned char>(s.size + 2, 0x5A));
        src.push_back(pattern(s.size, s.offset));
        ASSERT_EQ(b.at(), expect_at);
        if (s.is_read)
            ASSERT_TRUE(b.read(s.offset, s.size, dest.back().data() + 1));
        else
            ASSERT_TRUE(b.write(s.offset, s.size, src.back().data()));
        EXPECT_EQ(word_at(b.base() + expect_at), s.is_read ? 1u : 2u);
        EXPECT_EQ(word_at(b.base() + expect_at + 8), s.size);
        expect_at += (s.is_read ? 16 : 12) + s.size;
    }
    ASSERT_EQ(b.at(), expect_at);
    EXPECT_EQ(expect_at % 2, 1u) << "the case should end on an odd byte";
    ASSERT_EQ(rb_terminate(b.space.get(), b.cursor), 1);

    std::vector<record_seen> seen = serve(b.base(), b.area.size(), vars);
    ASSERT_EQ(seen.size(), sizeof steps / sizeof steps[0]) << "server sees every record";
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].id, steps[i].is_read ? 1u : 2u) << "record " << i;
        EXPECT_EQ(seen[i].offset, steps[i].offset) << "record " << i;
        EXPECT_EQ(seen[i].size, steps[i].size) << "record " << i;
    }
    ASSERT_EQ(rb_walk(b.space.get(), b.base()), 1);
    for (size_t i = 0; i < dest.size(); i++) {
        const step &s = steps[i];
        EXPECT_EQ(dest[i].front(), 0x5A) << "guard before destination " << i;
        EXPECT_EQ(dest[i].back(), 0x5A) << "guard after destination " << i;
        if (s.is_read && s.size) {
            EXPECT_EQ(0, memcmp(dest[i].data() + 1, vars_before.data() + s.offset, s.size))
                << "read " << i << " copied back";
        } else if (s.size) {
            EXPECT_EQ(0, memcmp(vars.data() + s.offset, src[i].data(), s.size))
                << "write " << i << " stored";
            for (size_t k = 1; k + 1 < dest[i].size(); k++)
                EXPECT_EQ(dest[i][k], 0x5A);
        }
    }
}

TEST(RequestBlock, SizeZeroRecordsAreBareHeaders)
{
    block b(64);
    ASSERT_TRUE(b.read(7, 0, NULL)) << "a size 0 read needs no destination";
    EXPECT_EQ(b.at(), 16u);
    ASSERT_TRUE(b.write(8, 0, NULL)) << "a size 0 write needs no source";
    EXPECT_EQ(b.at(), 28u);
    ASSERT_EQ(rb_terminate(b.space.get(), b.cursor), 1);
    EXPECT_EQ(word_at(b.base() + 28), 0u);
    EXPECT_EQ(rb_walk(b.space.get(), b.base()), 1) << "a walk over size 0 records copies nothing";
}

TEST(RequestBlock, TerminatorOnlyBlock)
{
    block b(4);
    ASSERT_EQ(rb_terminate(b.space.get(), b.cursor), 1) << "4 bytes hold the empty block";
    EXPECT_EQ(word_at(b.base()), 0u);
    EXPECT_EQ(rb_walk(b.space.get(), b.base()), 1);

    block tiny(3);
    EXPECT_EQ(rb_terminate(tiny.space.get(), tiny.cursor), 0) << "3 bytes cannot hold a terminator";
    EXPECT_EQ(rb_walk(tiny.space.get(), tiny.base()), 0);
}

TEST(RequestBlock, WriteTakesItsDataAtAppendTime)
{
    block b(64);
    unsigned char src[3] = {1, 2, 3};
    ASSERT_TRUE(b.write(0, 3, src));
    src[0] = 9;
    EXPECT_EQ(b.base()[12], 1) << "the block holds a copy, not a reference";
}

// What fits in an area and what is refused; a refusal writes nothing, marks
// the block so that it cannot be terminated (and so not sent) until rewound.
TEST(RequestBlock, CapacityRefusesWhatWouldNotFit)
{
    struct cap_case {
        const char *what;
        uint32_t area;
        bool is_read;
        uint32_t size;
        bool fits;
    };
    const cap_case cases[] = {
        {"largest read of 64 KiB", 0x10000, true, 65516, true},
        {"one byte more", 0x10000, true, 65517, false},
        {"largest write of 64 KiB", 0x10000, false, 65520, true},
        {"one byte more", 0x10000, false, 65521, false},
        {"read size that wraps 32 bits", 0x10000, true, 0xFFFFFFFFu, false},
        {"write size that wraps 32 bits", 0x10000, false, 0xFFFFFFF4u, false},
        {"read header and terminator exactly", 20, true, 0, true},
        {"read header without room for the terminator", 19, true, 0, false},
        {"write header and terminator exactly", 16, false, 0, true},
        {"write header without room for the terminator", 15, false, 0, false},
    };
    for (const cap_case &c : cases) {
        SCOPED_TRACE(c.what);
        // the area sits in a larger buffer whose tail must stay untouched
        std::vector<unsigned char> buffer(c.area + 64, 0xEE);
        std::unique_ptr<rb_space> space(new rb_space);
        rb_init(space.get(), buffer.data(), c.area);
        std::vector<unsigned char> data(c.fits ? c.size : 16, 0x11);
        unsigned char *next = c.is_read
                                  ? rb_add_read(space.get(), buffer.data(), 1, c.size, data.data())
                                  : rb_add_write(space.get(), buffer.data(), 1, c.size, data.data());
        EXPECT_EQ(next != NULL, c.fits);
        EXPECT_EQ(space->refused != 0, !c.fits);
        EXPECT_EQ(rb_terminate(space.get(), next ? next : buffer.data()), c.fits ? 1 : 0)
            << "a refused block cannot be terminated, so it is never sent";
        if (!c.fits)
            EXPECT_EQ(buffer[0], 0xEE) << "a refused record writes nothing";
        for (size_t i = c.area; i < buffer.size(); i++)
            ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " beyond the area was written";
    }
}

TEST(RequestBlock, RefusalStaysUntilRewind)
{
    block b(64);
    unsigned char d[64];
    ASSERT_TRUE(b.read(1, 4, d));
    EXPECT_FALSE(b.read(2, 100, d)) << "too big for the area";
    EXPECT_FALSE(b.read(3, 1, d)) << "after a refusal nothing more is appended";
    EXPECT_FALSE(b.write(4, 1, d));
    EXPECT_EQ(b.at(), 20u) << "only the first record is in the block";
    EXPECT_EQ(rb_terminate(b.space.get(), b.cursor), 0);
    rb_rewind(b.space.get());
    b.cursor = b.base();
    EXPECT_TRUE(b.read(5, 4, d)) << "a rewound block takes records again";
    EXPECT_EQ(rb_terminate(b.space.get(), b.cursor), 1);
}

TEST(RequestBlock, SideListBoundsTheNumberOfReads)
{
    block b(RB_MAX_READS * 16 + 16 + 4);
    for (int i = 0; i < RB_MAX_READS; i++)
        ASSERT_TRUE(b.read((uint32_t)i, 0, NULL)) << "read " << i;
    EXPECT_FALSE(b.read(0, 0, NULL)) << "the area has room, the side list has not";
    EXPECT_EQ(b.space->refused, 1);
}

// Answered blocks a server broke: the walk stops, keeps the copies it made,
// and never reads past the area nor writes past a destination.
TEST(RequestBlock, WalkStopsOnBrokenAnswers)
{
    enum fault { UNKNOWN_ID, SIZE_BEYOND_AREA, SIZE_CHANGED, DESTINATION_CHANGED,
                 TERMINATOR_LOST, HUGE_WRITE_SIZE };
    struct walk_case {
        const char *what;
        fault f;
    };
    const walk_case cases[] = {
        {"id 7 in the second record", UNKNOWN_ID},
        {"second read's size runs past the area", SIZE_BEYOND_AREA},
        {"second read's size grown by one", SIZE_CHANGED},
        {"second read's destination field changed", DESTINATION_CHANGED},
        {"terminator overwritten, area ends in garbage", TERMINATOR_LOST},
        {"a write's size of 0xFFFFFFFF", HUGE_WRITE_SIZE},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.what);
        block b(16 + 4 + 12 + 2 + 16 + 6 + 16 + 8 + 4);
        unsigned char d1[4], d2[6], d3[8];
        memset(d1, 0, 4);
        memset(d2, 0, 6);
        memset(d3, 0, 8);
        const unsigned char w[2] = {1, 2};
        ASSERT_TRUE(b.read(10, 4, d1));
        size_t write_at = b.at();
        ASSERT_TRUE(b.write(20, 2, w));
        size_t second = b.at();
        ASSERT_TRUE(b.read(30, 6, d2));
        ASSERT_TRUE(b.read(40, 8, d3));
        size_t end = b.at();
        ASSERT_EQ(rb_terminate(b.space.get(), b.cursor), 1);
        ASSERT_EQ(end + 4, b.area.size()) << "the block fills the area exactly";
        // the server's answer: data areas filled with 0xA0 + record number
        memset(b.base() + 16, 0xA1, 4);
        memset(b.base() + second + 16, 0xA2, 6);
        memset(b.base() + second + 16 + 6 + 16, 0xA3, 8);
        unsigned char *a = b.base();
        switch (c.f) {
        case UNKNOWN_ID: rb_put32(a + second, 7); break;
        case SIZE_BEYOND_AREA: rb_put32(a + second + 8, 1000); break;
        case SIZE_CHANGED: rb_put32(a + second + 8, 7); break;
        case DESTINATION_CHANGED: rb_put32(a + second + 12, rb_get32(a + second + 12) + 1); break;
        case TERMINATOR_LOST: rb_put32(a + end, 1); break;
        case HUGE_WRITE_SIZE: rb_put32(a + write_at + 8, 0xFFFFFFFFu); break;
        }
        EXPECT_EQ(rb_walk(b.space.get(), a), 0);
        EXPECT_EQ(d1[0], 0xA1) << "the read before the fault was copied";
        EXPECT_EQ(d1[3], 0xA1);
        if (c.f != TERMINATOR_LOST) {
            EXPECT_EQ(d2[0], 0) << "nothing copied from the broken record on";
            EXPECT_EQ(d3[0], 0);
        } else {
            EXPECT_EQ(d3[7], 0xA3) << "records before the lost terminator were copied";
        }
    }
}

TEST(RequestBlock, WalkOfReadsBeyondTheSideListStops)
{
    // a server that turned a write into a read: no destination was appended
    block b(64);
    const unsigned char w[4] = {1, 2, 3, 4};
    ASSERT_TRUE(b.write(1, 4, w));
    ASSERT_EQ(rb_terminate(b.space.get(), b.cursor), 1);
    rb_put32(b.base(), 1);
    EXPECT_EQ(rb_walk(b.space.get(), b.base()), 0);
}
