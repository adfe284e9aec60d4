// The nineteen exports of skyweavedata.ext, loaded and bound by name: each
// data group sends the offsets, sizes and order of its table and places the
// data where the caller's buffer expects it; the block operations keep to the
// capacity; itsraining judges what the exchange read; failed exchanges; and a
// thousand calls leave no atom or mapping behind.
#include <windows.h>
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "datalib_loader.h"
#include "responder.h"

namespace {

// Offsets and sizes as the variable space lays the groups out (decimal, in
// block order), written out here on their own rather than taken from the
// library's tables.
const uint32_t piece_size[14] = {140, 49, 16, 28, 8, 4, 8, 12, 181, 176, 4, 8, 48, 4};
const uint32_t engine_offsets[4][14] = {
    {8192, 9216, 10368, 11016, 13368, 13544, 13632, 13696, 14304, 15072, 12120, 15256, 2932, 4560},
    {8448, 9472, 10384, 11272, 13376, 13548, 13632, 13680, 14112, 14880},
    {8704, 9728, 10400, 11528, 13384, 13552, 13632, 13664, 13920, 14688},
    {8960, 9984, 10416, 11784, 13392, 13556, 13632, 13648, 13728, 14496},
};

// What one piece of a call should move: `size` bytes at variable `offset`,
// at `start` in the test's arena (which holds all the call's buffers).
struct expect_piece {
    uint32_t offset, size, start;
};

// Runs one operation on the bound exports and returns its result, 1 for success. The lambda picks
// its own buffer addresses inside the arena, and they must agree with the starts in the case's
// pieces.
typedef std::function<int(const datalib_ops &, HWND, unsigned char *arena)> op_call;

struct group_case {
    std::string what;
    bool is_write;
    op_call call;
    // In the order the records must have in the request. A piece of size 0 still counts, because a
    // record is expected for it too.
    std::vector<expect_piece> pieces;
};

std::vector<expect_piece> engine_pieces(int engine)
{
    std::vector<expect_piece> v;
    uint32_t start = 0;
    for (int i = 0; i < (engine == 0 ? 14 : 10); i++) {
        v.push_back({engine_offsets[engine][i], piece_size[i], start});
        start += piece_size[i];
    }
    return v;
}

std::vector<group_case> group_cases()
{
    std::vector<group_case> cases;
    const char *names[4] = {"1", "2", "3", "4"};
    for (int e = 0; e < 4; e++) {
        cases.push_back({std::string("readengine") + names[e], false,
                         [e](const datalib_ops &o, HWND w, unsigned char *a) {
                             group_op_fn f[4] = {o.readengine1, o.readengine2, o.readengine3,
                                                 o.readengine4};
                             return f[e](w, a);
                         },
                         engine_pieces(e)});
        cases.push_back({std::string("writeengine") + names[e], true,
                         [e](const datalib_ops &o, HWND w, unsigned char *a) {
                             group_op_fn f[4] = {o.writeengine1, o.writeengine2, o.writeengine3,
                                                 o.writeengine4};
                             return f[e](w, a);
                         },
                         engine_pieces(e)});
    }
    // weather: buffers apart in the arena, odd sizes and a size 0
    cases.push_back({"readcloudsvisibility", false,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.readcloudsvisibility(w, a, a + 1000, 777, 41);
                     },
                     {{0x540000, 777, 0}, {0x140000, 41, 1000}}});
    cases.push_back({"writecloudsvisibility", true,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.writecloudsvisibility(w, a, a + 1000, 777, 41);
                     },
                     {{0x560000, 777, 0}, {0x160000, 41, 1000}}});
    cases.push_back({"readpresstempwind", false,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.readpresstempwind(w, a, a + 500, a + 900, 123, 0, 57);
                     },
                     {{0x240000, 123, 0}, {0x340000, 0, 500}, {0x440000, 57, 900}}});
    cases.push_back({"writepresstempwind", true,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.writepresstempwind(w, a, a + 500, a + 900, 123, 0, 57);
                     },
                     {{0x260000, 123, 0}, {0x360000, 0, 500}, {0x460000, 57, 900}}});
    cases.push_back({"readcontrolsurfaces", false,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.readcontrolsurfaces(w, a);
                     },
                     {{12160, 1, 0}, {2994, 74, 1}}});
    cases.push_back({"writecontrolsurfaces", true,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.writecontrolsurfaces(w, a);
                     },
                     {{12160, 1, 0}, {2994, 74, 1}}});
    cases.push_back({"readautopilot", false,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.readautopilot(w, a);
                     },
                     {{1980, 88, 0}}});
    cases.push_back({"writeautopilot", true,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.writeautopilot(w, a);
                     },
                     {{1980, 88, 0}}});
    cases.push_back({"readblock", false,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.readblock(w, 0x12345, 333, a);
                     },
                     {{0x12345, 333, 0}}});
    cases.push_back({"writeblock", true,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.writeblock(w, 0x12345, 333, a);
                     },
                     {{0x12345, 333, 0}}});
    cases.push_back({"readblock of size 0", false,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.readblock(w, 0x400, 0, a);
                     },
                     {{0x400, 0, 0}}});
    cases.push_back({"writeblock of size 0", true,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.writeblock(w, 0x400, 0, a);
                     },
                     {{0x400, 0, 0}}});
    return cases;
}

// Gives each variable address a value to recognise it by. The shifted terms bring in the upper
// address bits, so areas that differ only there do not look alike: 0x540000 gives 0x54 ^ 0x5A =
// 0x0E, while 0x140000 gives 0x14 ^ 0x5A = 0x4E.
unsigned char space_pattern(uint32_t address)
{
    return (unsigned char)((address * 131) ^ (address >> 8) ^ (address >> 16) ^ 0x5A);
}

// The value for arena byte i when a write is tested. As 37 is odd, 256 bytes in a row all differ
// (11, 48, 85 and so on), so data taken from a shifted position is noticed.
unsigned char arena_pattern(uint32_t i)
{
    return (unsigned char)(i * 37 + 11);
}

// Must cover start plus size of each piece, because the test indexes the arena by them without a
// check. The weather cases reach 1000 + 41 = 1041.
const size_t ARENA = 2048;

class DataOps : public ::testing::Test {
protected:
    responder server;
    datalib_ops ops;
    void SetUp() override
    {
        int missing = 0;
        ops = datalib_bind(&missing);
        ASSERT_EQ(missing, 0) << "skyweavedata.ext should export all nineteen operations";
        ASSERT_TRUE(server.start());
    }
    void TearDown() override { server.stop(); }
};

} // namespace

TEST(DataLibrary, ExportsTheNineteenOperationsByName)
{
    int missing = -1;
    datalib_ops ops = datalib_bind(&missing);
    ASSERT_NE(datalib_module(), (HMODULE)NULL) << "skyweavedata.ext in the modules folder";
    EXPECT_EQ(missing, 0);
    (void)ops;
    EXPECT_EQ(GetProcAddress(datalib_module(), "_readengine1"), (FARPROC)NULL)
        << "names are undecorated only";
}

TEST_F(DataOps, GroupsMoveTheirPiecesInTableOrder)
{
    for (const group_case &gc : group_cases()) {
        SCOPED_TRACE(gc.what);
        std::vector<unsigned char> arena(ARENA);
        std::vector<bool> in_piece(ARENA, false);
        for (const expect_piece &p : gc.pieces)
            for (uint32_t j = 0; j < p.size; j++)
                in_piece[p.start + j] = true;
        size_t log_before = server.log.size();
        if (!gc.is_write) {
            for (const expect_piece &p : gc.pieces)
                for (uint32_t j = 0; j < p.size; j++)
                    server.space[p.offset + j] = space_pattern(p.offset + j);
            memset(arena.data(), 0xCC, ARENA);
        } else {
            for (const expect_piece &p : gc.pieces)
                for (int64_t j = -1; j <= (int64_t)p.size; j++)
                    server.space[p.offset + j] = 0;
            for (size_t i = 0; i < ARENA; i++)
                arena[i] = arena_pattern((uint32_t)i);
        }
        ASSERT_EQ(gc.call(ops, server.window(), arena.data()), 1);

        ASSERT_EQ(server.log.size(), log_before + 1) << "one exchange per call";
        const std::vector<responder_record> &seen = server.log.back().records;
        ASSERT_EQ(seen.size(), gc.pieces.size()) << "one record per piece";
        for (size_t i = 0; i < seen.size(); i++) {
            EXPECT_EQ(seen[i].id, gc.is_write ? 2u : 1u) << "record " << i;
            EXPECT_EQ(seen[i].offset, gc.pieces[i].offset) << "record " << i;
            EXPECT_EQ(seen[i].size, gc.pieces[i].size) << "record " << i;
        }
        for (const expect_piece &p : gc.pieces) {
            for (uint32_t j = 0; j < p.size; j++) {
                if (gc.is_write) {
                    ASSERT_EQ(server.space[p.offset + j], arena[p.start + j])
                        << "write piece at " << p.offset << " byte " << j;
                } else {
                    ASSERT_EQ(arena[p.start + j], space_pattern(p.offset + j))
                        << "read piece at " << p.offset << " byte " << j;
                }
            }
            if (gc.is_write) {
                EXPECT_EQ(server.space[p.offset - 1], 0) << "nothing stored before " << p.offset;
                bool next_is_piece = false;
                for (const expect_piece &q : gc.pieces)
                    next_is_piece |= q.size && q.offset == p.offset + p.size;
                if (!next_is_piece) {
                    EXPECT_EQ(server.space[p.offset + p.size], 0)
                        << "nothing stored after the piece at " << p.offset;
                }
            }
        }
        if (!gc.is_write) {
            for (size_t i = 0; i < ARENA; i++) {
                if (!in_piece[i]) {
                    ASSERT_EQ(arena[i], 0xCC) << "arena byte " << i << " is no piece's";
                }
            }
        }
    }
}

TEST_F(DataOps, WeatherWritesLeaveTheReadAreasAlone)
{
    unsigned char clouds[16], vis[8];
    memset(clouds, 0xE1, sizeof clouds);
    memset(vis, 0xE2, sizeof vis);
    server.space[0x540000] = 0x11;
    server.space[0x140000] = 0x22;
    ASSERT_EQ(ops.writecloudsvisibility(server.window(), clouds, vis, 16, 8), 1);
    EXPECT_EQ(server.space[0x560000], 0xE1);
    EXPECT_EQ(server.space[0x160000], 0xE2);
    EXPECT_EQ(server.space[0x540000], 0x11) << "clouds go to the write offset, not the read one";
    EXPECT_EQ(server.space[0x140000], 0x22);
}

TEST_F(DataOps, BlockSizesAreBoundByTheSharedMemory)
{
    struct block_case {
        bool is_write;
        uint32_t size;
        int result;
    };
    const block_case cases[] = {
        {false, 65516, 1}, {false, 65517, 0}, {true, 65520, 1}, {true, 65521, 0},
        {false, 0xFFFFFFFFu, 0}, {true, 0x80000000u, 0},
    };
    std::vector<unsigned char> buffer(65521, 0x3D);
    for (const block_case &bc : cases) {
        SCOPED_TRACE(bc.size);
        LONG before = server.served();
        int r = bc.is_write ? ops.writeblock(server.window(), 0x1000, bc.size, buffer.data())
                            : ops.readblock(server.window(), 0x1000, bc.size, buffer.data());
        EXPECT_EQ(r, bc.result);
        EXPECT_EQ(server.served(), before + bc.result) << "a block too big is not sent";
    }
}

// Failed exchanges: the result is 0; a read fills its buffer only when the
// server did answer.
TEST_F(DataOps, FailedExchanges)
{
    struct fail_case {
        const char *what;
        LRESULT answer;
        DWORD delay_ms;
        int corrupt;
        bool window_gone;
        bool first_filled, last_filled; // buffer bytes 0 and 685
    };
    const fail_case cases[] = {
        {"server answers 0", 0, 0, -1, false, true, true},
        {"server answers 5", 5, 0, -1, false, true, true},
        {"answered block broken at the 4th record", 1, 0, 3, false, true, false},
        {"server answers after the timeout", 1, 2600, -1, false, false, false},
        {"window gone", 1, 0, -1, true, false, false},
    };
    for (uint32_t i = 0; i < 14; i++)
        for (uint32_t j = 0; j < piece_size[i]; j++)
            server.space[engine_offsets[0][i] + j] = 0xF0;
    for (const fail_case &fc : cases) {
        SCOPED_TRACE(fc.what);
        server.answer = fc.answer;
        server.delay_ms = fc.delay_ms;
        server.corrupt_record = fc.corrupt;
        HWND w = server.window();
        if (fc.window_gone) {
            server.stop();
        }
        LONG before = server.served();
        std::vector<unsigned char> buffer(686, 0x0F);
        EXPECT_EQ(ops.readengine1(w, buffer.data()), 0);
        if (fc.delay_ms) {
            ASSERT_TRUE(server.wait_served(before + 1)) << "the late answer comes after all";
        }
        EXPECT_EQ(buffer[0], fc.first_filled ? 0xF0 : 0x0F);
        EXPECT_EQ(buffer[685], fc.last_filled ? 0xF0 : 0x0F);
        if (fc.corrupt >= 0) {
            EXPECT_EQ(buffer[205 - 1], 0xF0) << "pieces before the broken record arrived";
            EXPECT_EQ(buffer[205], 0x0F) << "the broken record and those after it did not";
        }
    }
}

namespace {

struct layer {
    int index;
    uint16_t level, rain;
};

void put_cloud_area(responder &server, int16_t count, std::initializer_list<layer> layers)
{
    unsigned char *a = &server.space[0x540000];
    memset(a, 0, 600);
    memcpy(a + 2, &count, 2);
    for (const layer &l : layers) {
        memcpy(a + 4 + 24 * l.index, &l.level, 2);
        memcpy(a + 22 + 24 * l.index, &l.rain, 2);
    }
}

} // namespace

TEST_F(DataOps, ItsRaining)
{
    struct rain_case {
        const char *what;
        int16_t count;
        std::initializer_list<layer> layers;
        uint32_t altitude;
        LRESULT answer;
        int rains;
    };
    const rain_case cases[] = {
        {"c = 0, layer 0 wet above", 0, {{0, 3000, 1}}, 1000, 1, 1},
        {"c = 0 looks at layer 0 only", 0, {{1, 3000, 1}}, 1000, 1, 0},
        {"c = 2, layer 2 wet above", 2, {{2, 3000, 1}}, 1000, 1, 1},
        {"c = 2 looks at three layers", 2, {{3, 3000, 1}}, 1000, 1, 0},
        {"negative c", -2, {{0, 3000, 1}}, 1000, 1, 0},
        {"level equal to the altitude", 0, {{0, 1000, 1}}, 1000, 1, 0},
        {"altitude 65535", 1, {{0, 65535, 1}, {1, 65535, 1}}, 65535, 1, 0},
        {"dry layer above a wet one", 1, {{0, 5000, 0}, {1, 3000, 2}}, 1000, 1, 1},
        {"count 300 stops at layer 24", 300, {{24, 3000, 1}}, 1000, 1, 1},
        {"failed exchange reads as no rain", 0, {{0, 3000, 1}}, 1000, 0, 0},
    };
    for (const rain_case &rc : cases) {
        SCOPED_TRACE(rc.what);
        put_cloud_area(server, rc.count, rc.layers);
        server.answer = rc.answer;
        EXPECT_EQ(ops.itsraining(server.window(), rc.altitude), rc.rains);
        ASSERT_FALSE(server.log.empty());
        const std::vector<responder_record> &seen = server.log.back().records;
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].id, 1u);
        EXPECT_EQ(seen[0].offset, 0x540000u);
        EXPECT_EQ(seen[0].size, 600u);
    }
}

TEST_F(DataOps, ItsRainingWithoutAnswerIsDry)
{
    put_cloud_area(server, 0, {{0, 3000, 1}});
    server.delay_ms = 2600;
    EXPECT_EQ(ops.itsraining(server.window(), 1000), 0) << "late answer";
    ASSERT_TRUE(server.wait_served(1));
    server.delay_ms = 0;
    HWND w = server.window();
    server.stop();
    EXPECT_EQ(ops.itsraining(w, 1000), 0) << "window gone";
}

// A thousand calls of every kind, failing ones among them, leave no atom and
// no mapping of any name they used.
TEST_F(DataOps, AThousandCallsLeaveNothingBehind)
{
    HWND gone = NULL;
    {
        responder other;
        ASSERT_TRUE(other.start());
        gone = other.window();
    }
    std::vector<unsigned char> buffer(65536, 0);
    std::vector<std::string> names;
    for (int i = 0; i < 1000; i++) {
        server.answer = i % 7 == 3 ? 0 : 1;
        server.corrupt_record = i % 11 == 5 ? 0 : -1;
        HWND w = i % 13 == 7 ? gone : server.window();
        size_t before = server.log.size();
        switch (i % 10) {
        case 0: ops.readengine1(w, buffer.data()); break;
        case 1: ops.writeengine3(w, buffer.data()); break;
        case 2: ops.readcloudsvisibility(w, buffer.data(), buffer.data() + 2000, 1000, 100); break;
        case 3: ops.writepresstempwind(w, buffer.data(), buffer.data() + 100, buffer.data() + 200, 50, 50, 50); break;
        case 4: ops.readcontrolsurfaces(w, buffer.data()); break;
        case 5: ops.writeautopilot(w, buffer.data()); break;
        case 6: ops.readblock(w, 0x100, 65517, buffer.data()); break; // refused, not sent
        case 7: ops.writeblock(w, 0x100, 4000, buffer.data()); break;
        case 8: ops.itsraining(w, 100); break;
        case 9: ops.readblock(w, 0x100, 0, buffer.data()); break;
        }
        if (server.log.size() > before) {
            EXPECT_TRUE(server.log.back().atom_found) << "call " << i;
            names.push_back(server.log.back().name);
        }
    }
    ASSERT_GT(names.size(), 600u) << "most calls reached the server";
    // the names are consecutive instances of this process: check the whole
    // range, which covers the calls that never reached the server too
    std::string prefix = names.front().substr(0, names.front().rfind(':') + 1);
    uint32_t first = strtoul(names.front().c_str() + prefix.size(), NULL, 16);
    uint32_t last = strtoul(names.back().c_str() + prefix.size(), NULL, 16);
    ASSERT_GE(last - first, 990u);
    int left = 0;
    for (uint32_t n = first; n <= last + 10; n++) {
        char name[64];
        wsprintfA(name, "%s%X", prefix.c_str(), n);
        if (GlobalFindAtomA(name) != 0)
            left++;
        HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
        if (m != NULL) {
            left++;
            CloseHandle(m);
        }
    }
    EXPECT_EQ(left, 0) << "atoms or mappings left behind";
}
