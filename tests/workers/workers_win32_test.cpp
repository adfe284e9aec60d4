// Cooperative thread control on real threads: holds that nest, an end while
// held, an end that cuts a long sleep short (both ways a sleep waits), a hold
// while the worker waits in a receive or on an object, and waits on the
// user-interface thread that answer messages the worker sends to it (without
// that they would deadlock).
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <string.h>

#include "config/settings.h"
#include "module/base/datagram.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "module/base/worker.h"
#include "sync/address_rules.h"
#include "sync/transport.h"
#include "tests/support/box_catcher.h"
#include "tests/support/watchdog.h"

namespace {

struct worker test_worker;
volatile LONG turns;
volatile LONG ended_by_request;
volatile LONG received_count;
volatile LONG last_received;
HWND ui_window;
volatile LONG sends_answered;

DWORD WINAPI counting_routine(LPVOID)
{
    for (;;) {
        if (!worker_safe_point(&test_worker))
            return 1;
        InterlockedIncrement(&turns);
        if (!worker_sleep(&test_worker, 1))
            return 1;
    }
}

DWORD WINAPI long_sleep_routine(LPVOID)
{
    InterlockedIncrement(&turns);
    if (!worker_sleep(&test_worker, 3600u * 1000u))
        InterlockedExchange(&ended_by_request, 1);
    return 0;
}

DWORD WINAPI receiving_routine(LPVOID)
{
    for (;;) {
        if (!worker_safe_point(&test_worker))
            return 1;
        InterlockedIncrement(&turns);
        int n = transport_receive(&test_worker);
        if (n >= 0) {
            InterlockedExchange(&last_received, n);
            InterlockedIncrement(&received_count);
        }
    }
}

// Sends to a window of the controlling thread before every safe point: a
// controller that waited without answering would never see it park.
DWORD WINAPI sending_routine(LPVOID)
{
    for (;;) {
        SendMessageA(ui_window, WM_APP, 0, 0);
        if (!worker_safe_point(&test_worker))
            return 1;
        InterlockedIncrement(&turns);
        if (!worker_sleep(&test_worker, 1))
            return 1;
    }
}

LRESULT CALLBACK ui_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_APP) {
        InterlockedIncrement(&sends_answered);
        return 1;
    }
    return DefWindowProcA(w, m, wp, lp);
}

class Worker : public ::testing::Test {
  protected:
    void SetUp() override
    {
        turns = 0;
        ended_by_request = 0;
        received_count = 0;
        sends_answered = 0;
    }
    void TearDown() override
    {
        watchdog guard("tear-down end");
        worker_end(&test_worker);
    }
    // The worker makes no turn for a while: it is parked, not just slow.
    bool stays_still()
    {
        LONG before = turns;
        Sleep(60);
        return turns == before;
    }
};

TEST_F(Worker, HoldParksAndHoldsNest)
{
    ASSERT_TRUE(worker_start(&test_worker, counting_routine));
    ASSERT_TRUE(eventually([] { return turns > 3; })) << "the worker runs";
    {
        watchdog guard("hold");
        worker_hold(&test_worker);
    }
    EXPECT_EQ(test_worker.parked, 1) << "parked when hold returns";
    EXPECT_TRUE(stays_still()) << "a held worker makes no turn";
    worker_hold(&test_worker);
    worker_release(&test_worker);
    EXPECT_TRUE(stays_still()) << "one release of two holds keeps it held";
    worker_release(&test_worker);
    LONG at = turns;
    EXPECT_TRUE(eventually([at] { return turns > at + 3; })) << "the last release lets it go";
    worker_release(&test_worker); // one release too many does nothing
    worker_hold(&test_worker);
    EXPECT_TRUE(stays_still()) << "a hold after a surplus release still holds";
    worker_release(&test_worker);
}

TEST_F(Worker, EndWhileHeld)
{
    ASSERT_TRUE(worker_start(&test_worker, counting_routine));
    worker_hold(&test_worker);
    worker_hold(&test_worker);
    {
        watchdog guard("end while held");
        worker_end(&test_worker);
    }
    EXPECT_EQ(test_worker.thread, (HANDLE)NULL) << "the handle is released and forgotten";
    worker_end(&test_worker); // a second end does nothing
    worker_hold(&test_worker);
    worker_release(&test_worker);
}

// The two ways a sleep waits: on the request word where the system has the
// wait on an address (Wine has it), and on the wake event where it has not
// (here the look-up of the module that has it fails). A worker started either
// way is woken from an hour's sleep by a hold and by an end.
struct sleep_way {
    const char *name;
    bool on_address;
};
const sleep_way sleep_ways[] = {{"on the request word", true}, {"on the wake event", false}};

void start_sleeping(const sleep_way &way)
{
    if (!way.on_address) {
        ASSERT_TRUE(system_call_fail("GetModuleHandleA", 0));
    }
    bool started = worker_start(&test_worker, long_sleep_routine);
    system_calls_reset();
    ASSERT_TRUE(started);
    ASSERT_EQ(test_worker.sleeps_on_address, way.on_address);
    ASSERT_TRUE(eventually([] { return turns == 1; }));
    Sleep(20); // in the sleep
}

TEST_F(Worker, EndCutsALongSleepShort)
{
    for (const sleep_way &way : sleep_ways) {
        SCOPED_TRACE(way.name);
        SetUp();
        start_sleeping(way);
        {
            watchdog guard("end during an hour's sleep");
            worker_end(&test_worker);
        }
        EXPECT_EQ(ended_by_request, 1) << "the sleep returned false for the end";
    }
}

TEST_F(Worker, HoldDuringASleepParksThereAndSleepsOn)
{
    for (const sleep_way &way : sleep_ways) {
        SCOPED_TRACE(way.name);
        SetUp();
        start_sleeping(way);
        {
            watchdog guard("hold during a sleep");
            worker_hold(&test_worker);
        }
        EXPECT_EQ(test_worker.parked, 1);
        worker_release(&test_worker);
        Sleep(50);
        EXPECT_EQ(ended_by_request, 0) << "after the release the worker sleeps on";
        {
            watchdog guard("a second hold during the same sleep");
            worker_hold(&test_worker);
        }
        EXPECT_EQ(test_worker.parked, 1);
        worker_release(&test_worker);
        worker_end(&test_worker);
        EXPECT_EQ(ended_by_request, 1);
    }
}

// A wait on an object is a safe point: held and let go while it waits, it
// waits on; the object signalled ends the wait; an end ends it with false.
HANDLE awaited;
volatile LONG waits_done;

DWORD WINAPI object_waiting_routine(LPVOID)
{
    for (;;) {
        InterlockedIncrement(&turns);
        if (!worker_wait_for(&test_worker, awaited)) {
            InterlockedExchange(&ended_by_request, 1);
            return 1;
        }
        if (WaitForSingleObject(awaited, 0) == WAIT_OBJECT_0) {
            InterlockedIncrement(&waits_done);
            ResetEvent(awaited);
        }
    }
}

TEST_F(Worker, AWaitOnAnObjectIsASafePoint)
{
    awaited = CreateEventA(NULL, TRUE, FALSE, NULL);
    waits_done = 0;
    ASSERT_TRUE(worker_start(&test_worker, object_waiting_routine));
    ASSERT_TRUE(eventually([] { return turns == 1; }));
    {
        watchdog guard("hold during a wait on an object");
        worker_hold(&test_worker);
    }
    EXPECT_EQ(test_worker.parked, 1);
    worker_release(&test_worker);
    EXPECT_TRUE(eventually([] { return turns == 2; })) << "after the release it waits again";
    EXPECT_EQ(waits_done, 0) << "a hold is not the object";
    SetEvent(awaited);
    EXPECT_TRUE(eventually([] { return waits_done == 1 && turns == 3; })) << "the object ends the wait";
    {
        watchdog guard("end during a wait on an object");
        worker_end(&test_worker);
    }
    EXPECT_EQ(ended_by_request, 1);
    CloseHandle(awaited);
}

TEST_F(Worker, ThreadCreationFailureLeavesNoThread)
{
    ASSERT_TRUE(system_call_fail("CreateThread", 0));
    EXPECT_FALSE(worker_start(&test_worker, counting_routine));
    system_calls_reset();
    EXPECT_EQ(test_worker.thread, (HANDLE)NULL);
    EXPECT_EQ(test_worker.wake, (HANDLE)NULL) << "its events are released too";
    EXPECT_TRUE(worker_start(&test_worker, counting_routine)) << "the next start works";
}

// One thread per worker by construction: a start over a thread that still
// runs (even a held one) ends that thread first, at one of its safe points.
TEST_F(Worker, StartOverARunningThreadEndsItFirst)
{
    watchdog guard("start over a running thread");
    ASSERT_TRUE(worker_start(&test_worker, long_sleep_routine));
    while (turns == 0)
        Sleep(1);
    HANDLE first = NULL;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), test_worker.thread, GetCurrentProcess(), &first,
                                SYNCHRONIZE, FALSE, 0));
    worker_hold(&test_worker);
    ASSERT_TRUE(worker_start(&test_worker, counting_routine));
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "the first thread has ended";
    EXPECT_EQ(ended_by_request, 1) << "through its sleep, cut short";
    CloseHandle(first);
    LONG before = turns;
    Sleep(60);
    EXPECT_GT(turns, before) << "the new thread runs, not held by the old one's hold";
}

// Every field of a worker record, for comparing one before and after.
struct worker_snapshot {
    HANDLE thread, wake, resume, parked_event;
    int32_t holds, ending, parked, requests;
    bool sleeps_on_address;
    bool operator==(const worker_snapshot &o) const
    {
        return thread == o.thread && wake == o.wake && resume == o.resume &&
               parked_event == o.parked_event && holds == o.holds && ending == o.ending &&
               parked == o.parked && requests == o.requests &&
               sleeps_on_address == o.sleeps_on_address;
    }
};

worker_snapshot snapshot(const struct worker *w)
{
    return {w->thread,         w->wake,           w->resume,          w->parked_event,
            w->holds.load(),   w->ending.load(),  w->parked.load(),   w->requests.load(),
            w->sleeps_on_address};
}

// Pause and stop threads call every control on the force-update worker even
// when there is no such thread. On a worker that never ran, and on one that
// ran and ended, each call returns at once and leaves the worker exactly as
// it was: no hold counted (which would park the next thread it starts), no
// end pending, no events made. The worker then starts afresh and runs free.
TEST_F(Worker, ControlCallsWithoutAThreadChangeNothing)
{
    struct worker never = {};
    ASSERT_TRUE(worker_start(&test_worker, counting_routine));
    ASSERT_TRUE(eventually([] { return turns > 3; }));
    worker_end(&test_worker);
    struct worker *const cases[] = {&never, &test_worker};
    for (struct worker *w : cases) {
        SCOPED_TRACE(w == &never ? "never started" : "ended");
        ASSERT_EQ(w->thread, (HANDLE)NULL);
        const worker_snapshot before = snapshot(w);
        {
            watchdog guard("control calls on no thread");
            worker_hold(w);
            worker_hold(w);
            worker_release(w);
            worker_end(w);
        }
        EXPECT_TRUE(before == snapshot(w))
            << "holds " << w->holds << ", ending " << w->ending << ", parked " << w->parked;
    }
    ASSERT_TRUE(worker_start(&test_worker, counting_routine));
    LONG at = turns;
    EXPECT_TRUE(eventually([at] { return turns > at + 3; })) << "the new thread is not held";
    EXPECT_EQ(test_worker.parked, 0);
}

TEST_F(Worker, UiThreadWaitsAnswerMessagesTheWorkerSends)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ui_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "WorkerTestWindow";
    RegisterClassA(&wc);
    ui_window = CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, NULL, NULL, wc.hInstance, NULL);
    ASSERT_TRUE(ui_window);
    ASSERT_TRUE(worker_start(&test_worker, sending_routine));
    {
        // The worker is (or soon will be) inside SendMessage to this thread.
        watchdog guard("hold while the worker sends to the holding thread");
        worker_hold(&test_worker);
    }
    EXPECT_GE(sends_answered, 1) << "the hold answered the worker's message";
    worker_release(&test_worker);
    LONG at = sends_answered;
    // Let it send a few times without this thread pumping, then end it: the end
    // must answer the pending message to see the worker reach its safe point.
    Sleep(30);
    {
        watchdog guard("end while the worker sends to the ending thread");
        worker_end(&test_worker);
    }
    EXPECT_GT(sends_answered, at) << "the end answered a pending message";
    DestroyWindow(ui_window);
}

// Interval 0 and a presenter's passed deadline ask for a sleep of 0: it
// still waits (a zero-length sleep above normal priority would starve the
// simulator's own thread), both ways a sleep waits. Only a lower bound on
// the time: a loaded machine makes the sleeps longer, never shorter.
DWORD WINAPI zero_sleeps_routine(LPVOID)
{
    for (int i = 0; i < 100; i++)
        if (!worker_sleep(&test_worker, 0))
            return 1;
    InterlockedIncrement(&turns);
    return 0;
}

TEST_F(Worker, ASleepOfZeroStillWaits)
{
    for (const sleep_way &way : sleep_ways) {
        SCOPED_TRACE(way.name);
        SetUp();
        if (!way.on_address) {
            ASSERT_TRUE(system_call_fail("GetModuleHandleA", 0));
        }
        LARGE_INTEGER f, start, end;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&start);
        bool started = worker_start(&test_worker, zero_sleeps_routine);
        system_calls_reset();
        ASSERT_TRUE(started);
        ASSERT_TRUE(eventually([] { return turns == 1; }));
        QueryPerformanceCounter(&end);
        double ms = (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)f.QuadPart;
        EXPECT_GE(ms, 50.0) << "100 sleeps of 0 wait about 1 ms each";
        worker_end(&test_worker);
    }
}

TEST_F(Worker, HoldWhileTheWorkerWaitsInAReceive)
{
    box_catcher boxes;
    settings = settings_record{};
    settings.Role = 0;
    settings.NonBlockingMode = 0;
    settings.SocketID = (uint16_t)(0x3000 + (GetCurrentProcessId() & 0x0FFF));
    set_ready_flag(1);
    open_transport();
    ASSERT_EQ(ready_flag.load(), 1u) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
    ASSERT_TRUE(worker_start(&test_worker, receiving_routine));
    ASSERT_TRUE(eventually([] { return turns == 1; }));
    Sleep(20); // now in the receive, waiting for a datagram that does not come
    {
        watchdog guard("hold during a waiting receive");
        worker_hold(&test_worker);
    }
    EXPECT_EQ(test_worker.parked, 1);

    WSADATA d;
    WSAStartup(0x0202, &d);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(socket_id_port(settings.SocketID));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char data[800];
    memset(data, 7, sizeof data);
    ASSERT_EQ(sendto(s, data, sizeof data, 0, (sockaddr *)&to, sizeof to), 800);
    Sleep(50);
    EXPECT_EQ(received_count, 0) << "a held worker handles no datagram";
    worker_release(&test_worker);
    EXPECT_TRUE(eventually([] { return received_count == 1; })) << "handled after the release";
    EXPECT_EQ(last_received, 800);
    EXPECT_EQ(datagram_buffer[0], 7);
    {
        watchdog guard("end during a waiting receive");
        worker_end(&test_worker);
    }
    closesocket(s);
    WSACleanup();
    close_transport();
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
