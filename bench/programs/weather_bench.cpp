// weather_bench.exe: what a weather refresh costs a client with
// WeatherRefresh, against what it would cost without the key. Per refresh
// (a type 9 and a type 10 datagram that carry the weather):
//   - the comparison of both groups with what the client last wrote, when
//     they are equal (the whole of the bytes compared: the dearest case);
//   - the two weather writes that the comparison then spares, through
//     skyweavedata.ext to the stand-in IPC server (ipcserver.dll behind an
//     "FS98MAIN" window on a thread of its own, as the host's UI thread has
//     it); the weather-apply sequence they would also restart is not counted.
// Prints compare_us= and write_us= (medians of rounds, microseconds per
// refresh). Usage: weather_bench [iterations]   (default 2000; under Wine)
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "bench/programs/bench_win32.h"
#include "module/base/datagram.h"
#include "shared/skyweave_ops.h"
#include "sync/weather_rules.h"

namespace {

HWND server_window;
HANDLE server_ready;
char stand_in[MAX_PATH];

LRESULT CALLBACK host_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(w, m, wp, lp);
}

DWORD WINAPI server_thread(LPVOID)
{
    server_window = bench_host_window(host_proc, stand_in);
    SetEvent(server_ready);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}

template <typename F> double median_per_call(int iterations, F f)
{
    std::vector<double> rounds;
    for (int r = 0; r < 7; r++) {
        double start = bench_now_us();
        for (int i = 0; i < iterations; i++)
            f(i);
        rounds.push_back((bench_now_us() - start) / iterations);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    int iterations = argc > 1 ? atoi(argv[1]) : 2000;
    if (iterations < 1)
        iterations = 1;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    while (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/')
        n--;
    path[n] = '\0';
    memcpy(stand_in, path, n + 1);
    strncat(path, "..\\modules\\skyweavedata.ext", sizeof path - strlen(path) - 1);
    strncat(stand_in, "..\\modules\\ipcserver.dll", sizeof stand_in - strlen(stand_in) - 1);
    HMODULE lib = LoadLibraryA(path);
    clouds_op_fn clouds = lib ? (clouds_op_fn)(void *)GetProcAddress(lib, "writecloudsvisibility") : NULL;
    ptw_op_fn meteo = lib ? (ptw_op_fn)(void *)GetProcAddress(lib, "writepresstempwind") : NULL;
    if (clouds == NULL || meteo == NULL) {
        fprintf(stderr, "weather_bench: cannot load the weather writes from %s\n", path);
        return 1;
    }
    server_ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, server_thread, NULL, 0, NULL);
    WaitForSingleObject(server_ready, 10000);
    if (server_window == NULL) {
        fprintf(stderr, "weather_bench: no server window (or no ipcserver.dll)\n");
        return 1;
    }

    static uint8_t datagram[DATAGRAM_SIZE];
    for (int i = 0; i < DATAGRAM_SIZE; i++)
        datagram[i] = (uint8_t)(i * 7 + 1);
    static weather_state state;
    weather_state_reset(&state);
    weather_note_written(&state, WEATHER_GROUP_CLOUDS, datagram, true);
    weather_note_written(&state, WEATHER_GROUP_METEO, datagram, true);
    volatile int due = 0;
    double compare = median_per_call(iterations * 50, [&](int) {
        due += weather_write_due(&state, WEATHER_GROUP_CLOUDS, datagram);
        due += weather_write_due(&state, WEATHER_GROUP_METEO, datagram);
    });
    int failures = 0;
    uint8_t *d = datagram;
    double write = median_per_call(iterations, [&](int) {
        failures += clouds(server_window, d + 37, d + 541, 504, 210) != 1;
        failures += meteo(server_window, d + 37, d + 45, d + 345, 8, 300, 400) != 1;
    });
    printf("weather_bench: per refresh (both groups), median of 7 rounds\n");
    printf("  compare_us=%.3f (equal, nothing written; %d found due)\n", compare, (int)due);
    printf("  write_us=%.1f (writecloudsvisibility + writepresstempwind)\n", write);
    if (failures)
        printf("  failed=%d\n", failures);
    PostMessageA(server_window, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread, 10000);
    FreeLibrary(lib);
    return failures ? 1 : 0;
}
