// status_bench.exe: what one status report costs a server, piece by piece,
// each timed over many calls (wall time: under Wine that includes the round
// trips to the wineserver):
//   - a non-blocking receive that takes a waiting report, and one that
//     finds nothing;
//   - ioctlsocket(FIONREAD), with nothing waiting and with a report waiting;
//   - the report's parse, the table's take of it (16 clients), the copy
//     published for the window and the window's read of it;
//   - the 16 rows' texts, and setting them on 16 statics of a shown window,
//     painted, when every one changed and when only the last changed;
//     and the same painted by the window in one pass over the changed
//     rows, their statics hidden.
// Prints KEY=microseconds (medians of rounds). Usage: status_bench [iterations]
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "bench/programs/bench_win32.h"
#include "sync/status_report.h"
#include "sync/status_rows.h"
#include "sync/status_table.h"

namespace {

enum { CLIENTS = 16, PORT = 47990 };

// The median over rounds of the time per call; `timed` returns the time of
// the part it measures in one call (so that its set-up is left out).
template <typename F> double median_per_call(int iterations, F timed)
{
    std::vector<double> rounds;
    for (int r = 0; r < 7; r++) {
        double sum = 0;
        for (int i = 0; i < iterations; i++)
            sum += timed(i);
        rounds.push_back(sum / iterations);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

SOCKET udp(u_short port)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(s, (sockaddr *)&a, sizeof a) != 0)
        return INVALID_SOCKET;
    return s;
}

status_report client_report(uint32_t k, uint32_t number)
{
    status_report r = {};
    r.instance = 7000 + k;
    r.number = number;
    r.state = STATUS_STARTED;
    r.counts[STATUS_RECEIVED] = r.counts[STATUS_APPLIED] = 25 * number;
    r.last_applied_age_ms = 20 + number % 40;
    r.smoothing_error_mm = STATUS_NONE;
    snprintf(r.name, sizeof r.name, "CLIENT-%02u", k);
    return r;
}

rig_table table;
rig_snapshot published;
rig_table read_back;
char rows[CLIENTS][RIG_ROW_SIZE];

// A window that paints the rows itself, in one pass, as the "Rig status"
// window does.
LRESULT CALLBACK paint_rows(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m != WM_PAINT)
        return DefWindowProcA(w, m, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (int k = 0; k < CLIENTS; k++) {
        RECT r = {8, 8 + 18 * k, 1078, 26 + 18 * k};
        RECT x;
        if (IntersectRect(&x, &r, &ps.rcPaint))
            DrawTextA(dc, rows[k], -1, &r, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    SelectObject(dc, old);
    EndPaint(w, &ps);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int n = argc > 1 && strcmp(argv[1], "loop") != 0 ? atoi(argv[1]) : 2000;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET rx = udp(PORT), tx = udp(0);
    if (rx == INVALID_SOCKET || tx == INVALID_SOCKET) {
        printf("status_bench: no sockets\n");
        return 1;
    }
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(PORT);
    uint8_t bytes[STATUS_REPORT_SIZE + 1];
    status_report r = client_report(3, 1);
    // "loop WHAT COUNT": one call alone, COUNT times, for a tracer to count
    // its system calls or the bench its processor time (WHAT: recv, a
    // report sent and received; send, sent alone; empty, a receive that
    // finds nothing; fionread).
    if (argc > 3 && strcmp(argv[1], "loop") == 0) {
        int count = atoi(argv[3]);
        for (int i = 0; i < count; i++) {
            u_long waiting = 0;
            sockaddr_in from;
            int length = sizeof from;
            if (strcmp(argv[2], "recv") == 0 || strcmp(argv[2], "send") == 0)
                sendto(tx, (const char *)bytes, STATUS_REPORT_SIZE, 0, (sockaddr *)&to, sizeof to);
            if (strcmp(argv[2], "fionread") == 0)
                ioctlsocket(rx, FIONREAD, &waiting);
            else if (strcmp(argv[2], "send") != 0)
                recvfrom(rx, (char *)bytes, sizeof bytes, 0, (sockaddr *)&from, &length);
        }
        return 0;
    }
    status_report_build(&r, bytes);
    auto send_one = [&] { sendto(tx, (const char *)bytes, STATUS_REPORT_SIZE, 0, (sockaddr *)&to, sizeof to); };
    auto receive = [&] {
        sockaddr_in from;
        int length = sizeof from;
        return recvfrom(rx, (char *)bytes, sizeof bytes, 0, (sockaddr *)&from, &length);
    };

    double recv_us = median_per_call(n, [&](int) {
        send_one();
        double t = bench_now_us();
        receive();
        return bench_now_us() - t;
    });
    double recv_empty_us = median_per_call(n, [&](int) {
        double t = bench_now_us();
        receive();
        return bench_now_us() - t;
    });
    double fionread_us = median_per_call(n, [&](int) {
        u_long waiting = 0;
        double t = bench_now_us();
        ioctlsocket(rx, FIONREAD, &waiting);
        return bench_now_us() - t;
    });
    send_one();
    u_long seen = 0;
    double fionread_full_us = median_per_call(n, [&](int) {
        double t = bench_now_us();
        ioctlsocket(rx, FIONREAD, &seen);
        return bench_now_us() - t;
    });
    receive();

    status_report_build(&r, bytes);
    status_report parsed;
    double parse_us = median_per_call(n, [&](int) {
        double t = bench_now_us();
        status_report_parse(bytes, STATUS_REPORT_SIZE, &parsed);
        return bench_now_us() - t;
    });
    rig_table_clear(&table);
    const uint8_t address[4] = {127, 0, 0, 1};
    uint32_t number = 1;
    double take_us = median_per_call(n, [&](int i) {
        if (i % CLIENTS == 0)
            number++;
        status_report c = client_report((uint32_t)i % CLIENTS, number);
        double t = bench_now_us();
        rig_table_take(&table, address, &c, (uint32_t)(number * 1000));
        return bench_now_us() - t;
    });
    rig_snapshot_reset(&published);
    double publish_us = median_per_call(n, [&](int) {
        double t = bench_now_us();
        rig_snapshot_publish(&published, &table);
        return bench_now_us() - t;
    });
    double read_us = median_per_call(n, [&](int) {
        double t = bench_now_us();
        rig_snapshot_read(&published, &read_back);
        return bench_now_us() - t;
    });
    double rows_us = median_per_call(n / 10 + 1, [&](int i) {
        double t = bench_now_us();
        for (int k = 0; k < CLIENTS; k++)
            rig_row_text(&read_back.clients[k], (uint32_t)(number * 1000 + i), rows[k], sizeof rows[k]);
        return bench_now_us() - t;
    });

    // 16 statics on a shown window, set and painted as the window's
    // refresh does.
    HWND w = CreateWindowExA(0, "STATIC", "rig", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100, 400, NULL, NULL,
                             GetModuleHandleA(NULL), NULL);
    HWND statics[CLIENTS];
    for (int k = 0; k < CLIENTS; k++)
        statics[k] = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 8, 8 + 18 * k,
                                     1070, 18, w, NULL, GetModuleHandleA(NULL), NULL);
    auto pump = [] {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    };
    pump();
    double set_all_us = median_per_call(n / 20 + 1, [&](int i) {
        double t = bench_now_us();
        for (int k = 0; k < CLIENTS; k++) {
            rows[k][0] = (char)('A' + i % 2);
            SetWindowTextA(statics[k], rows[k]);
        }
        RedrawWindow(w, NULL, NULL, RDW_UPDATENOW | RDW_ALLCHILDREN);
        pump();
        return bench_now_us() - t;
    });
    double set_one_us = median_per_call(n / 20 + 1, [&](int i) {
        double t = bench_now_us();
        rows[CLIENTS - 1][0] = (char)('A' + i % 2);
        SetWindowTextA(statics[CLIENTS - 1], rows[CLIENTS - 1]);
        RedrawWindow(w, NULL, NULL, RDW_UPDATENOW | RDW_ALLCHILDREN);
        pump();
        return bench_now_us() - t;
    });
    // Only a short field of each row changed, in a static of its own.
    static char fields[CLIENTS][32];
    double set_field_us = median_per_call(n / 20 + 1, [&](int i) {
        double t = bench_now_us();
        for (int k = 0; k < CLIENTS; k++) {
            snprintf(fields[k], sizeof fields[k], "last datagram 0.%02d s ago", i % 100);
            SetWindowTextA(statics[k], fields[k]);
        }
        RedrawWindow(w, NULL, NULL, RDW_UPDATENOW | RDW_ALLCHILDREN);
        pump();
        return bench_now_us() - t;
    });
    DestroyWindow(w);

    // The same rows painted by their window in one pass, their statics
    // hidden (they hold the texts): every row changed, and only the last.
    WNDCLASSA c = {};
    c.lpfnWndProc = paint_rows;
    c.hInstance = GetModuleHandleA(NULL);
    c.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    c.lpszClassName = "StatusBenchRows";
    RegisterClassA(&c);
    w = CreateWindowExA(0, c.lpszClassName, "rig", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100, 400, NULL,
                        NULL, c.hInstance, NULL);
    for (int k = 0; k < CLIENTS; k++)
        statics[k] = CreateWindowExA(0, "STATIC", "", WS_CHILD | SS_LEFTNOWORDWRAP, 8, 8 + 18 * k, 1070, 18, w,
                                     NULL, c.hInstance, NULL);
    pump();
    auto paint_changed = [&](int first, int i) {
        double t = bench_now_us();
        for (int k = first; k < CLIENTS; k++) {
            rows[k][0] = (char)('A' + i % 2);
            SetWindowTextA(statics[k], rows[k]);
        }
        RECT r = {0, 8 + 18 * first, 1100, 8 + 18 * CLIENTS};
        InvalidateRect(w, &r, TRUE);
        UpdateWindow(w);
        pump();
        return bench_now_us() - t;
    };
    double paint_all_us = median_per_call(n / 20 + 1, [&](int i) { return paint_changed(0, i); });
    double paint_one_us = median_per_call(n / 20 + 1, [&](int i) { return paint_changed(CLIENTS - 1, i); });
    DestroyWindow(w);
    printf("recv_us=%.2f recv_empty_us=%.2f fionread_us=%.2f fionread_full_us=%.2f seen=%lu\n", recv_us,
           recv_empty_us, fionread_us, fionread_full_us, (unsigned long)seen);
    printf("parse_us=%.3f take_us=%.3f publish_us=%.2f read_us=%.2f rows_us=%.2f\n", parse_us, take_us,
           publish_us, read_us, rows_us);
    printf("set_all_us=%.1f set_one_us=%.1f paint_all_us=%.1f paint_one_us=%.1f set_field_us=%.1f\n", set_all_us,
           set_one_us, paint_all_us, paint_one_us, set_field_us);
    closesocket(rx);
    closesocket(tx);
    WSACleanup();
    return 0;
}
