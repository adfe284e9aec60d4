// floor.exe: the reference loops that the module's processor time and rate are
// measured against. Each mode makes the platform calls that the engine's pace
// and the transport require of a PC in that role, and nothing else: no holds,
// no safe points, no filters. What the design leaves to memory (the position
// block, the weather check, the packet type) is done in memory here too.
//   server  the cycle of ten types: Sleep(Interval), send 800 bytes,
//           Sleep(Interval); the lights read (readblock 0x0D0C, 2 bytes) on
//           type 2; the weather check on type 9 (the clouds read only while
//           the weather byte is set, which it never is here: nothing changes
//           the weather)
//   poll    one non-blocking receive every Interval; the lights write on
//           type 2 (and the clouds write on a type 9 with the weather byte)
//   wait    the module's wait of a blocking client: an auto-reset event
//           that Winsock sets while a datagram is queued (WSAEventSelect,
//           FD_READ), one wait on it and one non-blocking receive per
//           datagram, the same writes
//   rate    the server's cycle with no sleeps: send flat out, the lights read
//           every tenth datagram
//   idle    the same process with nothing to do: the window thread with the
//           stand-in IPC server, the data library, the socket
// The data library (skyweavedata.ext) and the stand-in IPC server
// (ipcserver.dll, behind an "FS98MAIN" window of a thread of its own, as the
// host's user-interface thread) come from ../modules relative to this program.
// The socket is the module's: UDP, the same options and binds (server:
// SO_BROADCAST, SO_SNDBUF MaxQueuedPackets x 800 = 0, bound to any port,
// sending to 127.255.255.255:PORT; client: SO_REUSEADDR, bound to PORT,
// non-blocking).
// The process ends itself after SECONDS, printing what it sent or received.
//   floor MODE PORT INTERVAL SECONDS [lights 0|1]
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/programs/bench_win32.h"
#include "shared/skyweave_ops.h"

namespace {

enum mode { SERVER, POLL, WAIT, RATE, IDLE };

enum {
    DATAGRAM_SIZE = 800,
    POSITION_OFFSET = 1376,
    WEATHER_MARK = 1206,
    WEATHER_CHANGE = 1207,
    WEATHER_BYTE = 798,
    LIGHTS_OFFSET = 0x0D0C,
    CLOUDS_AT = 37,
    CLOUDS_SIZE = 504,
    VISIBILITY_AT = 541,
    VISIBILITY_SIZE = 210
};

HWND window;
HANDLE window_ready;
char modules_dir[MAX_PATH];
block_op_fn readblock, writeblock;
clouds_op_fn readcloudsvisibility, writecloudsvisibility;
unsigned char datagram[DATAGRAM_SIZE];
unsigned char globals[2048];
volatile LONG datagrams, exchanges, failed; // failed: exchanges answered 0
bool lights = true;

// The host's user-interface thread: its main window answers the library's
// exchanges through the stand-in IPC server.
DWORD WINAPI window_thread(LPVOID)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\ipcserver.dll", modules_dir);
    window = bench_host_window(NULL, path);
    SetEvent(window_ready);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}

bool find_modules_dir(void)
{
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, exe, sizeof exe);
    if (n == 0 || n >= sizeof exe)
        return false;
    char *slash = strrchr(exe, '\\');
    if (!slash)
        return false;
    *slash = 0; // <tree>\bench
    slash = strrchr(exe, '\\');
    if (!slash)
        return false;
    *slash = 0; // <tree>
    snprintf(modules_dir, sizeof modules_dir, "%s\\modules", exe);
    return true;
}

bool load_library(void)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\skyweavedata.ext", modules_dir);
    HMODULE m = LoadLibraryA(path);
    if (!m)
        return false;
    readblock = (block_op_fn)(void *)GetProcAddress(m, "readblock");
    writeblock = (block_op_fn)(void *)GetProcAddress(m, "writeblock");
    readcloudsvisibility = (clouds_op_fn)(void *)GetProcAddress(m, "readcloudsvisibility");
    writecloudsvisibility = (clouds_op_fn)(void *)GetProcAddress(m, "writecloudsvisibility");
    return readblock && writeblock && readcloudsvisibility && writecloudsvisibility;
}

SOCKET open_socket(enum mode m, int port, sockaddr_in *to)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return s;
    u_long non_blocking = 1; // the waiting client's event select makes it so too
    ioctlsocket(s, FIONBIO, &non_blocking);
    sockaddr_in at;
    memset(&at, 0, sizeof at);
    at.sin_family = AF_INET;
    if (m == POLL || m == WAIT) {
        BOOL one = TRUE;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, (const char *)&one, sizeof one);
        at.sin_port = htons((u_short)port);
    } else {
        BOOL one = TRUE;
        int buffer = 0;
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, (const char *)&one, sizeof one);
        setsockopt(s, SOL_SOCKET, SO_SNDBUF, (const char *)&buffer, sizeof buffer);
    }
    if (bind(s, (sockaddr *)&at, sizeof at) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    memset(to, 0, sizeof *to);
    to->sin_family = AF_INET;
    to->sin_port = htons((u_short)port);
    to->sin_addr.s_addr = inet_addr("127.255.255.255"); // loopback only
    return s;
}

// Counts an exchange and whether the IPC server carried it out (so that a
// run whose exchanges fail is not taken for a floor).
void exchanged(int result)
{
    exchanges++;
    if (result != 1)
        failed++;
}

// The server's read step and send, as the engine makes them.
void server_datagram(SOCKET s, const sockaddr_in *to)
{
    unsigned char type = datagram[0] >= 10 ? 1 : (unsigned char)(datagram[0] + 1);
    datagram[0] = type;
    memcpy(datagram + 1, globals + POSITION_OFFSET, 36);
    if (type == 2 && lights)
        exchanged(readblock(window, LIGHTS_OFFSET, 2, datagram + 37));
    if (type == 9) {
        datagram[WEATHER_BYTE] = 0x3F;
        datagram[WEATHER_BYTE + 1] = 0;
        globals[WEATHER_MARK] = datagram[WEATHER_BYTE];
        datagram[WEATHER_BYTE] = globals[WEATHER_CHANGE];
        globals[WEATHER_CHANGE] = datagram[WEATHER_BYTE + 1];
        if (datagram[WEATHER_BYTE])
            exchanged(readcloudsvisibility(window, datagram + CLOUDS_AT, datagram + VISIBILITY_AT,
                                           CLOUDS_SIZE, VISIBILITY_SIZE));
    }
    sendto(s, (const char *)datagram, DATAGRAM_SIZE, 0, (const sockaddr *)to, sizeof *to);
    datagrams++;
}

// A client's receive and what it writes of a full datagram.
void client_datagram(SOCKET s)
{
    sockaddr_in from;
    int length = sizeof from;
    int n = recvfrom(s, (char *)datagram, DATAGRAM_SIZE, 0, (sockaddr *)&from, &length);
    if (n != DATAGRAM_SIZE)
        return;
    datagrams++;
    memcpy(globals + POSITION_OFFSET, datagram + 1, 36);
    signed char type = (signed char)datagram[0];
    if (type == 2 && lights)
        exchanged(writeblock(window, LIGHTS_OFFSET, 2, datagram + 37));
    if (type == 9 && datagram[WEATHER_BYTE])
        exchanged(writecloudsvisibility(window, datagram + CLOUDS_AT, datagram + VISIBILITY_AT,
                                        CLOUDS_SIZE, VISIBILITY_SIZE));
}

struct loop_args {
    enum mode m;
    SOCKET s;
    HANDLE readable; // wait: set while a datagram is queued
    sockaddr_in to;
    DWORD interval;
};

// The sync thread's place: the loop of the mode.
DWORD WINAPI loop_thread(LPVOID p)
{
    loop_args *a = (loop_args *)p;
    for (;;) {
        switch (a->m) {
        case SERVER:
            server_datagram(a->s, &a->to);
            Sleep(a->interval);
            Sleep(a->interval);
            break;
        case RATE:
            server_datagram(a->s, &a->to);
            break;
        case POLL:
            client_datagram(a->s);
            Sleep(a->interval);
            break;
        case WAIT:
            // The event resets itself when this wait takes it, and Winsock
            // sets it again after a receive that leaves a datagram queued.
            if (WaitForSingleObject(a->readable, INFINITE) != WAIT_OBJECT_0)
                return 1;
            client_datagram(a->s);
            break;
        case IDLE:
            return 0;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    static const struct {
        const char *name;
        enum mode m;
    } modes[] = {{"server", SERVER}, {"poll", POLL}, {"wait", WAIT}, {"rate", RATE}, {"idle", IDLE}};
    loop_args a;
    a.m = IDLE;
    bool known = false;
    for (const auto &x : modes)
        if (argc >= 5 && strcmp(argv[1], x.name) == 0) {
            a.m = x.m;
            known = true;
        }
    if (!known || argc > 6) {
        printf("usage: floor server|poll|wait|rate|idle PORT INTERVAL SECONDS [lights 0|1]\n");
        return 2;
    }
    int port = atoi(argv[2]);
    a.interval = (DWORD)atoi(argv[3]);
    double seconds = atof(argv[4]);
    if (argc == 6)
        lights = atoi(argv[5]) != 0;

    window_ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (!find_modules_dir() || !window_ready ||
        !CreateThread(NULL, 0, window_thread, NULL, 0, NULL) ||
        WaitForSingleObject(window_ready, 30000) != WAIT_OBJECT_0 || !window) {
        printf("floor: no window with the stand-in IPC server (%s)\n", modules_dir);
        return 1;
    }
    if (!load_library()) {
        printf("floor: no data library in %s\n", modules_dir);
        return 1;
    }
    WSADATA details;
    if (WSAStartup(0x0101, &details) != 0)
        return 1;
    a.s = open_socket(a.m, port, &a.to);
    if (a.s == INVALID_SOCKET) {
        printf("floor: no socket (%d)\n", WSAGetLastError());
        return 1;
    }
    a.readable = NULL;
    if (a.m == WAIT) {
        a.readable = CreateEventA(NULL, FALSE, FALSE, NULL);
        if (!a.readable || WSAEventSelect(a.s, a.readable, FD_READ) == SOCKET_ERROR) {
            printf("floor: no event for the socket (%d)\n", WSAGetLastError());
            return 1;
        }
    }
    // The module runs its loop above normal priority (Priority=2).
    HANDLE loop = CreateThread(NULL, 0, loop_thread, &a, 0, NULL);
    if (!loop)
        return 1;
    SetThreadPriority(loop, THREAD_PRIORITY_ABOVE_NORMAL);
    Sleep((DWORD)(seconds * 1000.0));
    printf("mode=%s datagrams=%ld exchanges=%ld failed=%ld seconds=%.1f\n", argv[1],
           (long)datagrams, (long)exchanges, (long)failed, seconds);
    fflush(stdout);
    ExitProcess(0); // the loop may be waiting in a receive
}
