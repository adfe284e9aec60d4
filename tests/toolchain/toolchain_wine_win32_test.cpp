// What the suite needs of Wine without a display: a window, a sent message
// and a thread timer work in a Win32 test program.
#include <windows.h>
#include <gtest/gtest.h>

static LRESULT CALLBACK echo_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_USER + 1)
        return (LRESULT)(wp * 2);
    return DefWindowProcA(w, m, wp, lp);
}

TEST(Wine, WindowAnswersSentMessage)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = echo_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "SkyweaveRigTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowA("SkyweaveRigTest", "rig", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                           NULL, NULL, wc.hInstance, NULL);
    ASSERT_NE(w, (HWND)NULL) << "window creation needs Graphics=null in the prefix";
    EXPECT_EQ(SendMessageA(w, WM_USER + 1, 21, 0), 42);
    DestroyWindow(w);
}

TEST(Wine, ThreadTimerFires)
{
    UINT_PTR id = SetTimer(NULL, 0, 10, NULL);
    ASSERT_NE(id, 0u);
    MSG msg;
    DWORD start = GetTickCount();
    bool fired = false;
    while (!fired && GetTickCount() - start < 5000) {
        if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER && msg.wParam == id)
                fired = true;
        } else {
            Sleep(1);
        }
    }
    KillTimer(NULL, id);
    EXPECT_TRUE(fired);
}
