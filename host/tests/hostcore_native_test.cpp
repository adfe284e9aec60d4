// Variable space of the stand-in IPC server: sparse pages, range limits and
// the weather write areas feeding the read areas.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "host/ipc_space.h"

struct SpaceTest : ::testing::Test {
    IpcSpace *s = ipc_space_new();
    ~SpaceTest() override { ipc_space_free(s); }
};

TEST_F(SpaceTest, UnwrittenBytesReadZeroAndCostNoPage)
{
    std::vector<unsigned char> b(10000, 0xAA);
    EXPECT_EQ(ipc_space_read(s, 0x540000, (uint32_t)b.size(), b.data()), 1);
    for (unsigned char c : b)
        ASSERT_EQ(c, 0);
    EXPECT_EQ(ipc_space_pages(s), 0u) << "reading must not allocate";
}

TEST_F(SpaceTest, WriteAcrossPagesReadsBack)
{
    std::vector<unsigned char> in(9000), out(9000);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (unsigned char)(i * 7 + 1);
    ASSERT_EQ(ipc_space_write(s, 4000, (uint32_t)in.size(), in.data()), 1);
    EXPECT_EQ(ipc_space_pages(s), 4u) << "bytes 4000..12999 touch pages 0 to 3";
    ASSERT_EQ(ipc_space_read(s, 4000, (uint32_t)out.size(), out.data()), 1);
    EXPECT_EQ(in, out);
    unsigned char edge[2];
    ASSERT_EQ(ipc_space_read(s, 3999, 2, edge), 1);
    EXPECT_EQ(edge[0], 0);
    EXPECT_EQ(edge[1], in[0]);
}

TEST_F(SpaceTest, RangeEndsAtTwoToThe32)
{
    unsigned char b[4] = {1, 2, 3, 4};
    EXPECT_EQ(ipc_space_write(s, 0xFFFFFFFC, 4, b), 1) << "the last 4 bytes of the space";
    EXPECT_EQ(ipc_space_write(s, 0xFFFFFFFD, 4, b), 0) << "one byte past the end";
    EXPECT_EQ(ipc_space_read(s, 0xFFFFFFFF, 2, b), 0);
    EXPECT_EQ(ipc_space_read(s, 0xFFFFFFFF, 0, b), 1);
    EXPECT_EQ(ipc_space_range_ok(0xFFFFFFFF, 1), 1);
    EXPECT_EQ(ipc_space_range_ok(0xFFFFFFFF, 2), 0);
}

TEST_F(SpaceTest, WeatherWriteAreasFeedReadAreas)
{
    const struct {
        uint32_t write, read;
    } areas[] = {{0x560000, 0x540000}, {0x160000, 0x140000}, {0x260000, 0x240000},
                 {0x360000, 0x340000}, {0x460000, 0x440000}};
    for (const auto &a : areas) {
        unsigned char in[600], out[600];
        for (int i = 0; i < 600; i++)
            in[i] = (unsigned char)(i ^ (a.write >> 16));
        ASSERT_EQ(ipc_space_write(s, a.write, 600, in), 1);
        ASSERT_EQ(ipc_space_read(s, a.read, 600, out), 1);
        EXPECT_EQ(memcmp(in, out, 600), 0) << "write area 0x" << std::hex << a.write;
        uint32_t r = 0;
        EXPECT_EQ(ipc_weather_mirror(a.write + 10, &r), 1);
        EXPECT_EQ(r, a.read + 10);
    }
}

TEST_F(SpaceTest, MirrorCoversOnlyTheOverlap)
{
    // A write that starts before the clouds write area and runs into it.
    std::vector<unsigned char> in(32, 0x5A);
    ASSERT_EQ(ipc_space_write(s, 0x560000 - 16, 32, in.data()), 1);
    unsigned char out[20];
    ASSERT_EQ(ipc_space_read(s, 0x540000 - 2, 20, out), 1);
    EXPECT_EQ(out[0], 0) << "bytes before the write area are not mirrored";
    EXPECT_EQ(out[1], 0);
    for (int i = 2; i < 18; i++)
        EXPECT_EQ(out[i], 0x5A);
    EXPECT_EQ(out[18], 0);
    uint32_t r;
    EXPECT_EQ(ipc_weather_mirror(0x560000 + IPC_WEATHER_SPAN, &r), 0);
    EXPECT_EQ(ipc_weather_mirror(0x540000, &r), 0) << "writing a read area mirrors nothing";
}

TEST_F(SpaceTest, RawWriteDoesNotMirror)
{
    unsigned char b[2] = {9, 9}, out[2] = {1, 1};
    ASSERT_EQ(ipc_space_write_raw(s, 0x560000, 2, b), 1);
    ASSERT_EQ(ipc_space_read(s, 0x540000, 2, out), 1);
    EXPECT_EQ(out[0], 0);
}
