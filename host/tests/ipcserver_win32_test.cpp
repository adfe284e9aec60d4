// ipcserver.dll in process: this program makes its own "FS98MAIN" window,
// loads the server (which finds the window by polling, as it was loaded
// first), hands it a globals block through its ImportTable as the host does,
// builds request blocks in named mappings itself and sends "FsasmLib:IPC" to
// the window as the data library does, or to "UIPCMAIN" as other clients do.
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <vector>

// GetProcAddress gives an untyped address, and the casts in ensure_server are unchecked. The
// parameters and the __cdecl convention here must therefore match the exports exactly, or a call
// through the pointer upsets the stack.
typedef int(__cdecl *ReadFn)(unsigned, unsigned, void *);
typedef int(__cdecl *WriteFn)(unsigned, unsigned, const void *);
typedef int(__cdecl *OptionFn)(const char *, const char *);
typedef unsigned(__cdecl *CountFn)(void);

static HWND main_window;
static UINT ipc_msg;
static ReadFn srv_read;
static WriteFn srv_write;
static OptionFn srv_option;
static CountFn srv_count;
// Printed in hex as the last part of a mapping's name and raised by one for each exchange, so two
// exchanges of this process don't share a name. The first one is 1000, which prints as 3E8.
static unsigned instance = 1000;
// The server gets this address once and the tests look at the same bytes afterwards, so the block
// needs static storage and must not move.
static unsigned char globals[0x800];   // the host's globals block, in small

static LRESULT CALLBACK main_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // For a registered message DefWindowProcA returns 0, so a non-zero answer from the main window
    // can't have come from this procedure.
    return DefWindowProcA(w, m, wp, lp);
}

// Drains the queue, sleeps 5 ms and repeats until ms have passed. The test comes last, so pump(0)
// still makes one pass. The unsigned subtraction stays right when GetTickCount wraps round to 0.
static void pump(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

// Loads the server before the main window exists, then makes the window:
// the server must find it with its timer.
static void ensure_server(void)
{
    if (main_window)
        return;
    HMODULE m = LoadLibraryA(IPCSERVER_PATH);
    ASSERT_NE(m, (HMODULE)NULL) << "cannot load " << IPCSERVER_PATH;
    srv_read = (ReadFn)(void *)GetProcAddress(m, "ipcsrv_read");
    srv_write = (WriteFn)(void *)GetProcAddress(m, "ipcsrv_write");
    srv_option = (OptionFn)(void *)GetProcAddress(m, "ipcsrv_option");
    srv_count = (CountFn)(void *)GetProcAddress(m, "ipcsrv_count");
    ASSERT_TRUE(srv_read && srv_write && srv_option && srv_count) << "undecorated exports";
    uint32_t *imports = (uint32_t *)(void *)GetProcAddress(m, "ImportTable");
    ASSERT_TRUE(imports) << "the server takes the globals block as a module does";
    ASSERT_EQ(imports[0], 0x02u);
    ASSERT_EQ(imports[1], 0u) << "for the host to fill in";
    ASSERT_EQ(imports[2], 0x0Fu) << "and the panels service";
    ASSERT_EQ(imports[3], 0u) << "for the host to fill in";
    ASSERT_EQ(imports[4], 0u) << "two entries";
    imports[1] = (uint32_t)(uintptr_t)globals;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = main_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "FS98MAIN";
    RegisterClassA(&wc);
    main_window = CreateWindowA("FS98MAIN", "test host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL,
                                wc.hInstance, NULL);
    ASSERT_NE(main_window, (HWND)NULL);
    ipc_msg = RegisterWindowMessageA("FsasmLib:IPC");
    DWORD start = GetTickCount();
    while (!FindWindowA("UIPCMAIN", NULL) && GetTickCount() - start < 10000)
        pump(20);
    ASSERT_NE(FindWindowA("UIPCMAIN", NULL), (HWND)NULL) << "the server attached by polling";
}

// Builds a request block as packed 32-bit words and data. A read record has a 16-byte header and
// then room for the result; a write record has a 12-byte header and then its data. A zero word
// ends the block. Nothing is padded, so a record may start at any byte.
struct Blk {
    std::vector<unsigned char> b;
    void u32(uint32_t v) { b.insert(b.end(), (unsigned char *)&v, (unsigned char *)&v + 4); }
    // Returns the index of the result area, which is also its index in Exchange::after. As the
    // first record it returns 16. The 0xEE filler makes an area that was never filled in stand
    // out.
    size_t read(uint32_t off, uint32_t n)
    {
        u32(1), u32(off), u32(n), u32(0);
        size_t at = b.size();
        b.insert(b.end(), n, 0xEE);
        return at;
    }
    void write(uint32_t off, const void *p, uint32_t n)
    {
        u32(2), u32(off), u32(n);
        b.insert(b.end(), (const unsigned char *)p, (const unsigned char *)p + n);
    }
    void end() { u32(0); }
};

// The answer means something only when sent is non-zero; both start at 0.
struct Exchange {
    int sent;                          // SendMessageTimeout succeeded
    DWORD_PTR answer;
    std::vector<unsigned char> after;  // the mapping after the answer
};

// Lives in the frame of exchange(), which waits for the thread to end before it reads the two
// results.
struct SendArgs {
    HWND to;
    ATOM atom;
    DWORD timeout;
    int sent;
    DWORD_PTR answer;
};

static DWORD WINAPI send_thread(LPVOID p)
{
    SendArgs *a = (SendArgs *)p;
    // The atom of the mapping's name travels in wParam. SMTO_BLOCK keeps this thread from handling
    // other calls while it waits, and a return of 0 means failure or timeout.
    a->sent = SendMessageTimeoutA(a->to, ipc_msg, a->atom, 0, SMTO_BLOCK, a->timeout, &a->answer) != 0;
    return 0;
}

// One exchange from a second thread while this one pumps messages, as the
// host's UI thread would; to the main window unless told otherwise.
static Exchange exchange(const Blk &k, DWORD mapping_size, DWORD timeout = 5000, HWND to = NULL)
{
    Exchange x = {0, 0, {}};
    char name[64];
    snprintf(name, sizeof name, "FsasmLib:IPC:%lX:%X", (unsigned long)GetCurrentProcessId(), instance++);
    // Backed by the paging file and zero-filled, so the bytes behind a short block read as 0.
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, mapping_size, name);
    EXPECT_NE(m, (HANDLE)NULL);
    unsigned char *v = (unsigned char *)MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0);
    // A block longer than the mapping is cut off here, but its size fields keep their values. That
    // is how a test makes a record that claims more bytes than the mapping holds.
    memcpy(v, k.b.data(), k.b.size() < mapping_size ? k.b.size() : mapping_size);
    SendArgs a = {to ? to : main_window, GlobalAddAtomA(name), timeout, 0, 0};
    HANDLE t = CreateThread(NULL, 0, send_thread, &a, 0, NULL);
    // A message sent from another thread is delivered when the window's own thread looks at its
    // queue, so a plain wait on the thread would block both sides. WAIT_OBJECT_0 + 1 means there
    // is input to pump; the end of the thread, or 20 seconds without either, leaves the loop.
    while (MsgWaitForMultipleObjects(1, &t, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
        pump(0);
    CloseHandle(t);
    x.sent = a.sent;
    x.answer = a.answer;
    // Copied while the view is still mapped. The atom, the view and the mapping are let go
    // afterwards, as the receiver needs them during the exchange.
    x.after.assign(v, v + mapping_size);
    GlobalDeleteAtom(a.atom);
    UnmapViewOfFile(v);
    CloseHandle(m);
    return x;
}

TEST(IpcServer, ReadsAndWritesInBlockOrder)
{
    ensure_server();
    unsigned char seed[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(srv_write(0x2000, 6, seed), 1);
    unsigned char w[3] = {0xA, 0xB, 0xC};
    Blk k;
    size_t r1 = k.read(0x2000, 6);
    k.write(0x2002, w, 3);      // odd size: what follows is unaligned
    // The first record takes 16 + 6 = 22 bytes and the write 12 + 3 = 15, so this header starts at
    // byte 37 and its data at 53.
    size_t r2 = k.read(0x2000, 6);
    k.end();
    // The count runs on over all tests in the process, so the difference is checked, not the
    // value.
    unsigned before = srv_count();
    Exchange x = exchange(k, 0x10000);
    ASSERT_TRUE(x.sent);
    EXPECT_EQ(x.answer, 1u);
    EXPECT_EQ(srv_count(), before + 1);
    EXPECT_EQ(memcmp(&x.after[r1], seed, 6), 0) << "first read sees the old bytes";
    unsigned char want[6] = {1, 2, 0xA, 0xB, 0xC, 6};
    EXPECT_EQ(memcmp(&x.after[r2], want, 6), 0) << "second read sees the write";
    unsigned char now[6];
    ASSERT_EQ(srv_read(0x2000, 6, now), 1);
    EXPECT_EQ(memcmp(now, want, 6), 0);
    EXPECT_EQ(memcmp(x.after.data(), k.b.data(), 16), 0) << "headers left as they were";
}

TEST(IpcServer, WeatherWrittenIsReadBack)
{
    ensure_server();
    unsigned char clouds[600], vis[20];
    // The pattern repeats after 256 bytes, so data that arrives shifted by less than that doesn't
    // compare equal.
    for (int i = 0; i < 600; i++)
        clouds[i] = (unsigned char)(i * 3);
    memset(vis, 0x42, sizeof vis);
    Blk wk;
    wk.write(0x560000, clouds, 600);
    wk.write(0x160000, vis, 20);
    wk.end();
    Exchange x = exchange(wk, 0x10000);
    ASSERT_EQ(x.answer, 1u);
    // A second exchange, so the data must have outlived the block that brought it. The offsets
    // differ too: 0x560000 is read back at 0x540000 and 0x160000 at 0x140000.
    Blk rk;
    size_t c = rk.read(0x540000, 600);
    size_t v = rk.read(0x140000, 20);
    rk.end();
    Exchange y = exchange(rk, 0x10000);
    ASSERT_EQ(y.answer, 1u);
    EXPECT_EQ(memcmp(&y.after[c], clouds, 600), 0) << "clouds write area feeds the read area";
    EXPECT_EQ(memcmp(&y.after[v], vis, 20), 0) << "visibility too";
}

TEST(IpcServer, BadBlocksAnswered0AndServerGoesOn)
{
    ensure_server();
    struct Case {
        const char *what;
        Blk k;
        DWORD mapping;
    };
    std::vector<Case> cases;
    {
        Blk k;
        k.read(0x3000, 5000);
        k.end();
        cases.push_back({"read running past a 4 KiB mapping", k, 4096});
    }
    {
        Blk k;
        unsigned char one = 1;
        // A valid write in front of the bad record. If records were carried out while the block
        // was still being checked, the 1 would replace the 0x77 put there below.
        k.write(0x3000, &one, 1);
        k.u32(7);
        cases.push_back({"unknown id 7", k, 4096});
    }
    {
        Blk k;
        k.b.assign(4096, 0);
        for (size_t i = 0; i + 4 <= 4096; i += 4)
            memcpy(&k.b[i], "\x02\x00\x00\x00", 4);   // id 2, offset 2, size 2, ... never ends
        cases.push_back({"records up to the last byte, no terminator", k, 4096});
    }
    for (Case &c : cases) {
        // Set anew for each case through the server's own write, so the check after the exchange
        // doesn't depend on the case before.
        unsigned char b = 0x77;
        srv_write(0x3000, 1, &b);
        Exchange x = exchange(c.k, c.mapping);
        EXPECT_TRUE(x.sent) << c.what;
        EXPECT_EQ(x.answer, 0u) << c.what;
        srv_read(0x3000, 1, &b);
        EXPECT_EQ(b, 0x77) << c.what << ": nothing carried out";
    }
    Blk ok;
    // A lone zero word is a complete block with nothing to do, and is answered 1.
    ok.end();
    EXPECT_EQ(exchange(ok, 4096).answer, 1u) << "the server still answers afterwards";
}

TEST(IpcServer, SmallMappingBoundsTheBlock)
{
    // The server bounds a block by the size the system reports for the
    // mapping: exact on Windows, rounded up to the 4 KiB page under Wine.
    ensure_server();
    Blk k;
    // 16 + 4096 + 4 = 4116 bytes, which is more than one page, so it is refused whether or not the
    // size is rounded up.
    k.read(0x3000, 4096);
    k.end();
    EXPECT_EQ(exchange(k, 100).answer, 0u) << "a block past the mapping's page";
    Blk f;
    // 16 + 80 + 4 = 100 bytes: the block fills the mapping to its last byte and must still be
    // accepted.
    f.read(0x3000, 80);
    f.end();
    EXPECT_EQ(exchange(f, 100).answer, 1u) << "a block inside a 100-byte mapping";
}

TEST(IpcServer, WrongAnswerOption)
{
    ensure_server();
    ASSERT_EQ(srv_option("answer", "7"), 1);
    unsigned char v = 9;
    Blk k;
    k.write(0x3100, &v, 1);
    k.end();
    Exchange x = exchange(k, 4096);
    // Put back before the checks, so the tests that follow get the answer 1 again whatever happens
    // here.
    srv_option("answer", "1");
    EXPECT_EQ(x.answer, 7u);
    unsigned char now = 0;
    srv_read(0x3100, 1, &now);
    EXPECT_EQ(now, 9) << "the block is still carried out";
}

TEST(IpcServer, LateAnswerMissesTheClientTimeout)
{
    ensure_server();
    ASSERT_EQ(srv_option("late", "1500"), 1);
    unsigned char v = 5;
    Blk k;
    k.write(0x3200, &v, 1);
    k.end();
    Exchange x = exchange(k, 4096, 500);
    srv_option("late", "0");
    EXPECT_FALSE(x.sent) << "a 500 ms client gives up before a 1500 ms answer";
    Blk e;
    // An empty block with the same 500 ms limit, so the option is the one thing that differs from
    // the exchange that timed out.
    e.end();
    Exchange y = exchange(e, 4096, 500);
    EXPECT_TRUE(y.sent) << "on time again once late is off";
    EXPECT_EQ(y.answer, 1u);
}

TEST(IpcServer, PrecreatedNameMakesTheClientsMappingExist)
{
    ensure_server();
    // The %X stands for the process id in hex, matching the name built below. Exchange names count
    // up from 3E8, so they don't meet 77.
    ASSERT_EQ(srv_option("precreate", "FsasmLib:IPC:%X:77"), 1);
    char name[64];
    snprintf(name, sizeof name, "FsasmLib:IPC:%lX:77", (unsigned long)GetCurrentProcessId());
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 0x10000, name);
    ASSERT_NE(m, (HANDLE)NULL);
    // CreateFileMappingA also returns a valid handle for a name that exists. The last error is
    // what tells the two apart, and it must be read before another system call replaces it.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    CloseHandle(m);
}

TEST(IpcServer, VersionWindowAndOptions)
{
    ensure_server();
    HWND u = FindWindowA("UIPCMAIN", NULL);
    ASSERT_NE(u, (HWND)NULL);
    EXPECT_EQ(SendMessageA(u, 0x480, 0, 0), 10085) << "default version";
    ASSERT_EQ(srv_option("version", "0x12342764"), 1);
    EXPECT_EQ((DWORD)SendMessageA(u, 0x480, 0, 0), 0x12342764u);
    srv_option("version", "10085");
    // FindWindowA is called straight afterwards without pumping, so the option must have taken
    // effect by the time srv_option returns. Switching it on again makes a new window, and a
    // handle found earlier is no longer good.
    ASSERT_EQ(srv_option("uipc", "0"), 1);
    EXPECT_EQ(FindWindowA("UIPCMAIN", NULL), (HWND)NULL) << "uipc 0 removes the window";
    ASSERT_EQ(srv_option("uipc", "1"), 1);
    EXPECT_NE(FindWindowA("UIPCMAIN", NULL), (HWND)NULL);
    // An unknown name, a negative time and a value that isn't a number are each refused with 0.
    EXPECT_EQ(srv_option("nosuch", "1"), 0);
    EXPECT_EQ(srv_option("late", "-5"), 0);
    EXPECT_EQ(srv_option("version", "abc"), 0);
}

TEST(IpcServer, VariableSpaceEdges)
{
    ensure_server();
    unsigned char b[4] = {1, 2, 3, 4};
    // The last byte written is 0xFFFFFFFF, so the end falls exactly on the limit. Two bytes
    // further on, a 32-bit sum of offset and size would wrap to 2 and look small, and the write
    // must be refused.
    EXPECT_EQ(srv_write(0xFFFFFFFC, 4, b), 1);
    EXPECT_EQ(srv_write(0xFFFFFFFE, 4, b), 0);
    Blk k;
    k.write(0xFFFFFFFE, b, 4);
    k.end();
    EXPECT_EQ(exchange(k, 4096).answer, 0u) << "a record past the variable space";
}

static uint32_t u32_at(const std::vector<unsigned char> &b, size_t at)
{
    uint32_t v;
    // Copied because a record's data may lie at an odd address. The caller must see to it that
    // four bytes follow at.
    memcpy(&v, &b[at], 4);
    return v;
}

// "UIPCMAIN" carries out blocks as the main window does, answers with the
// answer option and answers late with the late option; the version query
// keeps its answer meanwhile.
TEST(IpcServer, BothWindowsCarryOutBlocksAlike)
{
    ensure_server();
    HWND uipc = FindWindowA("UIPCMAIN", NULL);
    ASSERT_NE(uipc, (HWND)NULL);
    struct {
        const char *what;
        HWND to;
    } windows[] = {{"main window", main_window}, {"UIPCMAIN", uipc}};
    for (const auto &win : windows) {
        SCOPED_TRACE(win.what);
        unsigned char v[5] = {9, 8, 7, 6, 5};
        Blk k;
        k.write(0x2400, v, 5);
        // Starts one byte into the write, so the result must be 8, 7, 6, which is v from its
        // second byte on.
        size_t r = k.read(0x2401, 3);
        k.end();
        unsigned before = srv_count();
        Exchange x = exchange(k, 4096, 5000, win.to);
        ASSERT_TRUE(x.sent);
        EXPECT_EQ(x.answer, 1u);
        EXPECT_EQ(srv_count(), before + 1);
        EXPECT_EQ(memcmp(&x.after[r], v + 1, 3), 0) << "the read sees the write before it";

        ASSERT_EQ(srv_option("answer", "4"), 1);
        Blk e;
        e.end();
        EXPECT_EQ(exchange(e, 4096, 5000, win.to).answer, 4u) << "the answer option";
        srv_option("answer", "1");

        ASSERT_EQ(srv_option("late", "1500"), 1);
        Exchange late = exchange(e, 4096, 500, win.to);
        srv_option("late", "0");
        EXPECT_FALSE(late.sent) << "a 500 ms client gives up before a 1500 ms answer";
        EXPECT_EQ(exchange(e, 4096, 500, win.to).answer, 1u) << "prompt again";
    }
    EXPECT_EQ(SendMessageA(uipc, 0x480, 0, 0), 10085) << "the version query is still the version";
}

// 0x3304 and 0x3308 follow the version, build and simulator options; writes
// there, from a block or from the host, are dropped and answered as done.
TEST(IpcServer, VersionVariablesFollowTheOptionsAndAreReadOnly)
{
    ensure_server();
    // The rows build on each other: each one changes a single option and expects the earlier ones
    // to hold. The low 16 bits of the version go into the high half of the first word and the
    // build into the low half, so 0x12342766 with build 2 gives 0x27660002. The last rows bring
    // the defaults back.
    struct {
        const char *option, *value;
        uint32_t version_word, simulator_word;
    } steps[] = {
        {NULL, NULL, 0x27650000u, 0xFADE0006u},
        {"version", "10084", 0x27640000u, 0xFADE0006u},
        {"build", "2", 0x27640002u, 0xFADE0006u},
        {"version", "0x12342766", 0x27660002u, 0xFADE0006u},
        {"simulator", "0", 0x27660002u, 0},
        {"version", "0", 0x00000002u, 0},
        {"build", "0", 0, 0},
        {"version", "10085", 0x27650000u, 0},
        {"simulator", "0xFADE0006", 0x27650000u, 0xFADE0006u},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.option ? std::string(st.option) + " " + st.value : "defaults");
        if (st.option) {
            ASSERT_EQ(srv_option(st.option, st.value), 1);
        }
        Blk k;
        size_t r = k.read(0x3304, 8);
        k.end();
        Exchange x = exchange(k, 4096);
        ASSERT_EQ(x.answer, 1u);
        EXPECT_EQ(u32_at(x.after, r), st.version_word);
        EXPECT_EQ(u32_at(x.after, r + 4), st.simulator_word);
    }
    EXPECT_EQ(srv_option("build", "0x10000"), 0) << "the build is a 16-bit word";

    unsigned char mark[2] = {0x34, 0x12};
    Blk w;
    // 0x330A is the upper half of the word at 0x3308, so a write that covers just part of a
    // version word is dropped too.
    w.write(0x330A, mark, 2);
    size_t r = w.read(0x3304, 8);
    w.end();
    Exchange x = exchange(w, 4096);
    EXPECT_EQ(x.answer, 1u) << "a write to a read-only variable is answered as done";
    EXPECT_EQ(u32_at(x.after, r + 4), 0xFADE0006u) << "and not stored";
    unsigned char all[12];
    memset(all, 0x55, sizeof all);
    // Covers 0x3300 to 0x330B: the first four bytes are stored, the eight of the two version words
    // are not, and the call still returns 1.
    EXPECT_EQ(srv_write(0x3300, 12, all), 1);
    unsigned char back[12];
    ASSERT_EQ(srv_read(0x3300, 12, back), 1);
    EXPECT_EQ(back[0], 0x55) << "bytes beside the version words are stored";
    EXPECT_EQ(u32_at(std::vector<unsigned char>(back, back + 12), 4), 0x27650000u)
        << "the host's own write is dropped as well";
}

// Variables 0x0560-0x0583 are globals 1376..1411, both ways.
TEST(IpcServer, PositionVariablesAreTheGlobalsBlock)
{
    ensure_server();
    for (int i = 0; i < 36; i++)
        globals[1376 + i] = (unsigned char)(0x80 + i);
    // Guard bytes on either side of the 36, to show a write that runs over at one end.
    globals[1375] = 0x11;
    globals[1412] = 0x22;
    Blk k;
    size_t r = k.read(0x0560, 36);
    k.end();
    Exchange x = exchange(k, 4096);
    ASSERT_EQ(x.answer, 1u);
    EXPECT_EQ(memcmp(&x.after[r], globals + 1376, 36), 0) << "a read gives the live block";

    unsigned char moved[36];
    for (int i = 0; i < 36; i++)
        moved[i] = (unsigned char)(0x30 + i);
    Blk w;
    w.write(0x0560, moved, 36);
    w.end();
    ASSERT_EQ(exchange(w, 4096).answer, 1u);
    EXPECT_EQ(memcmp(globals + 1376, moved, 36), 0) << "a write moves the aircraft";
    EXPECT_EQ(globals[1375], 0x11);
    EXPECT_EQ(globals[1412], 0x22) << "nothing beside the block";
    unsigned char half[4] = {1, 2, 3, 4};
    // 0x0574 is 20 bytes into the variables at 0x0560, hence globals 1376 + 20 = 1396.
    EXPECT_EQ(srv_write(0x0574, 4, half), 1);
    EXPECT_EQ(memcmp(globals + 1396, half, 4), 0) << "the host's write goes there too";
}
