// Request block executor: well-formed blocks are carried out in order,
// anything that breaks the bounds or has an unknown id is answered 0 and
// touches nothing.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "host/ipc_exec.h"
#include "host/ipc_space.h"

namespace {

// Builds request blocks byte by byte and runs them through ipc_exec_block over a fresh variable
// space. Block appends records, ending with id 0; the fixture hands the executor callbacks that
// count each call before passing it on to the space. A test can therefore compare three things:
// the answer, the bytes left in the block, and whether any variable access was tried at all.
struct Block {
    std::vector<unsigned char> b;
    void u32(uint32_t v)
    {
        unsigned char x[4];
        memcpy(x, &v, 4);
        b.insert(b.end(), x, x + 4);
    }
    // A read record is a 16-byte header (id 1, offset, size, destination) followed by n bytes of
    // room for the result. The 0xEE filling and the 0xDEADBEEF destination make it visible which
    // bytes the executor changed.
    void read(uint32_t off, uint32_t n)
    {
        u32(1), u32(off), u32(n), u32(0xDEADBEEF);
        b.insert(b.end(), n, 0xEE);
    }
    // A write record has no destination field, so its header is 12 bytes, and the data follows
    // without padding: three bytes of data make a 15-byte record.
    void write(uint32_t off, std::vector<unsigned char> data)
    {
        u32(2), u32(off), u32((uint32_t)data.size());
        b.insert(b.end(), data.begin(), data.end());
    }
    void end() { u32(0); }
};

// The counters go up even when the space refuses the range, so zero means that the executor made
// no call.
struct Counting {
    IpcSpace *s;
    int reads = 0, writes = 0;
};

int c_read(void *c, uint32_t o, uint32_t n, unsigned char *out)
{
    ((Counting *)c)->reads++;
    return ipc_space_read(((Counting *)c)->s, o, n, out);
}

int c_write(void *c, uint32_t o, uint32_t n, const unsigned char *in)
{
    ((Counting *)c)->writes++;
    return ipc_space_write(((Counting *)c)->s, o, n, in);
}

// ops keeps a pointer to c, so c has to live as long as the fixture's runs do. Each test gets its
// own space, freed in the destructor.
struct ExecTest : ::testing::Test {
    Counting c{ipc_space_new()};
    IpcVarOps ops{&c, c_read, c_write};
    ~ExecTest() override { ipc_space_free(c.s); }
    // A len of 0 stands for the whole block, so a mapping of size 0 cannot be tested through this
    // helper.
    int run(Block &k, size_t len = 0) { return ipc_exec_block(k.b.data(), len ? len : k.b.size(), &ops); }
};

}  // namespace

TEST_F(ExecTest, EmptyBlockIsAnswered1)
{
    Block k;
    k.end();
    EXPECT_EQ(run(k), 1);
    EXPECT_EQ(c.reads + c.writes, 0);
}

TEST_F(ExecTest, WriteThenReadInOrderOddSizesPacked)
{
    Block k;
    k.write(0x3000, {1, 2, 3});       // odd size: the next record starts on an odd byte
    k.read(0x3001, 2);
    k.write(0x3001, {9});
    k.read(0x3000, 3);
    k.end();
    ASSERT_EQ(run(k), 1);
    // The first write takes 12 + 3 = 15 bytes and the read header 16, so the result of the first
    // read starts at byte 31.
    EXPECT_EQ(k.b[15 + 16], 2) << "the read saw the first write";
    EXPECT_EQ(k.b[15 + 16 + 1], 3);
    // The records before the last read take 15, 16 + 2 = 18 and 12 + 1 = 13 bytes; its own header
    // adds 16, which puts its data at byte 62.
    size_t last = 15 + 18 + 13 + 16;
    EXPECT_EQ(k.b[last], 1);
    EXPECT_EQ(k.b[last + 1], 9) << "the second write came before the last read";
    EXPECT_EQ(k.b[last + 2], 3);
    uint32_t dest;
    memcpy(&dest, k.b.data() + 15 + 12, 4);
    EXPECT_EQ(dest, 0xDEADBEEFu) << "destination fields are left alone";
}

TEST_F(ExecTest, ZeroSizeRecords)
{
    Block k;
    k.read(5, 0);
    k.write(5, {});
    k.end();
    EXPECT_EQ(k.b.size(), 16u + 12u + 4u);
    EXPECT_EQ(run(k), 1);
    uint32_t n;
    // The count covers the two records and leaves out the terminator.
    EXPECT_EQ(ipc_exec_check(k.b.data(), k.b.size(), &n), 1);
    EXPECT_EQ(n, 2u);
}

TEST_F(ExecTest, BadBlocksAreAnswered0AndTouchNothing)
{
    struct Case {
        const char *what;
        Block k;
        size_t len;   // 0: the whole block
    };
    // All cases but the last begin with a good write of 7 to 0x100. An executor that carried out
    // records while still checking would leave that 7 behind, and the loop below would see it.
    std::vector<Case> cases;
    {
        Block k;
        k.write(0x100, {7});
        k.read(0x100, 1);
        cases.push_back({"no terminator inside the mapping", k, 0});
    }
    {
        Block k;
        k.write(0x100, {7});
        k.u32(3);
        cases.push_back({"unknown id 3 after a good record", k, 0});
    }
    {
        Block k;
        k.write(0x100, {7});
        k.u32(0xFFFFFFFF);
        cases.push_back({"unknown id -1", k, 0});
    }
    {
        Block k;
        k.write(0x100, {7});
        k.read(0x100, 100);
        k.end();
        // The block is 13 + 116 + 4 = 133 bytes and the mapping 123, while the read's data ends at
        // byte 129.
        cases.push_back({"read data runs past the mapping", k, k.b.size() - 10});
    }
    {
        Block k;
        k.write(0x100, {7});
        // The data would start at byte 25, and 25 + 0xFFFFFFF0 wraps to 9 in 32 bits, so a bounds
        // check done in 32-bit sums would let this record pass.
        k.u32(2), k.u32(0x100), k.u32(0xFFFFFFF0);
        k.end();
        cases.push_back({"write size near 2^32", k, 0});
    }
    {
        Block k;
        k.write(0x100, {7});
        k.u32(1), k.u32(0);
        cases.push_back({"read header cut by the mapping end", k, 0});
    }
    {
        Block k;
        // The record lies wholly inside the block; only its two variable bytes from 0xFFFFFFFF run
        // past the end of the space.
        k.write(0xFFFFFFFF, {1, 2});
        k.end();
        cases.push_back({"record runs past the variable space", k, 0});
    }
    {
        Block k;
        k.b = {0, 0};
        cases.push_back({"terminator cut in half", k, 0});
    }
    for (Case &cs : cases) {
        c.reads = c.writes = 0;
        std::vector<unsigned char> before = cs.k.b;
        EXPECT_EQ(run(cs.k, cs.len), 0) << cs.what;
        EXPECT_EQ(c.reads + c.writes, 0) << cs.what << ": nothing may be carried out";
        EXPECT_EQ(cs.k.b, before) << cs.what << ": the block must stay as it was";
        unsigned char v = 0xAA;
        // This reads the space directly, past the counting callbacks. The space is shared by all
        // cases, so a byte stored by one would also show in those after it.
        ipc_space_read(c.s, 0x100, 1, &v);
        EXPECT_EQ(v, 0) << cs.what;
    }
}

TEST_F(ExecTest, EmptyMappingIsAnswered0)
{
    unsigned char b[1] = {0};
    EXPECT_EQ(ipc_exec_block(b, 0, &ops), 0);
}

TEST_F(ExecTest, BlockFillingTheWholeMapping)
{
    Block k;
    // 16 bytes of header and 4 of terminator leave 65,516 bytes for data, so the block ends
    // exactly at the mapping's end.
    k.read(0, 65536 - 16 - 4);
    k.end();
    ASSERT_EQ(k.b.size(), 65536u);
    EXPECT_EQ(run(k), 1) << "a read of 65,516 bytes fits a 64 KiB mapping";
}

TEST_F(ExecTest, FailingSpaceAnswers0)
{
    // The block itself is well formed, so the 0 has to come from the write callback's failure and
    // not from the check beforehand.
    IpcVarOps bad = {&c, c_read, [](void *, uint32_t, uint32_t, const unsigned char *) { return 0; }};
    Block k;
    k.write(1, {1});
    k.end();
    EXPECT_EQ(ipc_exec_block(k.b.data(), k.b.size(), &bad), 0);
}
