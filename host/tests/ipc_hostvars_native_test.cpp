// The host's variables in the IPC server's space, against a host of the
// test's own: each reads the host's state, the clock and slew mode write to
// it through key events (only the bytes a record wrote), the others drop what
// is written while the record still counts as done, records are cut at their
// edges, and without a host these bytes are stored like any other.
#include <gtest/gtest.h>
#include <string.h>
#include <utility>
#include <vector>
#include "host/ipc_owned.h"
#include "host/keystate.h"

namespace {

struct FakeHost {
    uint32_t paused = 0, slewed = 0, ticks = 0;
    std::vector<std::pair<uint32_t, uint32_t>> events;
};

struct HostVarsTest : ::testing::Test {
    IpcSpace *s = ipc_space_new();
    unsigned char globals[GLOB_SIZE] = {};
    FakeHost fake;
    IpcHost host{&fake,
                 [](void *c) { return ((FakeHost *)c)->paused; },
                 [](void *c) { return ((FakeHost *)c)->slewed; },
                 [](void *c, uint32_t e, uint32_t p) { ((FakeHost *)c)->events.push_back({e, p}); },
                 [](void *c) { return ((FakeHost *)c)->ticks; },
                 "Stand-in Skylane",
                 globals};
    IpcVars vars{s, globals, &host};
    ~HostVarsTest() override { ipc_space_free(s); }
    std::vector<unsigned char> read(uint32_t off, uint32_t n, const IpcVars *v = nullptr)
    {
        std::vector<unsigned char> b(n, 0xEE);
        EXPECT_EQ(ipc_vars_read(v ? v : &vars, off, n, b.data()), 1);
        return b;
    }
    int write(uint32_t off, std::vector<unsigned char> b)
    {
        return ipc_vars_write(&vars, off, (uint32_t)b.size(), b.data());
    }
};

using bytes = std::vector<unsigned char>;
using events = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace

TEST_F(HostVarsTest, ReadsShowTheHostsState)
{
    globals[GLOB_HOUR] = 17;
    globals[GLOB_MINUTE] = 42;
    fake.ticks = 0x01020304;
    EXPECT_EQ(read(IPC_VAR_CLOCK, 2), (bytes{17, 42}));
    struct {
        uint32_t paused, slewed;
        bytes pause_var, slew_var;
    } cases[] = {{0, 0, {0, 0}, {0, 0}}, {1, 0, {1, 0}, {0, 0}}, {0, 1, {0, 0}, {1, 0}}, {1, 1, {1, 0}, {1, 0}}};
    for (const auto &c : cases) {
        fake.paused = c.paused;
        fake.slewed = c.slewed;
        EXPECT_EQ(read(IPC_VAR_PAUSED, 2), c.pause_var) << c.paused << c.slewed;
        EXPECT_EQ(read(IPC_VAR_SLEW, 2), c.slew_var) << c.paused << c.slewed;
    }
    EXPECT_EQ(read(IPC_VAR_TICKS, 4), (bytes{4, 3, 2, 1}));
    bytes title = read(IPC_VAR_TITLE, IPC_VAR_TITLE_SIZE);
    EXPECT_STREQ((const char *)title.data(), "Stand-in Skylane");
    EXPECT_EQ(title[IPC_VAR_TITLE_SIZE - 1], 0);
    EXPECT_TRUE(fake.events.empty()) << "reading sends nothing";
}

TEST_F(HostVarsTest, WritesGoToTheHostOrAreDropped)
{
    struct {
        const char *what;
        uint32_t offset;
        bytes data;
        events sent;
    } cases[] = {
        {"hour and minute", IPC_VAR_CLOCK, {9, 30}, {{KEV_CLOCK_HOUR, 9}, {KEV_CLOCK_MINUTE, 30}}},
        {"the hour alone", IPC_VAR_CLOCK, {23}, {{KEV_CLOCK_HOUR, 23}}},
        {"the minute alone", IPC_VAR_CLOCK + 1, {5}, {{KEV_CLOCK_MINUTE, 5}}},
        {"slew on", IPC_VAR_SLEW, {1, 0}, {{KEV_SLEW_ON, 0}}},
        {"slew on by the high byte", IPC_VAR_SLEW + 1, {1}, {{KEV_SLEW_ON, 0}}},
        {"slew off", IPC_VAR_SLEW, {0, 0}, {{KEV_SLEW_OFF, 0}}},
        {"paused is read-only", IPC_VAR_PAUSED, {1, 0}, {}},
        {"the tick count is read-only", IPC_VAR_TICKS, {1, 2, 3, 4}, {}},
        {"the title is read-only", IPC_VAR_TITLE, {'X', 'Y', 0}, {}},
    };
    for (const auto &c : cases) {
        fake.events.clear();
        EXPECT_EQ(write(c.offset, c.data), 1) << c.what << ": the record counts as done";
        EXPECT_EQ(fake.events, c.sent) << c.what;
    }
    EXPECT_STREQ((const char *)read(IPC_VAR_TITLE, IPC_VAR_TITLE_SIZE).data(), "Stand-in Skylane");
    EXPECT_EQ(read(IPC_VAR_TICKS, 4), (bytes{0, 0, 0, 0}));
}

TEST_F(HostVarsTest, RecordsAreCutAtTheVariablesEdges)
{
    globals[GLOB_HOUR] = 6;
    globals[GLOB_MINUTE] = 7;
    fake.paused = 1;
    // a write across 0x0236..0x023B: the stored bytes around, the clock inside
    EXPECT_EQ(write(IPC_VAR_CLOCK - 2, {0xA1, 0xA2, 12, 34, 0xB1, 0xB2}), 1);
    EXPECT_EQ(fake.events, (events{{KEV_CLOCK_HOUR, 12}, {KEV_CLOCK_MINUTE, 34}}));
    EXPECT_EQ(read(IPC_VAR_CLOCK - 2, 6), (bytes{0xA1, 0xA2, 6, 7, 0xB1, 0xB2}))
        << "the clock reads the host's globals (this host applies no key events)";
    // one read across the paused word and its neighbours
    EXPECT_EQ(write(IPC_VAR_PAUSED - 1, {0xC1, 0, 0, 0xC2}), 1);
    EXPECT_EQ(read(IPC_VAR_PAUSED - 1, 4), (bytes{0xC1, 1, 0, 0xC2}));
}

TEST_F(HostVarsTest, WithoutAHostTheBytesAreStored)
{
    IpcVars bare{s, nullptr, nullptr};
    unsigned char b[2] = {3, 4};
    for (uint32_t off : {(uint32_t)IPC_VAR_CLOCK, (uint32_t)IPC_VAR_PAUSED, (uint32_t)IPC_VAR_SLEW,
                         (uint32_t)IPC_VAR_TICKS, (uint32_t)IPC_VAR_TITLE}) {
        ASSERT_EQ(ipc_vars_write(&bare, off, 2, b), 1);
        EXPECT_EQ(read(off, 2, &bare), (bytes{3, 4})) << off;
    }
    EXPECT_TRUE(fake.events.empty());
}

TEST(IpcHostVars, TicksCountEighteenPointTwoASecond)
{
    struct {
        uint64_t ms;
        uint32_t ticks;
    } cases[] = {{0, 0}, {54, 0}, {55, 1}, {1000, 18}, {10000, 182}, {3600000, 65520}};
    for (const auto &c : cases)
        EXPECT_EQ(ipc_ticks_of_ms(c.ms), c.ticks) << c.ms;
}
