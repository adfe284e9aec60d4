// The module shell without a host: the exported records and their routines
// (through the built DLL), key events and the globals block, the IPC server's
// version check (a failing query among its cases), and the start-up sequence
// in a folder of its own - missing settings, a failing thread creation (sync
// or force-update), priorities, the library loaded once, pause/resume and
// stop threads.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "config/settings.h"
#include "module/base/host_interface.h"
#include "module/base/host_records.h"
#include "module/base/library_table.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "module/startup.h"
#include "module/threads.h"
#include "sync/transport.h"
#include "tests/support/box_catcher.h"
#include "tests/support/own_desktop.h"
#include "tests/support/watchdog.h"

namespace {

own_desktop own_desktop_instance("startup-test");

// Turns an absolute Unix path into the form Wine gives it, with drive Z: as the root: "/a/b"
// becomes "Z:\a\b". A path that does not start with a slash gets no drive, but its slashes are
// turned all the same.
std::string windows_path(const char *unix_path)
{
    std::string p = unix_path[0] == '/' ? std::string("Z:") + unix_path : unix_path;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    return p;
}

// A stand-in panels service: slot 24 and slot 36, both __stdcall.
DWORD slot24_value, slot24_calls;
// Holds the event and parameter of the first eight calls. key_event_count goes on counting past
// eight, so a test must not use it as an index without checking it.
DWORD key_events[8][2];
DWORD key_event_count;
// The calling convention must match the caller's: with __stdcall on 32-bit x86 the callee removes
// the arguments, and a mismatch would leave the stack pointer off after the call.
void __stdcall fake_slot24(DWORD value)
{
    slot24_value = value;
    slot24_calls++;
}
void __stdcall fake_key_event(DWORD event, DWORD param)
{
    if (key_event_count < 8) {
        key_events[key_event_count][0] = event;
        key_events[key_event_count][1] = param;
    }
    key_event_count++;
}
// Indexed by slot number. Slots a test has not filled are null, and a filled slot stays filled for
// the tests after it.
void *fake_panels[64];

// Attach starts two thread timers; on a thread of its own they end with it and
// never fire into the freed DLL on the test's main thread.
void exported_records_check(void);
// The checks stand in a void function of their own because the ASSERT macros return without a
// value, which a thread routine returning DWORD does not allow.
DWORD WINAPI exported_records_thread(LPVOID)
{
    exported_records_check();
    return 0;
}

TEST(HostRecords, ExportedFromTheDllAsTheHostReadsThem)
{
    // The test waits for the thread to end, so failures found there are counted while this test is
    // still the current one.
    HANDLE t = CreateThread(NULL, 0, exported_records_thread, NULL, 0, NULL);
    ASSERT_TRUE(t);
    watchdog guard("exported records");
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
}

// Reads the records as plain 32-bit words found by export name, not through the declarations in
// host_records.h, so a shifted or resized field fails here even if the module agrees with itself.
// Addresses are kept in 32-bit words, so this holds for a 32-bit build.
void exported_records_check(void)
{
    std::string path = windows_path(SKYWEAVE_MODULES_DIR) + "\\skyweavemod.dll";
    HMODULE m = LoadLibraryA(path.c_str());
    ASSERT_TRUE(m) << path;
    uint32_t *linkage = (uint32_t *)GetProcAddress(m, "Linkage");
    uint32_t *imports = (uint32_t *)GetProcAddress(m, "ImportTable");
    ASSERT_TRUE(linkage);
    ASSERT_TRUE(imports);
    EXPECT_EQ(linkage[0], 0x13u);
    EXPECT_NE(linkage[1], 0u) << "init routine";
    EXPECT_NE(linkage[2], 0u) << "deinit routine";
    EXPECT_EQ(linkage[3], 0u);
    EXPECT_EQ(linkage[4], 0u);
    EXPECT_EQ(linkage[5], 0x0800u);
    EXPECT_NE(linkage[6], 0u) << "the module table";
    EXPECT_EQ(linkage[7], 0u);
    // The seventh word of Linkage holds the address of the module table: three zero words, seven
    // routine addresses (words 3 to 9), then zero again.
    uint32_t *table = (uint32_t *)(uintptr_t)linkage[6];
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0u);
    EXPECT_EQ(table[2], 0u);
    for (int i = 3; i < 10; i++)
        EXPECT_NE(table[i], 0u) << "routine " << i - 2;
    EXPECT_EQ(table[10], 0u) << "zero words follow";
    EXPECT_EQ(imports[0], 0x0Fu);
    EXPECT_EQ(imports[1], 0u);
    EXPECT_EQ(imports[2], 0x02u);
    EXPECT_EQ(imports[3], 0u);
    EXPECT_EQ(imports[4], 0u) << "a zero entry ends the table";

    // Routine (1) hands the value at the address in the third word to slot 24.
    fake_panels[24] = (void *)fake_slot24;
    // The import table is made of pairs, an id and then an address. This fills the address of the
    // pair with id 0x0F, which the host would otherwise do.
    imports[1] = (uint32_t)(uintptr_t)fake_panels;
    typedef void(__stdcall * routine)(void);
    typedef void(__stdcall * routine_arg)(DWORD);
    slot24_calls = 0;
    ((routine)(uintptr_t)table[3])();
    EXPECT_EQ(slot24_calls, 0u) << "no address in the third word: nothing is called";
    static uint32_t value = 0xC0FFEE;
    // The routine must follow this address when it is called: slot 24 is expected to receive
    // 0xC0FFEE, the value stored there, and not the address itself.
    table[2] = (uint32_t)(uintptr_t)&value;
    ((routine)(uintptr_t)table[3])();
    EXPECT_EQ(slot24_calls, 1u);
    EXPECT_EQ(slot24_value, 0xC0FFEEu);
    // The others do nothing, with the stack intact after __stdcall calls.
    ((routine_arg)(uintptr_t)table[4])(5);
    ((routine)(uintptr_t)table[5])();
    ((routine)(uintptr_t)table[6])();
    ((routine_arg)(uintptr_t)table[7])(5);
    ((routine)(uintptr_t)table[8])();
    ((routine)(uintptr_t)table[9])();
    ((routine)(uintptr_t)linkage[1])();
    ((routine)(uintptr_t)linkage[2])();
    // Both words go back to the zero they had after loading, so that code run during the unload
    // finds no test data through them.
    table[2] = 0;
    imports[1] = 0;
    FreeLibrary(m);
}

// Runs the same calls against an empty import table and then a filled one. The empty case has to
// come first, since it shows that a null panels pointer is tolerated.
TEST(HostInterface, KeyEventsGoThroughSlot36AndGlobalsAreInPlace)
{
    key_event_count = 0;
    host_key_event(KEY_PAUSE_ON, 0);
    EXPECT_EQ(key_event_count, 0u) << "nothing while the host has not filled the table";
    EXPECT_EQ(host_globals(), (uint8_t *)NULL);
    fake_panels[36] = (void *)fake_key_event;
    static uint8_t globals[2048];
    ImportTable[IMPORT_PANELS].pointer = fake_panels;
    ImportTable[IMPORT_GLOBALS].pointer = globals;
    host_key_event(KEY_CLOCK_HOUR, 17);
    host_key_event(KEY_SLEW_ON, 0);
    ASSERT_EQ(key_event_count, 2u);
    // The ids are written as numbers, not as the KEY_ constants, so that a changed constant is
    // caught. The host knows the events by these numbers.
    EXPECT_EQ(key_events[0][0], 66044u);
    EXPECT_EQ(key_events[0][1], 17u);
    EXPECT_EQ(key_events[1][0], 65731u);
    EXPECT_EQ(host_globals(), globals);
    // ImportTable is shared by the whole program, so it is emptied again for the tests that
    // follow.
    ImportTable[IMPORT_PANELS].pointer = NULL;
    ImportTable[IMPORT_GLOBALS].pointer = NULL;
}

TEST(Startup, PriorityTable)
{
    // From 3 upwards the result no longer changes; 4 and 255 check that a setting past the end of
    // the list still gets a defined priority.
    struct { unsigned setting; int priority; } cases[] = {
        {0, THREAD_PRIORITY_BELOW_NORMAL}, {1, THREAD_PRIORITY_NORMAL},
        {2, THREAD_PRIORITY_ABOVE_NORMAL}, {3, THREAD_PRIORITY_TIME_CRITICAL},
        {4, THREAD_PRIORITY_TIME_CRITICAL}, {255, THREAD_PRIORITY_TIME_CRITICAL}};
    for (auto c : cases)
        EXPECT_EQ(sync_thread_priority(c.setting), c.priority) << c.setting;
}

LRESULT version_answer;
LRESULT CALLBACK ipc_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // Other messages must reach DefWindowProcA: window creation sends WM_NCCREATE, and a zero
    // answer to that would make CreateWindowA fail.
    if (m == 0x480)
        return version_answer;
    return DefWindowProcA(w, m, wp, lp);
}

// The message is compared by its start and its end. The download address between the two is not
// spelled out here; the test asks only that something stands there.
const char version_warning[] =
    "Warning: this version of Skyweave requires FSUIPC.DLL version 2.765 or above (can be "
    "downloaded from ";
const char version_warning_end[] =
    "). Automatic weather and several gauges will not work without a proper version of FSUIPC "
    "installed in the system.";

TEST(Startup, VersionCheckJudgesTheLow16Bits)
{
    {
        box_catcher boxes;
        check_ipc_server_version();
        ASSERT_EQ(boxes.boxes.size(), 1u) << "no IPC server window: the warning";
        EXPECT_EQ(boxes.boxes[0].text.rfind(version_warning, 0), 0u);
        EXPECT_GT(boxes.boxes[0].text.size(), sizeof version_warning + sizeof version_warning_end);
        EXPECT_EQ(boxes.boxes[0].text.substr(boxes.boxes[0].text.size() - strlen(version_warning_end)),
                  version_warning_end);
        EXPECT_EQ(boxes.boxes[0].icon, ICON_NONE) << "a plain OK box";
        EXPECT_EQ(boxes.boxes[0].caption, "Skyweave 2002");
    }
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ipc_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "UIPCMAIN";
    RegisterClassA(&wc);
    HWND w = CreateWindowA("UIPCMAIN", "", WS_POPUP, 0, 0, 0, 0, NULL, NULL, wc.hInstance, NULL);
    ASSERT_TRUE(w);
    // A query that fails (the window hung, or gone by then) counts as an
    // answer of 0, whatever the window would have said.
    struct { LRESULT answer; bool query_fails, warned; } cases[] = {
        {10085, false, false}, {10084, false, true}, {0, false, true}, {0x2766, false, false},
        {(LRESULT)0x12342765, false, false}, {(LRESULT)0xFFFF2764, false, true},
        {(LRESULT)0x00010000, false, true}, {10085, true, true}, {(LRESULT)0x12342765, true, true}};
    for (auto c : cases) {
        version_answer = c.answer;
        if (c.query_fails) {
            ASSERT_TRUE(system_call_fail("SendMessageTimeoutA", 0));
        }
        box_catcher boxes;
        check_ipc_server_version();
        system_calls_reset();
        EXPECT_EQ(boxes.boxes.size(), c.warned ? 1u : 0u)
            << std::hex << c.answer << (c.query_fails ? ", the query failing" : "");
        if (c.warned && !boxes.boxes.empty()) {
            EXPECT_EQ(boxes.boxes[0].text.rfind(version_warning, 0), 0u);
        }
    }
    DestroyWindow(w);
}

// The start-up sequence in a folder of its own, with the settings file given.
class StartupSequence : public ::testing::Test {
  protected:
    char folder[MAX_PATH];
    char previous[MAX_PATH];
    int loads = 0;

    void SetUp() override
    {
        GetCurrentDirectoryA(sizeof previous, previous);
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        snprintf(folder, sizeof folder, "%sskyweave-startup-%lu", temp,
                 (unsigned long)GetCurrentProcessId());
        CreateDirectoryA(folder, NULL);
        SetCurrentDirectoryA(folder);
        DeleteFileA("skyweavemod.ini");
        settings = settings_record{};
        settings.Role = 1;
        set_ready_flag(1);
        set_started_flag(0);
        set_paused_state(0);
        system_calls_reset();
    }
    void TearDown() override
    {
        {
            watchdog guard("stop threads");
            stop_threads();
        }
        close_transport();
        system_calls_reset();
        DeleteFileA("skyweavemod.ini");
        SetCurrentDirectoryA(previous);
        RemoveDirectoryA(folder);
    }
    void settings_file(const char *text)
    {
        FILE *f = fopen("skyweavemod.ini", "wb");
        fputs(text, f);
        fclose(f);
    }
};

int library_loads;
// Counts the call and then really loads, so a test can count loads and still use the library.
// Tests set library_loads to 0 before they install it.
HMODULE WINAPI counting_load(LPCSTR path)
{
    library_loads++;
    return LoadLibraryA(path);
}

TEST_F(StartupSequence, MissingSettingsFileStopsBeforeAnythingElse)
{
    box_catcher boxes;
    sys.LoadLibraryA = counting_load;
    library_loads = 0;
    startup_sequence();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The test gives the sequence no path, only a current directory, so the full path in the
    // message must have been built from that.
    EXPECT_NE(boxes.boxes[0].text.find(std::string(folder) + "\\skyweavemod.ini"), std::string::npos)
        << "the message names the full path: " << boxes.boxes[0].text;
    EXPECT_EQ(ready_flag.load(), 0u);
    EXPECT_EQ(sync_worker.thread, (HANDLE)NULL);
    EXPECT_EQ(library_loads, 0) << "no library load";
    EXPECT_EQ(run_flag.load(), 1u);
}

TEST_F(StartupSequence, SyncThreadCreationFailure)
{
    settings_file("[Settings]\r\nRole=1\r\nBroadcastAddress=127.255.255.255\r\n");
    ASSERT_TRUE(system_call_fail("CreateThread", 0));
    box_catcher boxes;
    startup_sequence();
    ASSERT_EQ(boxes.boxes.size(), 1u) << "no version warning after the failure";
    EXPECT_EQ(boxes.boxes[0].text, "Error while starting Skyweave.");
    EXPECT_EQ(boxes.boxes[0].icon, ICON_ERROR);
    EXPECT_EQ(ready_flag.load(), 0u);
    EXPECT_EQ(sync_worker.thread, (HANDLE)NULL);
    EXPECT_EQ(force_update_worker.thread, (HANDLE)NULL);
    // Start-up opens the transport before it makes the thread and does not close it on this
    // failure. A full datagram of 800 bytes can still be sent, and TearDown does the closing.
    EXPECT_EQ(transport_send(), 800) << "the transport stays open";
}

TEST_F(StartupSequence, TransportFailureStartsNoThread)
{
    settings_file("[Settings]\r\nRole=1\r\nBroadcastAddress=nowhere\r\n");
    box_catcher boxes;
    startup_sequence();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // 10022 is WSAEINVAL. A single box also shows that the sequence ended here, before the version
    // check that would have added a second one.
    EXPECT_EQ(boxes.boxes[0].text.rfind("Network error 10022 on inet_addr() in routine SetIpxClient().", 0), 0u);
    EXPECT_EQ(ready_flag.load(), 0u);
    EXPECT_EQ(sync_worker.thread, (HANDLE)NULL);
}

TEST_F(StartupSequence, PrioritiesThreadsPauseAndStop)
{
    struct { const char *priority; int expected; } cases[] = {
        {"0", THREAD_PRIORITY_BELOW_NORMAL}, {"3", THREAD_PRIORITY_TIME_CRITICAL}, {"9", THREAD_PRIORITY_ABOVE_NORMAL}};
    for (auto c : cases) {
        char text[300];
        snprintf(text, sizeof text,
                 "[Settings]\r\nRole=0\r\nForceUpdate=1\r\nUseSlew=1\r\nPriority=%s\r\n"
                 "SocketID=%u\r\n", c.priority, 0x5000 + (unsigned)(GetCurrentProcessId() & 0xFFF));
        settings_file(text);
        set_ready_flag(1);
        box_catcher boxes;
        startup_sequence();
        ASSERT_EQ(boxes.boxes.size(), 1u) << "only the version warning (no IPC server here)";
        EXPECT_EQ(boxes.boxes[0].text.rfind(version_warning, 0), 0u);
        EXPECT_EQ(ready_flag.load(), 1u);
        ASSERT_TRUE(sync_worker.thread);
        EXPECT_EQ(GetThreadPriority(sync_worker.thread), c.expected) << "Priority " << c.priority;
        ASSERT_TRUE(force_update_worker.thread) << "a client with ForceUpdate gets it";
        EXPECT_EQ(GetThreadPriority(force_update_worker.thread), THREAD_PRIORITY_NORMAL);
        {
            watchdog guard("pause and resume");
            pause_threads(true);
            EXPECT_EQ(paused_state.load(), 1u);
            EXPECT_EQ(sync_worker.parked, 1);
            EXPECT_EQ(force_update_worker.parked, 1);
            resume_threads(true);
            EXPECT_EQ(paused_state.load(), 0u);
        }
        ASSERT_EQ(boxes.boxes.size(), 3u);
        EXPECT_EQ(boxes.boxes[1].text, "Skyweave paused.");
        EXPECT_EQ(boxes.boxes[1].icon, ICON_INFORMATION);
        EXPECT_EQ(boxes.boxes[2].text, "Skyweave is running.");
        {
            watchdog guard("stop threads twice");
            pause_threads(false);
            stop_threads(); // also when held
            stop_threads();
        }
        EXPECT_EQ(sync_worker.thread, (HANDLE)NULL);
        EXPECT_EQ(force_update_worker.thread, (HANDLE)NULL);
        close_transport();
    }
}

// The sync thread is made, the force-update thread is not: start-up says
// nothing of it and goes on to its last steps (the priority, the version
// check), and pause then holds the sync thread alone.
int thread_creations;
HANDLE WINAPI first_thread_only(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack,
                                LPTHREAD_START_ROUTINE routine, LPVOID argument, DWORD flags,
                                LPDWORD id)
{
    // The counter is compared before it is raised: the first call sees 0 and makes a real thread,
    // the second sees 1 and fails. Two requests therefore leave it at 2.
    if (thread_creations++ == 0)
        return CreateThread(attributes, stack, routine, argument, flags, id);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
}

TEST_F(StartupSequence, ForceUpdateThreadCreationFailureGoesOnSilently)
{
    char text[300];
    snprintf(text, sizeof text,
             "[Settings]\r\nRole=0\r\nForceUpdate=1\r\nUseSlew=1\r\nPriority=3\r\nSocketID=%u\r\n",
             0x5800 + (unsigned)(GetCurrentProcessId() & 0xFFF));
    settings_file(text);
    sys.CreateThread = first_thread_only;
    thread_creations = 0;
    box_catcher boxes;
    startup_sequence();
    EXPECT_EQ(thread_creations, 2) << "the sync thread, then the force-update thread, were asked for";
    ASSERT_EQ(boxes.boxes.size(), 1u) << "no report of the failure, and the version check ran";
    EXPECT_EQ(boxes.boxes[0].text.rfind(version_warning, 0), 0u) << boxes.boxes[0].text;
    EXPECT_EQ(ready_flag.load(), 1u);
    ASSERT_TRUE(sync_worker.thread);
    EXPECT_EQ(force_update_worker.thread, (HANDLE)NULL) << "its handle stays null";
    EXPECT_EQ(GetThreadPriority(sync_worker.thread), THREAD_PRIORITY_TIME_CRITICAL)
        << "the priority step after it ran";
    watchdog guard("pause without a force-update thread");
    // The null force-update handle must be skipped here; waiting for that thread to park would
    // never end.
    pause_threads(false);
    EXPECT_EQ(paused_state.load(), 1u);
    EXPECT_EQ(sync_worker.parked, 1);
    resume_threads(false);
    EXPECT_EQ(paused_state.load(), 0u);
}

TEST_F(StartupSequence, PauseWithoutForceUpdateThreadHoldsTheSyncThread)
{
    settings_file("[Settings]\r\nRole=1\r\nBroadcastAddress=127.255.255.255\r\n");
    box_catcher boxes;
    startup_sequence();
    ASSERT_TRUE(sync_worker.thread);
    EXPECT_EQ(force_update_worker.thread, (HANDLE)NULL);
    watchdog guard("pause");
    pause_threads(false);
    EXPECT_EQ(paused_state.load(), 1u);
    EXPECT_EQ(sync_worker.parked, 1);
    resume_threads(false);
    // The one box is the version warning from start-up; passing false keeps both the pause and the
    // resume silent.
    EXPECT_EQ(boxes.boxes.size(), 1u) << "no message without show message";
}

TEST_F(StartupSequence, SecondStartUpKeepsTheLibrary)
{
    char modules[MAX_PATH];
    snprintf(modules, sizeof modules, "%s\\modules", folder);
    CreateDirectoryA(modules, NULL);
    // Start-up looks for the library in the modules folder under the current directory, so a copy
    // is put there. The other tests of this fixture have no such folder and run without the
    // library.
    std::string source = windows_path(SKYWEAVE_MODULES_DIR) + "\\skyweavedata.ext";
    std::string target = std::string(modules) + "\\skyweavedata.ext";
    ASSERT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE)) << source;
    settings_file("[Settings]\r\nRole=1\r\nBroadcastAddress=127.255.255.255\r\n");
    sys.LoadLibraryA = counting_load;
    library_loads = 0;
    box_catcher boxes;
    startup_sequence();
    EXPECT_EQ(library_loads, 1);
    ASSERT_TRUE(library_handle);
    int bound = 0;
// SKYWEAVE_OPS applies this to each library operation in its list. It adds 1 for an entry that was
// bound, and the type is not needed.
#define COUNT(name, type) bound += library_entries.name != nullptr;
    SKYWEAVE_OPS(COUNT)
#undef COUNT
    EXPECT_EQ(bound, 19) << "all nineteen exports bound by name";
    // Kept for comparison after the second start-up: the same address shows that the entries still
    // point into the library loaded first.
    group_op_fn first = library_entries.readengine1;
    {
        watchdog guard("stop threads");
        stop_threads();
    }
    close_transport();
    startup_sequence();
    EXPECT_EQ(library_loads, 1) << "the second start-up does not load it again";
    EXPECT_EQ(library_entries.readengine1, first);
    EXPECT_EQ(boxes.boxes.size(), 2u) << "the version warning each time";
    {
        watchdog guard("stop threads");
        stop_threads();
    }
    close_transport();
    // The sync thread calls into the library, so it is freed only after the threads have stopped.
    // Handle and entries are then cleared, because start-up skips the load while a library is held
    // and the next test expects none.
    FreeLibrary(library_handle);
    library_handle = NULL;
    library_entries = library_entry_table{};
    // Windows refuses to delete a DLL that is still loaded, so this has to follow FreeLibrary. The
    // modules folder must be gone before TearDown can remove the folder around it.
    DeleteFileA(target.c_str());
    RemoveDirectoryA(modules);
}

TEST_F(StartupSequence, MissingLibraryLeavesEmptyEntriesAndGoesOn)
{
    settings_file("[Settings]\r\nRole=1\r\nBroadcastAddress=127.255.255.255\r\n");
    box_catcher boxes;
    startup_sequence();
    EXPECT_EQ(library_handle, (HMODULE)NULL);
    EXPECT_EQ(library_entries.itsraining, nullptr);
    EXPECT_TRUE(sync_worker.thread) << "the sequence goes on";
    EXPECT_EQ(ready_flag.load(), 1u);
}

// The start-up timer looks for the view window among the main window's
// children only. With no main window (none at attach) it finds none, even
// where a top-level window of a view class exists, and does nothing; with a
// main window whose child is the view, the sequence runs (here it stops at
// the missing settings file, with its message).
HWND make_window(const char *cls, HWND parent)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = cls;
    // Registering a class name a second time fails without harm, and the class from the first call
    // is used, so the result is not checked.
    RegisterClassA(&wc);
    return CreateWindowA(cls, "", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, NULL,
                         wc.hInstance, NULL);
}

TEST_F(StartupSequence, StartupTimerFindsTheViewOnlyInTheMainWindow)
{
    const UINT_PTR id = 0x5157;
    const char *const view_classes[] = {"FS98CHILD", "MSCFSCHILD"};
    for (const char *view_class : view_classes) {
        SCOPED_TRACE(view_class);
        HWND stray = make_window(view_class, NULL);
        ASSERT_TRUE(stray) << "a top-level window of the view class";
        main_window = NULL;
        startup_timer = id;
        set_ready_flag(1);
        {
            box_catcher boxes;
            startup_timer_proc(NULL, WM_TIMER, id, 0);
            EXPECT_TRUE(boxes.boxes.empty()) << "no start-up ran: " << boxes.texts()[0];
            EXPECT_EQ(ready_flag.load(), 1u);
        }
        HWND main = make_window("FS98MAIN", NULL);
        HWND view = make_window(view_class, main);
        ASSERT_TRUE(main && view);
        main_window = main;
        {
            box_catcher boxes;
            startup_timer_proc(NULL, WM_TIMER, id, 0);
            EXPECT_EQ(boxes.boxes.size(), 1u) << "the sequence ran to the settings file";
            EXPECT_EQ(ready_flag.load(), 0u);
        }
        main_window = NULL;
        DestroyWindow(main);
        DestroyWindow(stray);
    }
}

TEST_F(StartupSequence, FolderTooLongForThePathsStopsWithAMessage)
{
    std::string deep = folder;
    // Each round adds 27 characters. A folder of 60 characters grows to 249 in seven rounds, and
    // with "\skyweavemod.ini" that makes 265, more than MAX_PATH (260) allows.
    while (deep.size() < 240) {
        deep += "\\abcdefghijklmnopqrstuvwxyz";
        CreateDirectoryA(deep.c_str(), NULL);
    }
    ASSERT_TRUE(SetCurrentDirectoryA(deep.c_str()));
    box_catcher boxes;
    startup_sequence();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("too long"), std::string::npos) << boxes.boxes[0].text;
    EXPECT_EQ(ready_flag.load(), 0u);
    EXPECT_EQ(settings_file_path[0], 0) << "no cut path is kept";
    // The deep folder cannot be removed while it is the current one.
    SetCurrentDirectoryA(folder);
    // Removes from the deepest folder upwards, since a folder must be empty to go, and cuts the
    // path at its last backslash each time. It stops at the fixture's own folder, which TearDown
    // removes.
    while (deep.size() > strlen(folder)) {
        RemoveDirectoryA(deep.c_str());
        deep.resize(deep.rfind('\\'));
    }
}

} // namespace
