// The host's main window and view window: their window procedures, the
// menu bar (built after its delay, built again by "menu rebuild"), and the
// log of the WM_COMMAND words that reach the host itself. The start-up delays of
// the menu bar and the view window are timers of the main window.
#include "host/simhost.h"
#include <stdio.h>
#include <string>

static const char *menu_names[] = {"&Flights", "&World", "&Aircraft", "&Views",
                                   "&Options", "&Lessons", "&Help"};

void main_menu_rebuild(int items, int modules_items)
{
    HMENU bar = CreateMenu();
    int pos = 0;
    for (int i = 0; i < items; i++, pos++) {
        HMENU sub = CreatePopupMenu();
        char t[64];
        for (int k = 1; k <= 3; k++) {
            snprintf(t, sizeof t, "Command &%d", k);
            AppendMenuA(sub, MF_STRING, 40000 + i * 10 + k, t);
        }
        if (i < 7)
            snprintf(t, sizeof t, "%s", menu_names[i]);
        else
            snprintf(t, sizeof t, "E&xtra %d", i - 6);
        MENUITEMINFOA mi = {};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE | MIIM_STATE;
        mi.fType = MFT_STRING;
        mi.wID = 30000 + i;
        mi.hSubMenu = sub;
        mi.dwTypeData = t;
        InsertMenuItemA(bar, pos, TRUE, &mi);
    }
    for (int k = 0; k < modules_items; k++, pos++) {
        HMENU sub = CreatePopupMenu();
        char t[64];
        snprintf(t, sizeof t, "Other module &%d", k + 1);
        AppendMenuA(sub, MF_STRING, 45000 + k, t);
        MENUITEMINFOA mi = {};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE | MIIM_STATE;
        mi.fType = MFT_STRING;
        mi.wID = 21007;
        mi.hSubMenu = sub;
        mi.dwTypeData = (char *)"&Modules";
        InsertMenuItemA(bar, pos, TRUE, &mi);
    }
    HMENU old = GetMenu(g_main);
    SetMenu(g_main, bar);
    if (old)
        DestroyMenu(old);
    DrawMenuBar(g_main);
    slog("menu bar: %d items, %d \"&Modules\" items", items, modules_items);
}

// WM_COMMAND words that reached the host's own window procedure (passed on by
// a module's hook or sent straight), for tests of the hook's pass-on.
enum { CMDLOG_MAX = 256 };
static CRITICAL_SECTION cmdlock;
static WPARAM cmdlog[CMDLOG_MAX];
static uint32_t cmdlog_next;
static volatile LONG ncpaints;

std::string host_cmdlog(uint32_t from, uint32_t *next)
{
    std::string out;
    EnterCriticalSection(&cmdlock);
    uint32_t first = cmdlog_next > CMDLOG_MAX ? cmdlog_next - CMDLOG_MAX : 0;
    if (from < first)
        from = first;
    for (uint32_t s = from; s < cmdlog_next; s++) {
        char b[64];
        snprintf(b, sizeof b, "| seq=%u wparam=0x%lx\n", s, (unsigned long)cmdlog[s % CMDLOG_MAX]);
        out += b;
    }
    *next = cmdlog_next;
    LeaveCriticalSection(&cmdlock);
    return out;
}

long host_ncpaints(void)
{
    return ncpaints;
}

void window_init(void)
{
    InitializeCriticalSection(&cmdlock);
}

LRESULT CALLBACK main_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    switch (m) {
    case WM_TIMER:
        if (wp == TIMER_MENU) {
            KillTimer(w, TIMER_MENU);
            main_menu_rebuild(g_opt.menu_items, 0);
            InterlockedExchange(&g_phase, g_phase < 2 ? 2 : g_phase);
            return 0;
        }
        if (wp == TIMER_VIEW) {
            KillTimer(w, TIMER_VIEW);
            RECT rc;
            GetClientRect(w, &rc);
            g_view = CreateWindowExA(0, g_opt.view_class.c_str(), "view", WS_CHILD | WS_VISIBLE,
                                     0, 0, rc.right, rc.bottom, w, NULL, g_inst, NULL);
            slog("view window %s", g_view ? "created" : "failed");
            InterlockedExchange(&g_phase, 3);
            return 0;
        }
        break;
    case WM_COMMAND:
        EnterCriticalSection(&cmdlock);
        cmdlog[cmdlog_next % CMDLOG_MAX] = wp;
        cmdlog_next++;
        LeaveCriticalSection(&cmdlock);
        return 0;
    case WM_NCPAINT:
        InterlockedIncrement(&ncpaints);
        break;
    case WM_CLOSE:
        slog("wm_close");
        InterlockedExchange(&g_phase, 4);
        break;
    case WM_QUERYENDSESSION:
        slog("wm_queryendsession refused");
        return FALSE;
    case WM_ENDSESSION:
        slog("wm_endsession %d", (int)wp);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

LRESULT CALLBACK view_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}
