// The control channel's sockets: a TCP listener on 127.0.0.1 only, one thread
// per connection, one text line per command and per answer. It runs on its
// own threads so that it keeps answering while the UI thread sits in a modal
// loop; UI work goes through ui_run.
#include "host/simhost.h"
#include <winsock2.h>
#include <ws2tcpip.h>
#include <stdio.h>
#include <vector>

// Opens a loopback listener, accepts clients on one thread and gives each connection a thread that
// cuts the byte stream into lines, runs them through command_run and sends the answers in order.
// The threads poll the stopping flag between waits of 200 ms. Sockets and thread handles are
// collected under connlock and stay there until control_stop, which ends the accept thread first,
// then the connections, and closes the sockets last.
enum { LINE_MAX_BYTES = 4 << 20 };

static SOCKET listener = INVALID_SOCKET;
static HANDLE accept_thread;
static CRITICAL_SECTION connlock;
// A socket stays listed after its client has left. Its thread only shuts it down, so the handle
// value cannot be reused for another socket before control_stop goes through the list.
static std::vector<SOCKET> conns;
static std::vector<HANDLE> conn_threads;
static volatile LONG stopping;

void desktop_join(void);

// send may take only part of the data, so the rest is offered again. Empty data counts as sent.
static int send_all(SOCKET s, const std::string &data)
{
    size_t off = 0;
    while (off < data.size()) {
        int n = send(s, data.data() + off, (int)(data.size() - off), 0);
        if (n <= 0)
            return 0;
        off += (size_t)n;
    }
    return 1;
}

static DWORD WINAPI conn_main(LPVOID p)
{
    // Must come before any command runs, as window look-ups search the calling thread's desktop.
    desktop_join();
    SOCKET s = (SOCKET)(uintptr_t)p;
    std::string buf;
    char chunk[8192];
    int open = 1;
    while (open && !stopping) {
        // Wait in short steps: a blocked recv is not woken reliably when the
        // host shuts the channel down.
        fd_set rd;
        // select overwrites the set, so it is filled anew on each turn.
        FD_ZERO(&rd);
        FD_SET(s, &rd);
        timeval tv = {0, 200000};
        int ready = select(0, &rd, NULL, NULL, &tv);
        if (ready == 0)
            continue;
        if (ready < 0)
            break;
        int n = recv(s, chunk, sizeof chunk, 0);
        // 0 means the client closed its side, a negative value an error.
        if (n <= 0)
            break;
        buf.append(chunk, (size_t)n);
        size_t nl;
        // One recv may bring several commands or a piece of one: "menu dump\r\nby" runs "menu
        // dump" and keeps "by" for the next bytes.
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "bye") {
                send_all(s, "ok bye\n");
                // The break leaves only the inner loop; this ends the outer one.
                open = 0;
                break;
            }
            std::string answer;
            command_run(line, &answer);
            if (!send_all(s, answer)) {
                open = 0;
                break;
            }
        }
        // Complete lines are already taken out, so only the unfinished rest is measured, against
        // 4194304 bytes.
        if (buf.size() > LINE_MAX_BYTES) {
            send_all(s, "err toolong line longer than 4 MiB\n");
            break;
        }
    }
    shutdown(s, SD_BOTH);
    return 0;
}

static DWORD WINAPI accept_main(LPVOID)
{
    for (;;) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(listener, &rd);
        timeval tv = {0, 200000};
        int ready = select(0, &rd, NULL, NULL, &tv);
        if (stopping)
            return 0;
        if (ready <= 0) {
            // A failing select returns at once, and without the pause this loop would spin.
            if (ready < 0)
                Sleep(10);
            continue;
        }
        SOCKET s = accept(listener, NULL, NULL);
        if (s == INVALID_SOCKET || stopping) {
            if (s != INVALID_SOCKET)
                closesocket(s);
            if (stopping)
                return 0;
            Sleep(10);
            continue;
        }
        int one = 1;
        // Answers are short, and the Nagle algorithm could hold them back.
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&one, sizeof one);
        // The socket and its thread are recorded under one lock, so control_stop sees both or
        // neither. Without a thread nobody else would close the socket, so it is closed here.
        EnterCriticalSection(&connlock);
        HANDLE t = CreateThread(NULL, 0, conn_main, (LPVOID)(uintptr_t)s, 0, NULL);
        if (t) {
            conns.push_back(s);
            conn_threads.push_back(t);
        } else {
            closesocket(s);
        }
        LeaveCriticalSection(&connlock);
    }
}

static int write_port_file(int port)
{
    char b[32];
    int n = snprintf(b, sizeof b, "%d\n", port);
    HANDLE f = CreateFileA("simhost.port.tmp", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    DWORD w;
    int ok = WriteFile(f, b, (DWORD)n, &w, NULL) && w == (DWORD)n;
    // The file was opened without sharing, so it must be closed before it can be renamed. The
    // rename lets a reader of simhost.port see a whole number, not a half-written file.
    CloseHandle(f);
    return ok && MoveFileExA("simhost.port.tmp", "simhost.port", MOVEFILE_REPLACE_EXISTING);
}

int control_start(void)
{
    InitializeCriticalSection(&connlock);
    WSADATA wd;
    if (WSAStartup(MAKEWORD(2, 2), &wd) != 0)
        return 0;
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return 0;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((u_short)g_opt.control_port);
    if (bind(listener, (sockaddr *)&a, sizeof a) != 0 || listen(listener, 16) != 0) {
        slog("control: cannot listen on 127.0.0.1:%d, error %d", g_opt.control_port, WSAGetLastError());
        return 0;
    }
    int len = sizeof a;
    // With port 0 the system picks a free port at bind, and only the socket can tell which.
    getsockname(listener, (sockaddr *)&a, &len);
    int port = ntohs(a.sin_port);
    if (g_opt.control_port == 0 && !write_port_file(port)) {
        slog("control: cannot write simhost.port");
        return 0;
    }
    slog("control: listening on 127.0.0.1:%d", port);
    accept_thread = CreateThread(NULL, 0, accept_main, NULL, 0, NULL);
    return accept_thread != NULL;
}

void control_stop(void)
{
    if (listener == INVALID_SOCKET)
        return;
    InterlockedExchange(&stopping, 1);
    // Once the accept thread has ended, conns grows no further and nothing waits on the listener.
    WaitForSingleObject(accept_thread, 10000);
    CloseHandle(accept_thread);
    closesocket(listener);
    EnterCriticalSection(&connlock);
    for (SOCKET s : conns)
        shutdown(s, SD_BOTH);
    // Copied so that the waits below run without the lock.
    std::vector<HANDLE> threads = conn_threads;
    LeaveCriticalSection(&connlock);
    for (HANDLE t : threads) {
        WaitForSingleObject(t, 15000);
        CloseHandle(t);
    }
    // Closed after the waits, as a connection thread may still pass its socket to select or recv
    // until it ends.
    for (SOCKET s : conns)
        closesocket(s);
    WSACleanup();
}
