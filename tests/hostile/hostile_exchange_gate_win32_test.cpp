// The exchange gate's platform part on real threads under Wine: the marker a
// worker sends to the main window after a timed-out exchange comes back only
// once the window's thread has got back to its messages, and the gate opens
// the back-off after that; with no window to send it to, the back-off counts
// from the timeout.
#include <gtest/gtest.h>
#include <windows.h>

#include "module/base/process_state.h"
#include "sync/exchange_gate.h"

namespace {

struct worker_run {
    exchange_gate gate = {};
    DWORD timed_out_at = 0, opened_at = 0;
    HANDLE thread = NULL;
};

// A worker whose exchange has just timed out; it looks at its gate every
// 5 ms until it opens.
DWORD WINAPI gate_worker(LPVOID p)
{
    worker_run *r = (worker_run *)p;
    exchange_gate_on_platform(&r->gate);
    exchange_gate_thread_start(&r->gate);
    r->timed_out_at = GetTickCount();
    exchange_gate_done(&r->gate, r->timed_out_at - EXCHANGE_TIMEOUT_MS);
    for (int i = 0; i < 2000; i++) {
        uint32_t started;
        if (exchange_gate_open(&r->gate, &started)) {
            r->opened_at = GetTickCount();
            return 0;
        }
        Sleep(5);
    }
    return 1;
}

void pump_for(DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        Sleep(1);
    }
}

TEST(ExchangeGateOnWin32, MarkerBackOnceTheWindowsThreadAnswers)
{
    /* the window the marker goes to, as the host's main window */
    main_window = CreateWindowExA(0, "STATIC", "main", WS_POPUP, 0, 0, 0, 0, NULL, NULL,
                                  GetModuleHandleA(NULL), NULL);
    ASSERT_NE(main_window, (HWND)NULL);
    worker_run r;
    r.thread = CreateThread(NULL, 0, gate_worker, &r, 0, NULL);
    ASSERT_NE(r.thread, (HANDLE)NULL);
    Sleep(1000); /* busy, as with a late exchange: no message looked at */
    EXPECT_EQ(r.opened_at, 0u) << "closed while the marker is not answered";
    EXPECT_EQ(r.gate.marker, (uint32_t)MARKER_OUT);
    DWORD answering = GetTickCount();
    pump_for(2500);
    ASSERT_EQ(WaitForSingleObject(r.thread, 10000), WAIT_OBJECT_0);
    CloseHandle(r.thread);
    ASSERT_NE(r.opened_at, 0u) << "the gate opened";
    EXPECT_EQ(r.gate.marker, (uint32_t)MARKER_BACK);
    long after_answer = (long)(r.opened_at - answering);
    EXPECT_GE(after_answer, EXCHANGE_BACKOFF_FIRST_MS - 20) << "the back-off counts from the answer";
    EXPECT_LE(after_answer, EXCHANGE_BACKOFF_FIRST_MS + 500);
    DestroyWindow(main_window);
    main_window = NULL;
}

TEST(ExchangeGateOnWin32, NoWindowBackOffFromTheTimeout)
{
    main_window = NULL;
    worker_run r;
    r.thread = CreateThread(NULL, 0, gate_worker, &r, 0, NULL);
    ASSERT_NE(r.thread, (HANDLE)NULL);
    ASSERT_EQ(WaitForSingleObject(r.thread, 10000), WAIT_OBJECT_0);
    CloseHandle(r.thread);
    ASSERT_NE(r.opened_at, 0u);
    EXPECT_EQ(r.gate.marker, (uint32_t)MARKER_NONE) << "no marker could be sent";
    long waited = (long)(r.opened_at - r.timed_out_at);
    EXPECT_GE(waited, EXCHANGE_BACKOFF_FIRST_MS - 20);
    EXPECT_LE(waited, EXCHANGE_BACKOFF_FIRST_MS + 500);
}

} // namespace
