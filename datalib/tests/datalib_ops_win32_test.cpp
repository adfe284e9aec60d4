// The nineteen exports of skyweavedata.ext, loaded and bound by name: each
// data group sends the offsets, sizes and order of its table and places the
// data where the caller's buffer expects it; the block operations keep to the
// capacity; itsraining judges what the exchange read; failed exchanges; and a
// thousand calls leave no atom or mapping behind. The cases run against the
// stand-in IPC server (ipcserver.dll) and against the test responder; the
// order of the records and broken answers only the responder can show.
#include <windows.h>
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "datalib_loader.h"
#include "ipc_backends.h"
#include "responder.h"
#include "tests/support/data_group_offsets.h"
#include "tests/support/rain_cases.h"

namespace {

// What one piece of a call should move: `size` bytes at variable `offset`,
// at `start` in the test's arena (which holds all the call's buffers).
struct expect_piece {
    uint32_t offset, size, start;
};

typedef std::function<int(const datalib_ops &, HWND, unsigned char *arena)> op_call;

struct group_case {
    std::string what;
    bool is_write;
    op_call call;
    std::vector<expect_piece> pieces;
};

std::vector<expect_piece> engine_pieces(int engine)
{
    std::vector<expect_piece> v;
    uint32_t start = 0;
    for (int i = 0; i < (engine == 0 ? ENGINE1_PIECE_COUNT : ENGINE_PIECE_COUNT); i++) {
        v.push_back({engine_offset[engine][i], engine_piece_size[i], start});
        start += engine_piece_size[i];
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
                     {{control_surfaces_pieces[0].offset, control_surfaces_pieces[0].size, 0},
                      {control_surfaces_pieces[1].offset, control_surfaces_pieces[1].size, 1}}});
    cases.push_back({"writecontrolsurfaces", true,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.writecontrolsurfaces(w, a);
                     },
                     {{control_surfaces_pieces[0].offset, control_surfaces_pieces[0].size, 0},
                      {control_surfaces_pieces[1].offset, control_surfaces_pieces[1].size, 1}}});
    cases.push_back({"readautopilot", false,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.readautopilot(w, a);
                     },
                     {{autopilot_piece.offset, autopilot_piece.size, 0}}});
    cases.push_back({"writeautopilot", true,
                     [](const datalib_ops &o, HWND w, unsigned char *a) {
                         return o.writeautopilot(w, a);
                     },
                     {{autopilot_piece.offset, autopilot_piece.size, 0}}});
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

unsigned char space_pattern(uint32_t address)
{
    return (unsigned char)((address * 131) ^ (address >> 8) ^ (address >> 16) ^ 0x5A);
}

unsigned char arena_pattern(uint32_t i)
{
    return (unsigned char)(i * 37 + 11);
}

const size_t ARENA = 2048;

class DataOps : public ::testing::TestWithParam<const char *> {
protected:
    ipc_backend *server = NULL;
    datalib_ops ops;
    void SetUp() override
    {
        int missing = 0;
        ops = datalib_bind(&missing);
        ASSERT_EQ(missing, 0) << "skyweavedata.ext should export all nineteen operations";
        server = backend_named(GetParam());
        std::string why;
        ASSERT_TRUE(server->start(&why)) << why;
        server->reset();
    }
    void TearDown() override
    {
        if (server)
            server->reset();
    }
    HWND w() { return server->window(); }
    void fill(uint32_t offset, uint32_t size, unsigned char value)
    {
        std::vector<unsigned char> v(size, value);
        server->put(offset, v.data(), size);
    }
};

// A window that existed once and is gone now.
HWND gone_window()
{
    static HWND gone = NULL;
    if (gone == NULL) {
        responder r;
        if (r.start())
            gone = r.window();
    }
    return gone;
}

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

    // and nothing else is exported
    const unsigned char *image = (const unsigned char *)datalib_module();
    const IMAGE_NT_HEADERS *nt =
        (const IMAGE_NT_HEADERS *)(image + ((const IMAGE_DOS_HEADER *)image)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const IMAGE_EXPORT_DIRECTORY *exports =
        (const IMAGE_EXPORT_DIRECTORY *)(image + dir.VirtualAddress);
    EXPECT_EQ(exports->NumberOfNames, 19u);
    EXPECT_EQ(exports->NumberOfFunctions, 19u);
    EXPECT_STREQ((const char *)(image + exports->Name), "skyweavedata.ext");
}

TEST_P(DataOps, GroupsMoveTheirPiecesInTableOrder)
{
    responder *own = server->own();
    for (const group_case &gc : group_cases()) {
        SCOPED_TRACE(gc.what);
        std::vector<unsigned char> arena(ARENA);
        std::vector<bool> in_piece(ARENA, false);
        for (const expect_piece &p : gc.pieces)
            for (uint32_t j = 0; j < p.size; j++)
                in_piece[p.start + j] = true;
        size_t log_before = own ? own->log.size() : 0;
        if (!gc.is_write) {
            for (const expect_piece &p : gc.pieces) {
                std::vector<unsigned char> v(p.size);
                for (uint32_t j = 0; j < p.size; j++)
                    v[j] = space_pattern(p.offset + j);
                server->put(p.offset, v.data(), p.size);
            }
            memset(arena.data(), 0xCC, ARENA);
        } else {
            for (const expect_piece &p : gc.pieces)
                fill(p.offset - 1, p.size + 2, 0);
            for (size_t i = 0; i < ARENA; i++)
                arena[i] = arena_pattern((uint32_t)i);
        }
        long served = server->served();
        ASSERT_EQ(gc.call(ops, w(), arena.data()), 1);
        EXPECT_EQ(server->served(), served + 1) << "one exchange per call";

        if (own) {
            ASSERT_EQ(own->log.size(), log_before + 1);
            const std::vector<responder_record> &seen = own->log.back().records;
            ASSERT_EQ(seen.size(), gc.pieces.size()) << "one record per piece";
            for (size_t i = 0; i < seen.size(); i++) {
                EXPECT_EQ(seen[i].id, gc.is_write ? 2u : 1u) << "record " << i;
                EXPECT_EQ(seen[i].offset, gc.pieces[i].offset) << "record " << i;
                EXPECT_EQ(seen[i].size, gc.pieces[i].size) << "record " << i;
            }
        }
        for (const expect_piece &p : gc.pieces) {
            if (gc.is_write) {
                std::vector<unsigned char> got(p.size + 2);
                server->get(p.offset - 1, got.data(), p.size + 2);
                for (uint32_t j = 0; j < p.size; j++) {
                    ASSERT_EQ(got[j + 1], arena[p.start + j])
                        << "write piece at " << p.offset << " byte " << j;
                }
                EXPECT_EQ(got[0], 0) << "nothing stored before " << p.offset;
                bool next_is_piece = false;
                for (const expect_piece &q : gc.pieces)
                    next_is_piece |= q.size && q.offset == p.offset + p.size;
                if (!next_is_piece) {
                    EXPECT_EQ(got[p.size + 1], 0) << "nothing stored after the piece at " << p.offset;
                }
            } else {
                for (uint32_t j = 0; j < p.size; j++) {
                    ASSERT_EQ(arena[p.start + j], space_pattern(p.offset + j))
                        << "read piece at " << p.offset << " byte " << j;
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

TEST_P(DataOps, WeatherWritesGoToTheWriteAreas)
{
    unsigned char clouds[16], vis[8], press[4], temp[4], wind[4];
    memset(clouds, 0xE1, sizeof clouds);
    memset(vis, 0xE2, sizeof vis);
    memset(press, 0xE3, 4);
    memset(temp, 0xE4, 4);
    memset(wind, 0xE5, 4);
    const uint32_t write_at[5] = {0x560000, 0x160000, 0x260000, 0x360000, 0x460000};
    const uint32_t read_at[5] = {0x540000, 0x140000, 0x240000, 0x340000, 0x440000};
    for (int k = 0; k < 5; k++) {
        fill(write_at[k], 16, 0);
        fill(read_at[k], 16, 0x11);
    }
    ASSERT_EQ(ops.writecloudsvisibility(w(), clouds, vis, 16, 8), 1);
    ASSERT_EQ(ops.writepresstempwind(w(), press, temp, wind, 4, 4, 4), 1);
    const unsigned char value[5] = {0xE1, 0xE2, 0xE3, 0xE4, 0xE5};
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(server->get8(write_at[k]), value[k]) << "the write offset holds the data";
        // the responder stores only where it is told; the stand-in server
        // feeds its read areas from the write areas, as the simulator does
        EXPECT_EQ(server->get8(read_at[k]), server->mirrors_weather() ? value[k] : 0x11)
            << "never written straight to the read offset";
    }
    if (server->mirrors_weather()) {
        unsigned char back[16] = {0}, vis_back[8] = {0};
        ASSERT_EQ(ops.readcloudsvisibility(w(), back, vis_back, 16, 8), 1);
        EXPECT_EQ(back[15], 0xE1) << "what was written reads back from the read area";
        EXPECT_EQ(vis_back[7], 0xE2);
    }
}

TEST_P(DataOps, BlockSizesAreBoundByTheSharedMemory)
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
        long before = server->served();
        int r = bc.is_write ? ops.writeblock(w(), 0x1000, bc.size, buffer.data())
                            : ops.readblock(w(), 0x1000, bc.size, buffer.data());
        EXPECT_EQ(r, bc.result);
        EXPECT_EQ(server->served(), before + bc.result) << "a block too big is not sent";
    }
}

// Failed exchanges: the result is 0; a read fills its buffer only when the
// server did answer.
TEST_P(DataOps, FailedExchanges)
{
    struct fail_case {
        const char *what;
        long answer;
        DWORD late_ms;
        int corrupt; // responder only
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
        fill(engine_offset[0][i], engine_piece_size[i], 0xF0);
    for (const fail_case &fc : cases) {
        SCOPED_TRACE(fc.what);
        if (fc.corrupt >= 0 && server->own() == NULL)
            continue; // only the responder breaks its answers
        server->answer(fc.answer);
        server->late(fc.late_ms);
        if (server->own())
            server->own()->corrupt_record = fc.corrupt;
        std::vector<unsigned char> buffer(686, 0x0F);
        EXPECT_EQ(ops.readengine1(fc.window_gone ? gone_window() : w(), buffer.data()), 0);
        server->reset(); // also waits for a late answer to be done
        EXPECT_EQ(buffer[0], fc.first_filled ? 0xF0 : 0x0F);
        EXPECT_EQ(buffer[685], fc.last_filled ? 0xF0 : 0x0F);
        if (fc.corrupt >= 0) {
            EXPECT_EQ(buffer[205 - 1], 0xF0) << "pieces before the broken record arrived";
            EXPECT_EQ(buffer[205], 0x0F) << "the broken record and those after it did not";
        }
    }
}

TEST_P(DataOps, ItsRaining)
{
    // Every case of the rain check as the server answers it, then a wet area
    // behind each way the exchange fails.
    struct exchange_case {
        const char *what;
        long answer;
        DWORD late_ms;
        bool window_gone;
    };
    const exchange_case answered = {"answered", 1, 0, false};
    const exchange_case failures[] = {
        {"server answers 0: no rain", 0, 0, false},
        {"answer too late: no rain", 1, 2600, false},
        {"window gone: no rain", 1, 0, true},
    };
    const rain_case wet = {"layer 0 wet above", 0, {{0, 3000, 1}}, 1000, 1};
    struct run {
        const exchange_case *exchange;
        const rain_case *area;
        int rains;
    };
    std::vector<run> runs;
    for (const rain_case &c : rain_cases)
        runs.push_back({&answered, &c, c.rains});
    for (const exchange_case &f : failures)
        runs.push_back({&f, &wet, 0});
    for (const run &r : runs) {
        SCOPED_TRACE(std::string(r.exchange->what) + ", " + r.area->what);
        std::vector<unsigned char> area = rain_cloud_area(*r.area);
        server->put(RAIN_CLOUD_AREA_OFFSET, area.data(), RAIN_CLOUD_AREA);
        server->answer(r.exchange->answer);
        server->late(r.exchange->late_ms);
        size_t log_before = server->own() ? server->own()->log.size() : 0;
        EXPECT_EQ(ops.itsraining(r.exchange->window_gone ? gone_window() : w(), r.area->altitude),
                  r.rains);
        server->reset();
        if (server->own() && !r.exchange->window_gone) {
            ASSERT_EQ(server->own()->log.size(), log_before + 1);
            const std::vector<responder_record> &seen = server->own()->log.back().records;
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].id, 1u);
            EXPECT_EQ(seen[0].offset, (uint32_t)RAIN_CLOUD_AREA_OFFSET);
            EXPECT_EQ(seen[0].size, (uint32_t)RAIN_CLOUD_AREA);
        }
    }
}

// A thousand calls of every kind, failing ones among them, leave no atom and
// no mapping of any name they used. The names are consecutive instances of
// this process; a call to the test responder before and after the thousand
// tells the first and last, and the whole range between is looked up.
TEST_P(DataOps, AThousandCallsLeaveNothingBehind)
{
    ipc_backend *marker = backend_named("responder");
    std::string why;
    ASSERT_TRUE(marker->start(&why)) << why;
    unsigned char byte;
    ASSERT_EQ(ops.readblock(marker->window(), 0, 1, &byte), 1);
    std::string first_name = marker->own()->log.back().name;

    std::vector<unsigned char> buffer(65536, 0);
    long served = server->served();
    for (int i = 0; i < 1000; i++) {
        server->answer(i % 7 == 3 ? 0 : 1);
        if (server->own())
            server->own()->corrupt_record = i % 11 == 5 ? 0 : -1;
        HWND to = i % 13 == 7 ? gone_window() : w();
        unsigned char *b = buffer.data();
        switch (i % 10) {
        case 0: ops.readengine1(to, b); break;
        case 1: ops.writeengine3(to, b); break;
        case 2: ops.readcloudsvisibility(to, b, b + 2000, 1000, 100); break;
        case 3: ops.writepresstempwind(to, b, b + 100, b + 200, 50, 50, 50); break;
        case 4: ops.readcontrolsurfaces(to, b); break;
        case 5: ops.writeautopilot(to, b); break;
        case 6: ops.readblock(to, 0x100, 65517, b); break; // refused, not sent
        case 7: ops.writeblock(to, 0x100, 4000, b); break;
        case 8: ops.itsraining(to, 100); break;
        case 9: ops.readblock(to, 0x100, 0, b); break;
        }
    }
    server->reset();
    EXPECT_GT(server->served() - served, 800) << "most calls reached the server";

    ASSERT_EQ(ops.readblock(marker->window(), 0, 1, &byte), 1);
    std::string last_name = marker->own()->log.back().name;
    std::string prefix = first_name.substr(0, first_name.rfind(':') + 1);
    ASSERT_EQ(last_name.substr(0, prefix.size()), prefix);
    uint32_t first = strtoul(first_name.c_str() + prefix.size(), NULL, 16);
    uint32_t last = strtoul(last_name.c_str() + prefix.size(), NULL, 16);
    EXPECT_EQ(last - first, 1001u) << "one instance number per call";
    int left = 0;
    for (uint32_t n = first; n <= last; n++) {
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

// A name taken before the call makes its open fail: nothing is sent, the
// operation returns 0, and the instance number is used up all the same.
TEST_P(DataOps, TakenNameFailsTheCallAndUsesUpItsNumber)
{
    ipc_backend *marker = backend_named("responder");
    std::string why;
    ASSERT_TRUE(marker->start(&why)) << why;
    unsigned char byte;
    ASSERT_EQ(ops.readblock(marker->window(), 0, 1, &byte), 1);
    std::string name = marker->own()->log.back().name;
    size_t colon = name.rfind(':');
    uint32_t seen = strtoul(name.c_str() + colon + 1, NULL, 16);
    char taken[64];
    wsprintfA(taken, "FsasmLib:IPC:%%X:%X", seen + 1);
    ASSERT_TRUE(server->precreate(taken));

    long served = server->served();
    std::vector<unsigned char> buffer(686, 0x0F);
    EXPECT_EQ(ops.readengine1(w(), buffer.data()), 0) << "the name is taken";
    EXPECT_EQ(server->served(), served) << "nothing was sent";
    EXPECT_EQ(buffer[0], 0x0F);

    ASSERT_EQ(ops.readblock(marker->window(), 0, 1, &byte), 1);
    name = marker->own()->log.back().name;
    EXPECT_EQ(strtoul(name.c_str() + colon + 1, NULL, 16), seen + 2)
        << "the failed call used up its number";
}

// Calls from several threads at once each take their own number and name.
TEST(DataLibraryNames, ConcurrentCallsTakeDistinctNames)
{
    ipc_backend *own = backend_named("responder");
    std::string why;
    ASSERT_TRUE(own->start(&why)) << why;
    own->reset();
    int missing = 0;
    static datalib_ops ops = datalib_bind(&missing);
    ASSERT_EQ(missing, 0);
    static HWND window = own->window();
    static volatile LONG failures = 0;
    enum { THREADS = 4, CALLS = 100 };
    struct worker {
        static DWORD WINAPI run(LPVOID)
        {
            unsigned char engine[686];
            for (int i = 0; i < CALLS; i++)
                if (ops.readengine1(window, engine) != 1)
                    InterlockedIncrement(&failures);
            return 0;
        }
    };
    size_t before = own->own()->log.size();
    HANDLE threads[THREADS];
    for (int t = 0; t < THREADS; t++)
        threads[t] = CreateThread(NULL, 0, worker::run, NULL, 0, NULL);
    EXPECT_EQ(WaitForMultipleObjects(THREADS, threads, TRUE, 60000), WAIT_OBJECT_0);
    for (int t = 0; t < THREADS; t++)
        CloseHandle(threads[t]);
    EXPECT_EQ(failures, 0);
    std::set<std::string> names;
    for (size_t i = before; i < own->own()->log.size(); i++)
        names.insert(own->own()->log[i].name);
    EXPECT_EQ(names.size(), (size_t)THREADS * CALLS) << "every call had a name of its own";
}

// The responder finds the atom and the mapping while it serves; so the
// lookups above would see a name still in use.
TEST(DataLibraryNames, NamesExistWhileTheServerWorks)
{
    ipc_backend *own = backend_named("responder");
    std::string why;
    ASSERT_TRUE(own->start(&why)) << why;
    int missing = 0;
    datalib_ops ops = datalib_bind(&missing);
    ASSERT_EQ(missing, 0);
    unsigned char engine[686];
    ASSERT_EQ(ops.readengine1(own->window(), engine), 1);
    EXPECT_TRUE(own->own()->log.back().atom_found);
    EXPECT_EQ(own->own()->log.back().view_size, (SIZE_T)0x10000) << "a 64 KiB mapping";
}

#if DATALIB_WITH_IPCSERVER
// A 1 from writeblock says that the server answered the block as done, and no
// more: the stand-in server, like the real one, answers a write to a
// variable it owns as done and keeps its own value, which a read then shows.
// A caller that wants to know what was stored reads it back.
TEST(DataLibraryOnTheStandIn, WriteToAReadOnlyVariableDoesNotReadBack)
{
    int missing = 0;
    datalib_ops ops = datalib_bind(&missing);
    ASSERT_EQ(missing, 0);
    ipc_backend *server = backend_named("ipcserver");
    std::string why;
    ASSERT_TRUE(server->start(&why)) << why;
    server->reset();
    unsigned char words[8];
    ASSERT_EQ(ops.readblock(server->window(), 0x3304, 8, words), 1);
    uint32_t version, simulator;
    memcpy(&version, words, 4);
    memcpy(&simulator, words + 4, 4);
    EXPECT_EQ(version >> 16, 0x2765u) << "the server's version word";
    EXPECT_EQ(simulator, 0xFADE0006u);

    struct {
        const char *what;
        uint32_t offset, size;
        bool stored;
    } cases[] = {
        {"2 bytes at 0x330A", 0x330A, 2, false},
        {"the version word", 0x3304, 4, false},
        {"both words", 0x3304, 8, false},
        {"a variable of nobody's, for comparison", 0x3300, 4, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> mine(c.size), back(c.size, 0);
        for (uint32_t i = 0; i < c.size; i++)
            mine[i] = (unsigned char)(0xA5 ^ (i * 17));
        EXPECT_EQ(ops.writeblock(server->window(), c.offset, c.size, mine.data()), 1)
            << "the server answered the record as done";
        ASSERT_EQ(ops.readblock(server->window(), c.offset, c.size, back.data()), 1);
        EXPECT_EQ(back == mine, c.stored);
        unsigned char now[8];
        ASSERT_EQ(ops.readblock(server->window(), 0x3304, 8, now), 1);
        EXPECT_EQ(memcmp(now, words, 8), 0) << "the version words are as they were";
    }
}
#endif

#if DATALIB_WITH_IPCSERVER
INSTANTIATE_TEST_SUITE_P(Servers, DataOps, ::testing::Values("ipcserver", "responder"));
#else
INSTANTIATE_TEST_SUITE_P(Servers, DataOps, ::testing::Values("responder"));
#endif
