// The clock and the host's main window for the bench's Win32 programs (see
// bench_win32.h).
#include "bench/programs/bench_win32.h"

#include <string.h>

double bench_now_us(void)
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1e6 / (double)frequency.QuadPart;
}

HWND bench_host_window(WNDPROC procedure, const char *ipcserver_path)
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = procedure ? procedure : DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "FS98MAIN";
    RegisterClassA(&wc);
    HWND w = CreateWindowA("FS98MAIN", "bench host", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, NULL, NULL,
                           wc.hInstance, NULL);
    if (w && !LoadLibraryA(ipcserver_path)) {
        DestroyWindow(w);
        w = NULL;
    }
    return w;
}
