// The IPC server's own variables: writes to the read-only version words are
// dropped while the record still counts as done, the position variables are
// the globals block's position block both ways, and ranges that straddle an
// owned variable are cut at its edges.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "host/ipc_exec.h"
#include "host/ipc_owned.h"
#include "host/posblock.h"

namespace {

struct OwnedTest : ::testing::Test {
    IpcSpace *s = ipc_space_new();
    unsigned char globals[0x800];
    IpcVars vars{s, globals, nullptr};
    OwnedTest()
    {
        for (size_t i = 0; i < sizeof globals; i++)
            globals[i] = (unsigned char)(i * 13 + 7);
        ipc_vars_set_words(s, 0x27650000u, IPC_SIMULATOR_WORD);
    }
    ~OwnedTest() override { ipc_space_free(s); }
    std::vector<unsigned char> read(uint32_t off, uint32_t n)
    {
        std::vector<unsigned char> b(n, 0xEE);
        EXPECT_EQ(ipc_vars_read(&vars, off, n, b.data()), 1);
        return b;
    }
    std::vector<unsigned char> stored(uint32_t off, uint32_t n)
    {
        std::vector<unsigned char> b(n, 0xEE);
        EXPECT_EQ(ipc_space_read(s, off, n, b.data()), 1);
        return b;
    }
};

uint32_t word(const std::vector<unsigned char> &b, size_t at)
{
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}

}  // namespace

TEST(IpcOwned, VersionWordFromTheVersionNumber)
{
    // The version's low 16 bits become the high half and the build's low 16 bits the low half:
    // 10085 is 0x2765, so build 0 gives 0x27650000, and 10084 with build 3 gives 0x27640003.
    struct {
        uint32_t version, build, word;
    } cases[] = {
        {10085, 0, 0x27650000u},
        {10084, 3, 0x27640003u},
        {0x12342765u, 0, 0x27650000u},   // the version query's low 16 bits count
        {0, 0, 0},
        {10085, 0x10001u, 0x27650001u},  // the build is a 16-bit word
    };
    for (const auto &c : cases)
        EXPECT_EQ(ipc_version_word(c.version, c.build), c.word) << c.version << " " << c.build;
}

TEST(IpcOwned, ReadOnlyTableStartsWithTheVersionWords)
{
    ASSERT_GE(ipc_readonly_count, 1u);
    EXPECT_EQ(ipc_readonly_table[0].offset, 0x3304u);
    // Goes byte by byte over both words and the four bytes on either side, so an edge that is off
    // by one fails: 0x3303 and 0x330C are writable, 0x3304 to 0x330B are not.
    for (uint32_t off = 0x3300; off < 0x3310; off++)
        EXPECT_EQ(ipc_var_readonly(off), off >= 0x3304 && off < 0x330C) << std::hex << off;
    EXPECT_EQ(ipc_var_readonly(IPC_VAR_POSITION), 0) << "the position is written, not read-only";
}

TEST_F(OwnedTest, WritesToReadOnlyBytesAreDroppedAndTheRestStored)
{
    struct {
        const char *what;
        uint32_t offset, size;
    } cases[] = {
        {"the client's open: 2 bytes at 0x330A", 0x330A, 2},
        {"the whole version word", 0x3304, 4},
        {"both words", 0x3304, 8},
        {"from before to after both words", 0x3300, 16},
        {"the last byte of the simulator word and the next", 0x330B, 2},
        {"the byte before the version word and its first", 0x3303, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> zero(16, 0);
        // The cases share one space, so the writable bytes around the two words are cleared before
        // each case. Otherwise a byte stored by an earlier case could pass for one stored by this
        // one.
        ASSERT_EQ(ipc_space_write(s, 0x3300, 4, zero.data()), 1);
        ASSERT_EQ(ipc_space_write(s, 0x330C, 4, zero.data()), 1);
        std::vector<unsigned char> in(c.size);
        for (uint32_t i = 0; i < c.size; i++)
            in[i] = (unsigned char)(0xA0 + i);
        EXPECT_EQ(ipc_vars_write(&vars, c.offset, c.size, in.data()), 1) << "the record is done";
        // The window starts at 0x3300, which puts the version word at index 4 and the simulator
        // word at index 8.
        std::vector<unsigned char> now = read(0x3300, 16);
        EXPECT_EQ(word(now, 4), 0x27650000u);
        EXPECT_EQ(word(now, 8), IPC_SIMULATOR_WORD);
        for (uint32_t i = 0; i < c.size; i++) {
            // For 2 bytes at 0x330B, the first (0xA0) falls on the simulator word and is dropped;
            // the second (0xA1) goes to 0x330C and must be found at index 12.
            uint32_t at = c.offset + i - 0x3300;
            if (!ipc_var_readonly(c.offset + i))
                EXPECT_EQ(now[at], in[i]) << "byte " << std::hex << c.offset + i << " is stored";
        }
    }
}

TEST_F(OwnedTest, PositionIsTheGlobalsBlockBothWays)
{
    std::vector<unsigned char> live(globals + POS_OFFSET, globals + POS_OFFSET + POS_SIZE);
    EXPECT_EQ(read(IPC_VAR_POSITION, 36), live) << "a read gives the live block";

    std::vector<unsigned char> block(36);
    for (int i = 0; i < 36; i++)
        block[i] = (unsigned char)(200 - i);
    ASSERT_EQ(ipc_vars_write(&vars, IPC_VAR_POSITION, 36, block.data()), 1);
    EXPECT_EQ(memcmp(globals + POS_OFFSET, block.data(), 36), 0) << "a write moves the aircraft";
    EXPECT_EQ(stored(IPC_VAR_POSITION, 36), std::vector<unsigned char>(36, 0))
        << "and is not kept aside in the space";
    // The bytes right before and after the position block must keep the fixture's pattern, so a
    // write that is one byte too long or shifted is caught.
    EXPECT_EQ(globals[POS_OFFSET - 1], (unsigned char)((POS_OFFSET - 1) * 13 + 7));
    EXPECT_EQ(globals[POS_OFFSET + POS_SIZE], (unsigned char)((POS_OFFSET + POS_SIZE) * 13 + 7))
        << "nothing outside the block";

    // 1396 is 0x574, byte 20 of the position block on both sides. The change is made straight in
    // the globals, so a layer that kept a copy from the earlier write would return the old byte.
    globals[1396] = 0x42;   // the host moves on: the next read sees it
    EXPECT_EQ(read(0x574, 1)[0], 0x42);
}

TEST_F(OwnedTest, RangeAcrossThePositionsEdgesIsCut)
{
    // The 40 bytes from 0x55E are 2 below the block, the 36 of the block and 2 above it. With
    // values 1 to 40, the block must receive 3 to 38, and the space 1, 2, 39 and 40.
    std::vector<unsigned char> around(40);
    for (int i = 0; i < 40; i++)
        around[i] = (unsigned char)(i + 1);
    ASSERT_EQ(ipc_vars_write(&vars, 0x55E, 40, around.data()), 1);
    EXPECT_EQ(memcmp(globals + POS_OFFSET, around.data() + 2, 36), 0);
    std::vector<unsigned char> before = stored(0x55E, 2), after = stored(0x584, 2);
    EXPECT_EQ(before, std::vector<unsigned char>({1, 2})) << "bytes below the block are stored";
    EXPECT_EQ(after, std::vector<unsigned char>({39, 40})) << "bytes above it too";
    EXPECT_EQ(read(0x55E, 40), around);
}

TEST_F(OwnedTest, WithoutAGlobalsBlockThePositionIsStored)
{
    IpcVars bare{s, nullptr, nullptr};
    std::vector<unsigned char> block(36, 0x5C), back(36);
    ASSERT_EQ(ipc_vars_write(&bare, IPC_VAR_POSITION, 36, block.data()), 1);
    ASSERT_EQ(ipc_vars_read(&bare, IPC_VAR_POSITION, 36, back.data()), 1);
    EXPECT_EQ(back, block);
    EXPECT_NE(globals[POS_OFFSET], 0x5C) << "no globals block was touched";
}

TEST_F(OwnedTest, RangesOutsideTheSpaceFail)
{
    unsigned char b[4] = {1, 2, 3, 4};
    // Four bytes from 0xFFFFFFFE would end two bytes past 2^32; from 0xFFFFFFFC they end exactly
    // there and are accepted.
    EXPECT_EQ(ipc_vars_write(&vars, 0xFFFFFFFE, 4, b), 0);
    EXPECT_EQ(ipc_vars_read(&vars, 0xFFFFFFFE, 4, b), 0);
    EXPECT_EQ(ipc_vars_write(&vars, 0xFFFFFFFC, 4, b), 1);
}

namespace {

// The executor passes its context as void *, so these two functions turn it back into the IpcVars
// that ops.ctx-style first member points to.
int vars_read(void *v, uint32_t o, uint32_t n, unsigned char *out)
{
    return ipc_vars_read((const IpcVars *)v, o, n, out);
}

int vars_write(void *v, uint32_t o, uint32_t n, const unsigned char *in)
{
    return ipc_vars_write((const IpcVars *)v, o, n, in);
}

void put32(std::vector<unsigned char> *b, uint32_t v)
{
    b->insert(b->end(), (unsigned char *)&v, (unsigned char *)&v + 4);
}

}  // namespace

TEST_F(OwnedTest, AnExchangeWritingTheVersionWordIsAnswered1AndReadsItUnchanged)
{
    std::vector<unsigned char> k;
    put32(&k, 2), put32(&k, 0x330A), put32(&k, 2);
    k.push_back(0x34), k.push_back(0x12);
    // The write record is 14 bytes long, so the read's result starts at 14 + 16 = 30. The position
    // has to be taken here, before the read record is appended.
    size_t at = k.size() + 16;
    put32(&k, 1), put32(&k, 0x3304), put32(&k, 8), put32(&k, 0);
    k.insert(k.end(), 8, 0);
    put32(&k, 0);
    IpcVarOps ops = {&vars, vars_read, vars_write};
    // The dropped write must still count as done: an answer of 0 would fail the whole exchange,
    // including the read after it.
    EXPECT_EQ(ipc_exec_block(k.data(), k.size(), &ops), 1);
    std::vector<unsigned char> got(k.begin() + at, k.begin() + at + 8);
    EXPECT_EQ(word(got, 0), 0x27650000u);
    EXPECT_EQ(word(got, 4), IPC_SIMULATOR_WORD) << "0xFADE is still there for the next open";
}
