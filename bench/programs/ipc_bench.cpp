// How long one data group exchange takes, and what it is made of. In one run:
//   - readengine1 through skyweavedata.ext, to a server window that belongs to
//     another thread of the process (as the IPC server's window belongs to the
//     host's UI thread while the module calls from its sync thread);
//   - a bare SendMessageTimeoutA round trip to the same window;
//   - the platform calls an exchange cannot do without: on the caller's side the
//     message registration, the atom and the mapping's create, map, unmap and
//     close (with the block written into the fresh pages); on the server's side
//     finding the name, opening and mapping it;
//   - the same exchange made by hand with those calls and no library, to the
//     same server: the reference for what the library's own code adds.
// It prints each figure and the ratios. Rounds of all figures are interleaved
// so that a drift of the machine spreads over all of them alike.
//
// Usage: ipc_bench [iterations] [ipcserver]   (default 2000; run under Wine)
// With "ipcserver" the server is the stand-in IPC server module, loaded from
// ../modules/ipcserver.dll behind a window of class "FS98MAIN" on the server
// thread, instead of the bench's own minimal server.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "bench/programs/bench_win32.h"
#include "shared/skyweave_ops.h"

namespace {

const char server_class[] = "SkyweaveBenchServer";
UINT ipc_message;
HWND server_window;
HANDLE server_ready;
unsigned char variables[0x10000];

uint32_t get32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// The least a server does for a block: find the name, map it, fill the reads.
LRESULT serve(ATOM atom)
{
    char name[64];
    if (GlobalGetAtomNameA(atom, name, sizeof name) == 0)
        return 0;
    HANDLE m = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (m == NULL)
        return 0;
    unsigned char *v = (unsigned char *)MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0);
    LRESULT result = v != NULL;
    if (v != NULL) {
        size_t at = 0;
        while (at + 16 <= 0x10000) {
            uint32_t id = get32(v + at), offset = get32(v + at + 4), size = get32(v + at + 8);
            if (id == 1 && offset + size <= sizeof variables && at + 16 + size <= 0x10000) {
                memcpy(v + at + 16, variables + offset, size);
                at += 16 + size;
            } else if (id == 2 && offset + size <= sizeof variables && at + 12 + size <= 0x10000) {
                memcpy(variables + offset, v + at + 12, size);
                at += 12 + size;
            } else {
                break;
            }
        }
        UnmapViewOfFile(v);
    }
    CloseHandle(m);
    return result;
}

LRESULT CALLBACK server_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == ipc_message && ipc_message != 0)
        return serve((ATOM)wp);
    if (m == WM_USER)
        return 1;
    if (m == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(w, m, wp, lp);
}

const char *stand_in_path; // ipcserver.dll, when the stand-in serves

// The stand-in's window: it answers the round-trip message itself, and the
// stand-in, once loaded, answers the IPC message in front of this procedure.
LRESULT CALLBACK host_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_USER)
        return 1;
    if (m == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(w, m, wp, lp);
}

DWORD WINAPI server_thread(LPVOID)
{
    if (stand_in_path) {
        server_window = bench_host_window(host_proc, stand_in_path);
    } else {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof wc);
        wc.lpfnWndProc = server_proc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = server_class;
        RegisterClassA(&wc);
        server_window = CreateWindowA(server_class, "bench server", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                      NULL, NULL, wc.hInstance, NULL);
    }
    SetEvent(server_ready);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}

const int ROUNDS = 7;

// One figure: the mean time per call of each round, and their median.
struct figure {
    std::vector<double> per_call;
    template <typename F> void round(int iterations, F f)
    {
        double start = bench_now_us();
        for (int i = 0; i < iterations; i++)
            f(i);
        per_call.push_back((bench_now_us() - start) / iterations);
    }
    double median()
    {
        std::sort(per_call.begin(), per_call.end());
        return per_call[per_call.size() / 2];
    }
};

void put32(unsigned char *p, uint32_t v)
{
    memcpy(p, &v, 4);
}

// The engine 1 pieces (offset, size), for the hand-made exchange.
const uint32_t engine1[14][2] = {
    {0x2000, 140}, {0x2400, 49}, {0x2880, 16}, {0x2B08, 28}, {0x3438, 8},  {0x34E8, 4},
    {0x3540, 8},   {0x3580, 12}, {0x37E0, 181}, {0x3AE0, 176}, {0x2F58, 4}, {0x3B98, 8},
    {0x0B74, 48},  {0x11D0, 4},
};

// readengine1 with bare platform calls: the floor under any implementation.
int hand_exchange(HWND window, unsigned char *out, unsigned instance)
{
    char name[64];
    wsprintfA(name, "FsasmLib:IPC:%X:%X", GetCurrentProcessId(), 0x80000000u + instance);
    UINT msg = RegisterWindowMessageA("FsasmLib:IPC");
    ATOM atom = GlobalAddAtomA(name);
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 0x10000, name);
    unsigned char *v = m ? (unsigned char *)MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0) : NULL;
    int ok = 0;
    if (v != NULL && atom != 0) {
        size_t at = 0;
        for (int i = 0; i < 14; i++) {
            put32(v + at, 1);
            put32(v + at + 4, engine1[i][0]);
            put32(v + at + 8, engine1[i][1]);
            put32(v + at + 12, 0);
            at += 16 + engine1[i][1];
        }
        put32(v + at, 0);
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutA(window, msg, atom, 0, SMTO_BLOCK, 2000, &answer)) {
            at = 0;
            size_t to = 0;
            for (int i = 0; i < 14; i++) {
                memcpy(out + to, v + at + 16, engine1[i][1]);
                to += engine1[i][1];
                at += 16 + engine1[i][1];
            }
            ok = answer == 1;
        }
    }
    if (v)
        UnmapViewOfFile(v);
    if (m)
        CloseHandle(m);
    if (atom)
        GlobalDeleteAtom(atom);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    int iterations = argc > 1 ? atoi(argv[1]) : 2000;
    if (iterations < 1)
        iterations = 1;
    bool use_stand_in = argc > 2 && strcmp(argv[2], "ipcserver") == 0;

    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    while (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/')
        n--;
    path[n] = '\0';
    strncat(path, "..\\modules\\skyweavedata.ext", sizeof path - strlen(path) - 1);
    char stand_in[MAX_PATH];
    memcpy(stand_in, path, n);
    stand_in[n] = '\0';
    strncat(stand_in, "..\\modules\\ipcserver.dll", sizeof stand_in - n - 1);
    if (use_stand_in)
        stand_in_path = stand_in;
    HMODULE lib = LoadLibraryA(path);
    group_op_fn readengine1 = lib ? (group_op_fn)(void *)GetProcAddress(lib, "readengine1") : NULL;
    if (readengine1 == NULL) {
        fprintf(stderr, "ipc_bench: cannot load readengine1 from %s\n", path);
        return 1;
    }

    ipc_message = RegisterWindowMessageA("FsasmLib:IPC");
    server_ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, server_thread, NULL, 0, NULL);
    WaitForSingleObject(server_ready, 10000);
    if (server_window == NULL) {
        fprintf(stderr, "ipc_bench: no server window%s\n",
                use_stand_in ? " (or no ipcserver.dll next to skyweavedata.ext)" : "");
        return 1;
    }

    static unsigned char buffer[SW_ENGINE1_SIZE];
    int failures = 0;
    for (int i = 0; i < 200; i++) // warm up both threads and the name tables
        failures += readengine1(server_window, buffer) != 1;

    DWORD pid = GetCurrentProcessId();
    // the server's calls work on a mapping kept open here
    HANDLE held = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 0x10000,
                                     "SkyweaveBench:held");
    ATOM held_atom = GlobalAddAtomA("SkyweaveBench:held");
    figure f_exchange, f_hand, f_send, f_caller, f_server;
    unsigned serial = 0;
    for (int r = 0; r < ROUNDS; r++) {
        f_exchange.round(iterations, [&](int) {
            failures += readengine1(server_window, buffer) != 1;
        });
        f_hand.round(iterations, [&](int) {
            failures += hand_exchange(server_window, buffer, serial++) != 1;
        });
        f_send.round(iterations, [&](int) {
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(server_window, WM_USER, 0, 0, SMTO_BLOCK, 2000, &answer);
            failures += answer != 1;
        });
        // the caller's calls, under names no server looks at
        f_caller.round(iterations, [&](int) {
            char name[64];
            wsprintfA(name, "SkyweaveBench:%X:%X", pid, serial++);
            UINT msg = RegisterWindowMessageA("FsasmLib:IPC");
            ATOM atom = GlobalAddAtomA(name);
            HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 0x10000,
                                          name);
            void *v = m ? MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0) : NULL;
            failures += msg == 0 || atom == 0 || v == NULL;
            if (v) {
                memset(v, 0, SW_ENGINE1_SIZE + 14 * 16 + 4); // the block's bytes
                UnmapViewOfFile(v);
            }
            if (m)
                CloseHandle(m);
            GlobalDeleteAtom(atom);
        });
        f_server.round(iterations, [&](int) {
            char name[64];
            GlobalGetAtomNameA(held_atom, name, sizeof name);
            HANDLE m = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
            void *v = m ? MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0) : NULL;
            failures += v == NULL;
            if (v)
                UnmapViewOfFile(v);
            if (m)
                CloseHandle(m);
        });
    }
    GlobalDeleteAtom(held_atom);
    CloseHandle(held);
    double exchange = f_exchange.median(), hand = f_hand.median(), send = f_send.median();
    double caller_calls = f_caller.median(), server_calls = f_server.median();

    double needed = send + caller_calls + server_calls;
    printf("ipc_bench: %d calls per figure and round, median of %d rounds, us per call\n"
           "  server: %s, on its own thread\n",
           iterations, ROUNDS, use_stand_in ? "ipcserver.dll" : "the bench's minimal server");
    printf("  readengine1 exchange (14 reads, 686 bytes)     %8.1f\n", exchange);
    printf("  same exchange by hand, bare platform calls     %8.1f   exchange / by hand %5.2f\n",
           hand, exchange / hand);
    printf("  bare SendMessageTimeoutA round trip            %8.1f   exchange / send    %5.2f\n",
           send, exchange / send);
    printf("  caller: message, atom, mapping create/map/write/unmap/close\n"
           "                                                 %8.1f   exchange / calls   %5.2f\n",
           caller_calls, exchange / caller_calls);
    printf("  server: atom name, open/map/unmap/close        %8.1f\n", server_calls);
    printf("  send + caller calls + server calls             %8.1f   exchange / sum     %5.2f\n",
           needed, exchange / needed);
    printf("  library beyond the hand-made exchange          %+8.1f   (%+.1f%%)\n",
           exchange - hand, 100.0 * (exchange - hand) / hand);
    if (failures)
        printf("  %d calls failed\n", failures);

    PostMessageA(server_window, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread, 10000);
    FreeLibrary(lib);
    return failures ? 1 : 0;
}
