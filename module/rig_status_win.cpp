// The rig's status at the server: the "Rig status..." item, its modeless
// window and the log's table, all on the user-interface thread over the
// copy of the table the sync thread publishes (see rig_status.h).
#include "module/rig_status.h"

#include <stdio.h>
#include <string.h>

#include "config/log.h"
#include "module/base/process_state.h"
#include "module/menu.h"
#include "sync/status.h"
#include "sync/status_rows.h"

const char rig_status_caption[] = "Rig status";
const char rig_status_class[] = "SkyweaveRigStatus";

namespace {

enum {
    HEADING_ID = 100,
    FIRST_ROW_ID = 101, /* one static per row, clients then refused senders, 101 to 140 */
    ROW_HEIGHT = 18,
    MARGIN = 8,
    WIDTH = 1100,
    LOG_TABLE_MS = 10000
};

/* Owner UI, the only writer and reader. */
struct rig_view_state {
    HWND window;
    bool class_registered;
    UINT_PTR timer;      /* the refresh once a second */
    UINT_PTR lost_timer; /* one refresh when the next client turns lost */
    uint32_t table_logged_tick;
    rig_table table; /* the latest copy read */
    bool any;        /* a copy was read since the start-up */
    rig_watch watch;
    rig_refused_watch refused_watch;
    char heading[RIG_ROW_SIZE];             /* what the heading's static holds */
    char shown[RIG_ROWS_MAX][RIG_ROW_SIZE]; /* what each row's static holds */
};
rig_view_state view;

void show_rows(void)
{
    if (!view.window)
        return;
    uint32_t now = GetTickCount();
    char text[RIG_ROW_SIZE];
    if (view.any)
        rig_heading_text(&view.table, text, sizeof text);
    else
        snprintf(text, sizeof text, "no client has reported yet");
    // Only a static whose text changed is set: each set repaints it, and
    // under Wine a row's paint costs about 0.1 ms.
    if (strcmp(view.heading, text) != 0) {
        SetDlgItemTextA(view.window, HEADING_ID, text);
        memcpy(view.heading, text, sizeof text);
    }
    for (int i = 0; i < RIG_ROWS_MAX; i++) {
        text[0] = 0;
        if (view.any)
            rig_table_row_text(&view.table, (uint32_t)i, now, text, sizeof text);
        if (strcmp(view.shown[i], text) != 0) {
            SetDlgItemTextA(view.window, FIRST_ROW_ID + i, text);
            memcpy(view.shown[i], text, sizeof text);
        }
    }
}

void log_change(void *, const rig_client *c, rig_change change)
{
    char row[RIG_ROW_SIZE];
    rig_row_text(c, GetTickCount(), row, sizeof row);
    const char *what = change == RIG_CHANGE_NEW    ? "a client reports"
                       : change == RIG_CHANGE_LOST ? "a client is lost, no report for 5 s"
                                                   : "a client reports again";
    log_line("rig status: %s: %s", what, row);
}

void log_refused(void *, const rig_refused *e)
{
    char text[RIG_ROW_SIZE];
    rig_refused_log_text(e, text, sizeof text);
    log_line("rig status: %s", text);
}

void log_table(void)
{
    char text[RIG_ROW_SIZE];
    rig_heading_text(&view.table, text, sizeof text);
    log_line("rig status: %s", text);
    uint32_t now = GetTickCount();
    for (uint32_t i = 0; i < view.table.count; i++) {
        rig_row_text(&view.table.clients[i], now, text, sizeof text);
        log_line("rig status:   %s", text);
    }
    for (uint32_t i = 0; i < view.table.refused_count; i++) {
        rig_refused_row_text(&view.table.refused[i], now, text, sizeof text);
        log_line("rig status:   %s", text);
    }
}

void refresh(void)
{
    if (rig_status_read(&view.table))
        view.any = true;
    uint32_t now = GetTickCount();
    if (view.any) {
        rig_watch_update(&view.watch, &view.table, now, log_change, nullptr);
        rig_refused_watch_update(&view.refused_watch, &view.table, log_refused, nullptr);
        if (now - view.table_logged_tick >= LOG_TABLE_MS) {
            view.table_logged_tick = now;
            log_table();
        }
    }
    show_rows();
}

void CALLBACK rig_lost_timer_proc(HWND, UINT, UINT_PTR, DWORD);

// A client turns lost between two refreshes a second apart: one more
// refresh at that moment shows it, and logs it, then rather than up to a
// second later.
void arrange_lost_refresh(void)
{
    if (view.lost_timer)
        KillTimer(NULL, view.lost_timer);
    view.lost_timer = 0;
    uint32_t due = view.any ? rig_table_next_lost_ms(&view.table, GetTickCount()) : RIG_NONE_LOST;
    if (view.timer && due < 1000)
        view.lost_timer = SetTimer(NULL, 0, due + 1, rig_lost_timer_proc);
}

void CALLBACK rig_timer_proc(HWND, UINT, UINT_PTR, DWORD)
{
    refresh();
    arrange_lost_refresh();
}

void CALLBACK rig_lost_timer_proc(HWND, UINT, UINT_PTR, DWORD)
{
    rig_timer_proc(NULL, 0, 0, 0);
}

void stop_timer(void)
{
    if (view.timer)
        KillTimer(NULL, view.timer);
    if (view.lost_timer)
        KillTimer(NULL, view.lost_timer);
    view.timer = view.lost_timer = 0;
}

// The refresh once a second, while there is someone to tell: the window is
// open, or the log is on (its lines when a client is lost or back, its
// table every 10 s). With neither, the user-interface thread is not woken
// for it at all.
void need_timer(bool needed)
{
    if (needed && !view.timer)
        view.timer = SetTimer(NULL, 0, 1000, rig_timer_proc);
    else if (!needed)
        stop_timer();
}

LRESULT CALLBACK rig_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DESTROY && window == view.window) {
        view.window = NULL;
        if (!log_is_on())
            stop_timer(); // nobody left to tell
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

bool register_class(void)
{
    if (view.class_registered)
        return true;
    WNDCLASSA c;
    memset(&c, 0, sizeof c);
    c.lpfnWndProc = rig_window_procedure;
    c.hInstance = module_instance;
    c.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    c.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    c.lpszClassName = rig_status_class;
    view.class_registered = RegisterClassA(&c) != 0;
    return view.class_registered;
}

void make_window(void)
{
    if (!register_class())
        return;
    int height = 2 * MARGIN + (RIG_ROWS_MAX + 1) * ROW_HEIGHT + GetSystemMetrics(SM_CYCAPTION) +
                 2 * GetSystemMetrics(SM_CYSIZEFRAME);
    view.window = CreateWindowExA(0, rig_status_class, rig_status_caption,
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                      WS_MINIMIZEBOX,
                                  CW_USEDEFAULT, CW_USEDEFAULT, WIDTH, height, main_window, NULL,
                                  module_instance, NULL);
    if (!view.window)
        return;
    memset(view.shown, 0, sizeof view.shown); // every static begins empty
    memset(view.heading, 0, sizeof view.heading);
    HFONT font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    for (int i = 0; i <= RIG_ROWS_MAX; i++) {
        HWND s = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP,
                                 MARGIN, MARGIN + i * ROW_HEIGHT, WIDTH - 3 * MARGIN, ROW_HEIGHT,
                                 view.window, (HMENU)(INT_PTR)(HEADING_ID + i), module_instance,
                                 NULL);
        if (s)
            SendMessageA(s, WM_SETFONT, (WPARAM)font, FALSE);
    }
    need_timer(true);
    refresh();
    ShowWindow(view.window, SW_SHOWNORMAL);
}

} // namespace

bool rig_status_shown(void)
{
    return settings.Role != 0 && settings.RigStatus == 1;
}

void rig_status_menu_item(HMENU popup)
{
    if (!popup)
        return;
    bool present = GetMenuState(popup, MENU_RIG_STATUS, MF_BYCOMMAND) != (UINT)-1;
    int count = GetMenuItemCount(popup);
    bool last = count > 0 && GetMenuItemID(popup, count - 1) == MENU_RIG_STATUS;
    if (present && (!rig_status_shown() || !last))
        DeleteMenu(popup, MENU_RIG_STATUS, MF_BYCOMMAND);
    if (rig_status_shown() && !(present && last))
        AppendMenuA(popup, MF_STRING, MENU_RIG_STATUS, rig_status_menu_text);
}

void rig_status_startup(void)
{
    rig_status_menu_item(skyweave_popup);
    stop_timer();
    memset(&view.watch, 0, sizeof view.watch);
    memset(&view.refused_watch, 0, sizeof view.refused_watch);
    rig_table_clear(&view.table);
    view.any = false;
    view.table_logged_tick = GetTickCount();
    if (!rig_status_shown()) {
        if (view.window)
            DestroyWindow(view.window);
        return;
    }
    need_timer(view.window != NULL || log_is_on());
    show_rows();
}

void rig_status_command(void)
{
    if (!rig_status_shown())
        return;
    if (!view.window)
        make_window();
    else
        ShowWindow(view.window, SW_SHOWNORMAL);
    if (view.window)
        SetForegroundWindow(view.window);
}

void rig_status_end(void)
{
    stop_timer();
    if (view.window)
        DestroyWindow(view.window);
    view.window = NULL;
    if (view.class_registered)
        UnregisterClassA(rig_status_class, module_instance);
    view.class_registered = false;
}
