// The IPC request client against the test responder: the exchange itself, the
// states of the client, the names it takes, every failure of open with what it
// releases, late and wrong answers and broken answered blocks.
#include <windows.h>
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "datalib/ipc_client_win.h"
#include "datalib/ipc_name.h"
#include "datalib/ipc_platform_win.h"
#include "responder.h"

namespace {

// Counts the releases the client makes and fails one chosen call of open.
enum fail_point { FAIL_NONE, FAIL_REGISTER, FAIL_ATOM, FAIL_MAPPING, FAIL_VIEW };
fail_point failing = FAIL_NONE;
int atoms_deleted, views_unmapped, handles_closed;

UINT WINAPI counted_register(LPCSTR name)
{
    return failing == FAIL_REGISTER ? 0 : ipc_os_default.RegisterWindowMessageA(name);
}
ATOM WINAPI counted_add_atom(LPCSTR name)
{
    return failing == FAIL_ATOM ? 0 : ipc_os_default.GlobalAddAtomA(name);
}
HANDLE WINAPI counted_create_mapping(HANDLE f, LPSECURITY_ATTRIBUTES s, DWORD p, DWORD hi, DWORD lo,
                                     LPCSTR name)
{
    return failing == FAIL_MAPPING ? NULL : ipc_os_default.CreateFileMappingA(f, s, p, hi, lo, name);
}
LPVOID WINAPI counted_map_view(HANDLE m, DWORD a, DWORD hi, DWORD lo, SIZE_T n)
{
    return failing == FAIL_VIEW ? NULL : ipc_os_default.MapViewOfFile(m, a, hi, lo, n);
}
ATOM WINAPI counted_delete_atom(ATOM a)
{
    atoms_deleted++;
    return ipc_os_default.GlobalDeleteAtom(a);
}
BOOL WINAPI counted_unmap(LPCVOID b)
{
    views_unmapped++;
    return ipc_os_default.UnmapViewOfFile(b);
}
BOOL WINAPI counted_close(HANDLE h)
{
    handles_closed++;
    return ipc_os_default.CloseHandle(h);
}

std::string name_of(uint32_t instance)
{
    char name[IPC_NAME_BUFFER];
    ipc_name(name, GetCurrentProcessId(), instance);
    return name;
}

bool name_in_use(const std::string &name)
{
    HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (m)
        CloseHandle(m);
    return m != NULL || GlobalFindAtomA(name.c_str()) != 0;
}

class IpcClient : public ::testing::Test {
protected:
    responder server;
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "the responder window should come up";
        failing = FAIL_NONE;
        atoms_deleted = views_unmapped = handles_closed = 0;
        ipc_os.RegisterWindowMessageA = counted_register;
        ipc_os.GlobalAddAtomA = counted_add_atom;
        ipc_os.CreateFileMappingA = counted_create_mapping;
        ipc_os.MapViewOfFile = counted_map_view;
        ipc_os.GlobalDeleteAtom = counted_delete_atom;
        ipc_os.UnmapViewOfFile = counted_unmap;
        ipc_os.CloseHandle = counted_close;
    }
    void TearDown() override
    {
        ipc_os = ipc_os_default;
        server.stop();
    }
    int releases() const { return atoms_deleted + views_unmapped + handles_closed; }
};

} // namespace

TEST_F(IpcClient, ConstructedClientIsClosed)
{
    ipc_client c;
    EXPECT_EQ(c.instance, 0u);
    EXPECT_EQ(c.window, (HWND)NULL);
    EXPECT_EQ(c.timeout, 2000u);
    EXPECT_EQ(c.message, 0u);
    EXPECT_EQ(c.atom, 0);
    EXPECT_EQ(c.mapping, (HANDLE)NULL);
    EXPECT_EQ(c.base, (unsigned char *)NULL);
    EXPECT_EQ(c.cursor, (unsigned char *)NULL);
}

TEST_F(IpcClient, OpenTakesNameAtomAndMapping)
{
    ipc_client c;
    uint32_t next = ipc_next_instance();
    ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
    EXPECT_EQ(c.instance, next) << "open takes the counter's value";
    EXPECT_EQ(ipc_next_instance(), next + 1) << "and advances the counter";
    EXPECT_EQ(c.message, RegisterWindowMessageA("FsasmLib:IPC"));
    EXPECT_EQ(c.window, server.window());
    EXPECT_NE(c.atom, 0);
    EXPECT_NE(c.base, (unsigned char *)NULL);
    EXPECT_EQ(c.cursor, c.base);
    char atom_name[64] = "";
    GlobalGetAtomNameA(c.atom, atom_name, sizeof atom_name);
    EXPECT_EQ(std::string(atom_name), name_of(c.instance)) << "the atom names the mapping";
    EXPECT_TRUE(name_in_use(name_of(c.instance)));
    c.close();
    EXPECT_FALSE(name_in_use(name_of(next))) << "close releases atom and mapping";
    EXPECT_EQ(c.instance, next) << "close keeps the instance";
    EXPECT_EQ(c.timeout, 2000u) << "close keeps the timeout";
    EXPECT_EQ(atoms_deleted, 1);
    EXPECT_EQ(views_unmapped, 1);
    EXPECT_EQ(handles_closed, 1);
}

TEST_F(IpcClient, TerminatorOnlyBlockIsAnswered)
{
    ipc_client c;
    ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
    ASSERT_EQ(c.rewind(), 1);
    EXPECT_EQ(c.process(), 1) << "an empty block answered with 1";
    ASSERT_EQ(server.log.size(), 1u);
    EXPECT_TRUE(server.log[0].records.empty());
    EXPECT_TRUE(server.log[0].atom_found) << "the atom exists while the server works";
    EXPECT_EQ(server.log[0].view_size, (SIZE_T)0x10000);
    EXPECT_EQ(server.log[0].name, name_of(c.instance));
}

TEST_F(IpcClient, OddSizedRecordsTravelInOrder)
{
    struct step {
        bool is_read;
        uint32_t offset, size;
    };
    const step steps[] = {{true, 0x100, 3},  {false, 0x200, 5}, {true, 0x300, 0},
                          {false, 0x400, 0}, {true, 0x500, 7},  {false, 0x600, 1},
                          {true, 0x700, 1}};
    for (uint32_t i = 0; i < 0x800; i++)
        server.space[i] = (unsigned char)(i * 13 + 5);
    std::vector<unsigned char> before(server.space.begin(), server.space.begin() + 0x800);
    unsigned char dest[7][8];
    memset(dest, 0xCC, sizeof dest);
    const unsigned char src[8] = {0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98};

    ipc_client c;
    ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
    c.rewind();
    size_t expect = 0;
    for (int i = 0; i < 7; i++) {
        if (steps[i].is_read)
            ASSERT_EQ(c.addread(steps[i].offset, steps[i].size, dest[i]), 1);
        else
            ASSERT_EQ(c.addwrite(steps[i].offset, steps[i].size, src), 1);
        expect += (steps[i].is_read ? 16 : 12) + steps[i].size;
        EXPECT_EQ((size_t)(c.cursor - c.base), expect) << "record " << i;
    }
    ASSERT_EQ(c.process(), 1);
    EXPECT_EQ(c.cursor, c.base) << "after process the cursor is back at the start";
    ASSERT_EQ(server.log.size(), 1u);
    const std::vector<responder_record> &seen = server.log[0].records;
    ASSERT_EQ(seen.size(), 7u);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(seen[i].id, steps[i].is_read ? 1u : 2u) << "record " << i;
        EXPECT_EQ(seen[i].offset, steps[i].offset) << "record " << i;
        EXPECT_EQ(seen[i].size, steps[i].size) << "record " << i;
        if (steps[i].is_read) {
            for (uint32_t k = 0; k < steps[i].size; k++)
                EXPECT_EQ(dest[i][k], before[steps[i].offset + k]) << "read " << i << " byte " << k;
            EXPECT_EQ(dest[i][steps[i].size], 0xCC) << "read " << i << " copied too much";
        } else {
            EXPECT_EQ(0, memcmp(&server.space[steps[i].offset], src, steps[i].size));
            EXPECT_EQ(server.space[steps[i].offset + steps[i].size],
                      before[steps[i].offset + steps[i].size])
                << "write " << i << " stored too much";
        }
    }

    // the same open client takes a second block
    unsigned char again[3] = {0, 0, 0};
    ASSERT_EQ(c.addread(0x100, 3, again), 1);
    EXPECT_EQ(c.process(), 1);
    EXPECT_EQ(0, memcmp(again, &before[0x100], 3));
    ASSERT_EQ(server.log.size(), 2u);
    EXPECT_EQ(server.log[1].records.size(), 1u) << "the second block starts afresh";
}

TEST_F(IpcClient, SecondOpenIsRefusedAndLeavesTheFirstIntact)
{
    ipc_client c;
    ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
    unsigned char d[4] = {0};
    server.space[0x40] = 0x5E;
    ASSERT_EQ(c.addread(0x40, 4, d), 1);
    uint32_t instance = c.instance;
    unsigned char *base = c.base, *cursor = c.cursor;
    ATOM atom = c.atom;
    uint32_t next = ipc_next_instance();
    EXPECT_EQ(c.open(server.window(), 0x10000, 50), 0);
    EXPECT_EQ(ipc_next_instance(), next) << "a refused open takes no number";
    EXPECT_EQ(c.instance, instance);
    EXPECT_EQ(c.base, base);
    EXPECT_EQ(c.cursor, cursor);
    EXPECT_EQ(c.atom, atom);
    EXPECT_EQ(c.timeout, 2000u);
    EXPECT_EQ(c.process(), 1) << "the first exchange goes on";
    EXPECT_EQ(d[0], 0x5E);
}

TEST_F(IpcClient, CloseTwiceReleasesOnce)
{
    {
        ipc_client c;
        ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
        c.close();
        c.close();
        EXPECT_EQ(releases(), 3) << "atom, view and handle released once each";
    } // and the destructor of a closed client releases nothing
    EXPECT_EQ(releases(), 3);
    {
        ipc_client never_opened;
        never_opened.close();
    }
    EXPECT_EQ(releases(), 3);
}

TEST_F(IpcClient, DestructorReleases)
{
    uint32_t instance;
    {
        ipc_client c;
        ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
        instance = c.instance;
        EXPECT_TRUE(name_in_use(name_of(instance)));
    }
    EXPECT_EQ(releases(), 3);
    EXPECT_FALSE(name_in_use(name_of(instance)));
}

TEST_F(IpcClient, ReopenTakesANewName)
{
    ipc_client c;
    ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
    ASSERT_EQ(c.process(), 1);
    uint32_t first = c.instance;
    c.close();
    ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
    ASSERT_EQ(c.process(), 1);
    EXPECT_EQ(c.instance, first + 1);
    ASSERT_EQ(server.log.size(), 2u);
    EXPECT_NE(server.log[0].name, server.log[1].name) << "the server sees two names";
    EXPECT_EQ(server.log[1].name, name_of(first + 1));
}

// Every way open can fail: what it reports, what it releases, and that the
// instance number is used up all the same.
TEST_F(IpcClient, FailedOpenReleasesAndUsesUpTheNumber)
{
    struct open_case {
        const char *what;
        fail_point fail;
        bool name_taken;
        int releases;
    };
    const open_case cases[] = {
        {"message registration fails", FAIL_REGISTER, false, 0},
        {"atom cannot be added", FAIL_ATOM, false, 0},
        {"mapping cannot be created", FAIL_MAPPING, false, 1},
        {"name already taken", FAIL_NONE, true, 2},
        {"view cannot be mapped", FAIL_VIEW, false, 2},
    };
    for (const open_case &oc : cases) {
        SCOPED_TRACE(oc.what);
        uint32_t next = ipc_next_instance();
        HANDLE squatter = NULL;
        if (oc.name_taken) {
            squatter = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 4096,
                                          name_of(next).c_str());
            ASSERT_NE(squatter, (HANDLE)NULL);
        }
        atoms_deleted = views_unmapped = handles_closed = 0;
        failing = oc.fail;
        ipc_client c;
        EXPECT_EQ(c.open(server.window(), 0x10000, 2000), 0);
        failing = FAIL_NONE;
        EXPECT_EQ(c.instance, next);
        EXPECT_EQ(ipc_next_instance(), next + 1) << "the number is used up";
        EXPECT_EQ(c.base, (unsigned char *)NULL);
        EXPECT_EQ(c.cursor, (unsigned char *)NULL);
        EXPECT_EQ(c.atom, 0);
        EXPECT_EQ(c.mapping, (HANDLE)NULL);
        EXPECT_EQ(c.message, 0u);
        EXPECT_EQ(releases(), oc.releases) << "exactly what open had taken is released";
        EXPECT_EQ(GlobalFindAtomA(name_of(next).c_str()), 0) << "no atom left behind";
        if (squatter) {
            // the other owner's mapping is untouched; the client's handle to it is closed
            CloseHandle(squatter);
        }
        EXPECT_FALSE(name_in_use(name_of(next)));
        EXPECT_EQ(c.rewind(), 0);
        EXPECT_EQ(c.process(), 0);

        ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1) << "the next open works";
        EXPECT_EQ(c.instance, next + 1);
    }
    EXPECT_EQ(server.served(), 0) << "no failed open sent anything";
}

TEST_F(IpcClient, ClosedClientDoesNothing)
{
    ipc_client c;
    unsigned char d[4] = {1, 2, 3, 4};
    EXPECT_EQ(c.rewind(), 0);
    EXPECT_EQ(c.addread(0, 4, d), 0);
    EXPECT_EQ(c.addwrite(0, 4, d), 0);
    EXPECT_EQ(c.process(), 0);
    ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
    c.close();
    EXPECT_EQ(c.addread(0, 4, d), 0);
    EXPECT_EQ(c.process(), 0);
    EXPECT_EQ(server.served(), 0) << "nothing reached the server";
}

TEST_F(IpcClient, TimeoutWritesNoDestination)
{
    for (int i = 0; i < 16; i++)
        server.space[0x80 + i] = 0x3C;
    server.delay_ms = 600;
    ipc_client c;
    ASSERT_EQ(c.open(server.window(), 0x10000, 100), 1);
    unsigned char d1[8], d2[8];
    memset(d1, 0x77, 8);
    memset(d2, 0x77, 8);
    c.addread(0x80, 8, d1);
    c.addread(0x88, 8, d2);
    unsigned char *terminator = c.cursor;
    EXPECT_EQ(c.process(), 0) << "no answer within 100 ms";
    EXPECT_EQ(c.cursor, terminator) << "the block is left as built";
    EXPECT_EQ(rb_get32(c.cursor), 0u) << "with the terminator at the cursor";
    ASSERT_TRUE(server.wait_served(1)) << "the late server finishes after all";
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(d1[i], 0x77) << "byte " << i;
        EXPECT_EQ(d2[i], 0x77) << "byte " << i;
    }
}

TEST_F(IpcClient, AnswerOtherThanOneStillCopiesReads)
{
    const LRESULT answers[] = {0, 2, -1};
    for (LRESULT answer : answers) {
        SCOPED_TRACE(answer);
        server.answer = answer;
        server.space[0x10] = 0xA1;
        server.space[0x20] = 0xA2;
        unsigned char d1 = 0, d2 = 0;
        ipc_client c;
        ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
        c.addread(0x10, 1, &d1);
        c.addread(0x20, 1, &d2);
        EXPECT_EQ(c.process(), 0);
        EXPECT_EQ(d1, 0xA1);
        EXPECT_EQ(d2, 0xA2);
        EXPECT_EQ(c.cursor, c.base);
    }
}

TEST_F(IpcClient, UnknownIdStopsTheWalk)
{
    server.corrupt_record = 1;
    server.space[0x10] = 0xB1;
    server.space[0x20] = 0xB2;
    server.space[0x30] = 0xB3;
    unsigned char d[3] = {0, 0, 0};
    ipc_client c;
    ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
    c.addread(0x10, 1, &d[0]);
    c.addread(0x20, 1, &d[1]);
    c.addread(0x30, 1, &d[2]);
    EXPECT_EQ(c.process(), 0);
    EXPECT_EQ(d[0], 0xB1) << "the read before the unknown id was copied";
    EXPECT_EQ(d[1], 0) << "the walk stopped at the unknown id";
    EXPECT_EQ(d[2], 0);
    EXPECT_EQ(c.cursor, c.base);
}

TEST_F(IpcClient, RequestBeyondCapacityIsNotSent)
{
    struct cap_case {
        bool is_read;
        uint32_t size;
        int fits;
    };
    const cap_case cases[] = {
        {true, 65516, 1}, {true, 65517, 0}, {false, 65520, 1}, {false, 65521, 0},
        {true, 0xFFFFFFF0u, 0},
    };
    std::vector<unsigned char> buffer(65521, 0x42);
    LONG sent = 0;
    for (const cap_case &cc : cases) {
        SCOPED_TRACE(cc.size);
        ipc_client c;
        ASSERT_EQ(c.open(server.window(), 0x10000, 2000), 1);
        int appended = cc.is_read ? c.addread(0, cc.size, buffer.data())
                                  : c.addwrite(0, cc.size, buffer.data());
        EXPECT_EQ(appended, cc.fits);
        EXPECT_EQ(c.process(), cc.fits);
        sent += cc.fits;
        EXPECT_EQ(server.served(), sent) << "a refused block is not sent";
    }
}

TEST_F(IpcClient, WindowGoneFailsTheExchange)
{
    HWND gone = server.window();
    server.stop();
    unsigned char d = 0x66;
    ipc_client c;
    ASSERT_EQ(c.open(gone, 0x10000, 2000), 1);
    c.addread(0, 1, &d);
    EXPECT_EQ(c.process(), 0);
    EXPECT_EQ(d, 0x66);
}
