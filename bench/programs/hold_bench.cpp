// hold_bench.exe: how long a hold of the module's threads takes, from the
// request to the threads parked: the pause that the Pause command makes,
// without its message box, timed around the call. It runs the module's own
// start-up sequence, engine, workers and transport (linked in from the
// module's objects) in this process, with the data library talking to the
// stand-in IPC server behind an "FS98MAIN" window of this, the user-interface,
// thread - as the host would. The requests come at random moments, so that
// they land in sleeps, receives, exchanges and sends alike.
//   hold_bench COUNT
// Run it in a folder that holds skyweavemod.ini and modules/ with
// skyweavedata.ext and ipcserver.dll. It prints the median, p99 and max
// from the request to parked, in microseconds.
//   hold_bench seal COUNT
// What one MAC of a datagram under the rig key costs (the module's own
// rig_key_mac, on a copy of the prepared hash object, and
// rig_key_mac_fresh, on a hash made and keyed for it alone): COUNT of each
// back to back, in alternating blocks (the fastest block's mean of each),
// then 250 of each one at a time 20 ms apart, as the sync thread makes
// them (the median of each), in microseconds.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench/programs/bench_win32.h"
#include "bench/percentile.h"
#include "module/base/host_records.h"
#include "module/base/process_state.h"
#include "module/startup.h"
#include "module/threads.h"
#include "sync/rig_key.h"
#include "sync/stamp_layout.h"
#include "sync/transport.h"

namespace {

void __stdcall key_event(DWORD, DWORD) {}
void *panels[64];
uint8_t globals[2048];

// Waits while answering whatever comes for the window (the sync thread's
// exchanges with the IPC server behind it).
void pump_for(DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    for (;;) {
        DWORD now = GetTickCount();
        if ((LONG)(end - now) <= 0)
            return;
        MsgWaitForMultipleObjects(0, NULL, FALSE, end - now, QS_ALLINPUT);
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
}

typedef bool (*mac_way)(const uint8_t *, size_t, uint8_t *);

double macs_us(mac_way way, uint8_t *message, int count)
{
    uint8_t mac[KEY_MAC_SIZE];
    double from = bench_now_us();
    for (int i = 0; i < count; i++) {
        message[5] = (uint8_t)i;
        if (!way(message, DATAGRAM_SIZE, mac))
            return -1;
    }
    return bench_now_us() - from;
}

int seal_costs(int count)
{
    settings.Role = 1;
    strcpy(settings.RigKey, "bench rig key");
    if (!rig_key_open() || !rig_key.keyed) {
        printf("hold_bench: the rig key could not be opened (prepared object %d)\n", rig_key.keyed != 0);
        return 1;
    }
    static uint8_t message[DATAGRAM_SIZE];
    for (size_t i = 0; i < sizeof message; i++)
        message[i] = (uint8_t)(i * 13);
    const int block = 1000;
    double copied = 1e18, fresh = 1e18;
    for (int done = 0; done < count; done += block) {
        double a = macs_us(rig_key_mac, message, block), b = macs_us(rig_key_mac_fresh, message, block);
        if (a < 0 || b < 0) {
            printf("hold_bench: a MAC failed\n");
            return 1;
        }
        copied = a < copied ? a : copied;
        fresh = b < fresh ? b : fresh;
    }
    std::vector<double> paced[2];
    for (int i = 0; i < 500; i++) {
        Sleep(20);
        paced[i % 2].push_back(macs_us(i % 2 ? rig_key_mac_fresh : rig_key_mac, message, 1));
    }
    rig_key_close();
    printf("copied_us=%.2f fresh_us=%.2f paced_copied_us=%.2f paced_fresh_us=%.2f\n", copied / block,
           fresh / block, bench_percentile(paced[0], 0.5), bench_percentile(paced[1], 0.5));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && strcmp(argv[1], "seal") == 0)
        return seal_costs(atoi(argv[2]) > 0 ? atoi(argv[2]) : 20000);
    int count = argc > 1 ? atoi(argv[1]) : 300;
    if (count < 1) {
        printf("usage: hold_bench COUNT\n");
        return 2;
    }
    // A desktop of its own, so that the version check finds this process's
    // "UIPCMAIN" and no other's.
    char name[64];
    snprintf(name, sizeof name, "hold-bench-%lu", (unsigned long)GetCurrentProcessId());
    HDESK desktop = CreateDesktopA(name, NULL, NULL, 0, GENERIC_ALL, NULL);
    if (desktop)
        SetThreadDesktop(desktop);
    main_window = bench_host_window(NULL, "modules\\ipcserver.dll");
    if (!main_window) {
        printf("hold_bench: no window with the stand-in IPC server\n");
        return 1;
    }
    panels[36] = (void *)key_event;
    ImportTable[IMPORT_PANELS].pointer = panels;
    ImportTable[IMPORT_GLOBALS].pointer = globals;
    startup_sequence();
    if (!ready_flag || !sync_worker.thread || !library_handle) {
        printf("hold_bench: the start-up sequence failed (ready=%u library=%d)\n",
               (unsigned)ready_flag, library_handle != NULL);
        return 1;
    }
    pump_for(2000);
    std::vector<double> parked_us;
    srand(4321);
    for (int i = 0; i < count; i++) {
        pump_for(5 + (DWORD)(rand() % 47));
        double asked = bench_now_us();
        pause_threads(false);
        parked_us.push_back(bench_now_us() - asked);
        resume_threads(false);
    }
    stop_threads();
    close_transport();
    printf("holds=%zu median_us=%.1f p99_us=%.1f max_us=%.1f\n", parked_us.size(),
           bench_percentile(parked_us, 0.5), bench_percentile(parked_us, 0.99), bench_percentile(parked_us, 1.0));
    return 0;
}
