// The group tables against the rules their layouts follow: every buffer byte
// covered once, pieces in buffer order, the steps from one engine to the next,
// the buffer places of the engine pieces, and the weather read and write areas.
#include <gtest/gtest.h>

#include <vector>

#include "datalib/group_tables.h"
#include "shared/skyweave_ops.h"

namespace {

// Every byte of [0, size) covered exactly once, pieces back to back in order.
void expect_tiles(const std::vector<group_piece> &pieces, uint32_t size)
{
    // A count per byte, not a flag, so that an overlap shows as 2 and a gap as 0.
    std::vector<int> covered(size, 0);
    uint32_t next = 0;
    for (size_t i = 0; i < pieces.size(); i++) {
        EXPECT_EQ(pieces[i].start, next) << "piece " << i << " starts behind the one before";
        for (uint32_t b = 0; b < pieces[i].size; b++) {
            // This has to be an ASSERT: it leaves the helper before the line below would index
            // behind the end of the vector.
            ASSERT_LT(pieces[i].start + b, size) << "piece " << i << " runs past the buffer";
            covered[pieces[i].start + b]++;
        }
        // Continues from where this piece really ends, so a shift shared by all later pieces is
        // reported once and not again for each of them.
        next = pieces[i].start + pieces[i].size;
    }
    for (uint32_t b = 0; b < size; b++)
        EXPECT_EQ(covered[b], 1) << "buffer byte " << b;
}

// Collects the pieces of engine e, counted from 0, through engine_pieces and engine_piece, so the
// tiling check sees the starts and sizes that callers of these functions get.
std::vector<group_piece> engine(unsigned e)
{
    std::vector<group_piece> v;
    for (unsigned i = 0; i < engine_pieces(e); i++)
        v.push_back(engine_piece(e, i));
    return v;
}

} // namespace

TEST(GroupTables, EngineBuffersAreTiled)
{
    EXPECT_EQ(engine_pieces(0), 14u);
    expect_tiles(engine(0), SW_ENGINE1_SIZE);
    for (unsigned e = 1; e < ENGINES; e++) {
        // The loop counts engines from 0; the trace shows the number from 1, as the failure texts
        // below do.
        SCOPED_TRACE(e + 1);
        EXPECT_EQ(engine_pieces(e), 10u);
        expect_tiles(engine(e), SW_ENGINE_SIZE);
    }
}

TEST(GroupTables, EnginePiecesLieWhereTheBufferExpectsThem)
{
    // Starts written out as numbers, independent of the table. As the pieces lie back to back, the
    // gaps are their sizes: piece 1 has 140 bytes, piece 2 has 189 - 140 = 49.
    const uint32_t start[ENGINE_PIECES] = {0, 140, 189, 205, 233, 241, 245,
                                           253, 265, 446, 622, 626, 634, 682};
    for (unsigned i = 0; i < ENGINE_PIECES; i++)
        EXPECT_EQ(engine_piece(0, i).start, start[i]) << "piece " << i + 1;
}

TEST(GroupTables, EngineOffsetsStepFromEngineToEngine)
{
    // pieces 1-6 upwards, 7 fixed, 8-10 downwards
    const int step[ENGINE_SHARED_PIECES] = {256, 256, 16, 256, 8, 4, 0, -16, -192, -192};
    // The cast makes the subtraction signed and 64 bits wide, so a downward step comes out as -16
    // and not as a huge unsigned value.
    for (unsigned e = 1; e < ENGINES; e++)
        for (unsigned i = 0; i < ENGINE_SHARED_PIECES; i++)
            EXPECT_EQ((int64_t)engine_offset[e][i] - engine_offset[e - 1][i], step[i])
                << "engine " << e + 1 << " piece " << i + 1;
    // The steps only tie neighbouring engines together; a fixed value is needed to pin the chain
    // down. With this one and the step of 256, piece 1 of engine 2 lies at 0x2100.
    EXPECT_EQ(engine_offset[0][0], 0x2000u);
    EXPECT_EQ(engine_offset[1][6], 0x3540u) << "piece 7 of engine 2 is engine 1's offset";
}

TEST(GroupTables, FixedGroupsAreTiled)
{
    expect_tiles(std::vector<group_piece>(control_surfaces, control_surfaces + CONTROL_SURFACE_PIECES),
                 SW_CONTROLSURFACES_SIZE);
    EXPECT_EQ(control_surfaces[0].size, 1u) << "the 1-byte piece comes first, into byte 0";
    expect_tiles(std::vector<group_piece>(autopilot, autopilot + AUTOPILOT_PIECES), SW_AUTOPILOT_SIZE);
}

TEST(GroupTables, WeatherWritesGoElsewhereThanReads)
{
    // The write area of each piece must lie exactly 0x20000 above its read area, so a table entry
    // changed on one side only fails here.
    for (unsigned i = 0; i < WEATHER_PIECES; i++) {
        EXPECT_NE(weather[i].read_offset, weather[i].write_offset) << "piece " << i;
        EXPECT_EQ(weather[i].write_offset, weather[i].read_offset + 0x20000) << "piece " << i;
    }
    EXPECT_EQ((uint32_t)RAIN_OFFSET, weather[WEATHER_CLOUDS].read_offset)
        << "itsraining reads the clouds' read area";
}
