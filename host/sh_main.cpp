// simhost.exe: the stand-in simulator host. It starts the way the simulator
// does - main window "FS98MAIN" first, then the modules of ./modules, then,
// after delays, the menu bar and the view window "FS98CHILD" - so that a
// module's polling for them is exercised. Both window classes can be others
// (--main-class, --view-class): the simulator's fallback names, or none a
// module knows. WM_CLOSE on the main window ends it:
// windows destroyed, modules freed (their DLL detach runs), exit status 0.
#include "host/simhost.h"
#include "host/simhost_res.h"
#include "host/ctl_text.h"
#include <stdio.h>
#include <string.h>
#include <string>

// Runs the host process: reads the options, creates the windows, loads the modules, then pumps
// messages until the main window is destroyed, and tears everything down in a fixed order. The
// main window's timers build the menu bar and the view later, from inside the message loop. Test
// requests are posted to the hidden control window, so boxes, dialogs and busy spells run on the
// UI thread while the caller goes on. Their results stay in statics that host_test_results
// formats. Commands reaching the main window go into a ring log under its own lock, since readers
// may be on other threads.
SimOptions g_opt;
HINSTANCE g_inst;
HWND g_main, g_view;
// Start-up progress: 0 at first, 1 once the modules are loaded, 2 with the menu bar built, 3 after
// the view timer has run, 4 once WM_CLOSE has arrived.
volatile LONG g_phase;

// WM_APP + 1 is taken by the UI jobs of sh_ui.cpp, which arrive at the same control window, so the
// test messages start at WM_APP + 2.
enum { TIMER_MENU = 1, TIMER_VIEW = 2, WM_TEST_BOX = WM_APP + 2, WM_TEST_DIALOG = WM_APP + 3,
       WM_TEST_BUSY = WM_APP + 4 };

// main_menu_rebuild indexes this with i < 7; change that bound together with the number of names.
static const char *menu_names[] = {"&Flights", "&World", "&Aircraft", "&Views",
                                   "&Options", "&Lessons", "&Help"};

// Results of the host's own test box and dialog, for the channel's own tests.
static volatile LONG test_box_result, test_dialog_result, test_ask_result, test_disabled_clicks;
static std::string test_dialog_text;
// Stays -1 until the test dialog has been ended with OK.
static int test_dialog_check = -1;

// Travels as the LPARAM of a posted message, so it lives on the heap; ctl_proc deletes it after
// the box has closed.
struct TestBox {
    UINT type;
    std::string title, text;
};

// Builds a complete new bar and then swaps it in, so the window is not left with a half-filled
// menu. The position counter runs on through both loops, which puts the "&Modules" items after the
// ordinary ones.
void main_menu_rebuild(int items, int modules_items)
{
    HMENU bar = CreateMenu();
    int pos = 0;
    for (int i = 0; i < items; i++, pos++) {
        HMENU sub = CreatePopupMenu();
        char t[64];
        for (int k = 1; k <= 3; k++) {
            snprintf(t, sizeof t, "Command &%d", k);
            // The step of 10 keeps the ids of neighbouring menus apart: i = 2 gives 40021 to
            // 40023. With the 30 items the options allow, the highest is 40293, still below the
            // 45000 range used further down.
            AppendMenuA(sub, MF_STRING, 40000 + i * 10 + k, t);
        }
        // Past the seven names the captions are numbered from 1: i = 7 gives "E&xtra 1".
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
        // These items share one id and one caption; only position and submenu tell them apart.
        mi.wID = 21007;
        mi.hSubMenu = sub;
        mi.dwTypeData = (char *)"&Modules";
        InsertMenuItemA(bar, pos, TRUE, &mi);
    }
    // SetMenu does not destroy the menu it replaces, so the old one is fetched first and destroyed
    // once it is detached. DestroyMenu takes its submenus with it.
    HMENU old = GetMenu(g_main);
    SetMenu(g_main, bar);
    if (old)
        DestroyMenu(old);
    DrawMenuBar(g_main);
    slog("menu bar: %d items, %d \"&Modules\" items", items, modules_items);
}

// Posts instead of sending, so the caller returns at once while the box is still open. The answer
// is read later through host_test_results.
void host_test_box(UINT type, const std::string &title, const std::string &text)
{
    TestBox *b = new TestBox{type, title, text};
    PostMessageA(g_ctl, WM_TEST_BOX, 0, (LPARAM)b);
}

// Ends a busy spell early: the UI thread then takes what was posted to it
// meanwhile, in the order it was posted.
static HANDLE busy_end;

void host_test_busy(int ms)
{
    // Reset before the post: an end signal left from an earlier spell cannot cut this one short,
    // and one that comes after this call counts even if the UI thread has not begun waiting.
    ResetEvent(busy_end);
    PostMessageA(g_ctl, WM_TEST_BUSY, (WPARAM)ms, 0);
}

void host_test_busy_end(void)
{
    SetEvent(busy_end);
}

void host_test_dialog(void)
{
    PostMessageA(g_ctl, WM_TEST_DIALOG, 0, 0);
}

// A box or dialog result of 0 is what a caller sees before the first run and while one is open.
// The text is appended outside the fixed buffer, so its length is not limited by it.
std::string host_test_results(void)
{
    char b[256];
    snprintf(b, sizeof b, "box=%ld dialog=%ld ask=%ld disabled_clicks=%ld check=%d text=",
             test_box_result, test_dialog_result, test_ask_result, test_disabled_clicks,
             test_dialog_check);
    return b + ctl_quote(test_dialog_text);
}

// The EndDialog codes tell how it ended: 1 for OK, 2 for Cancel, 3 for WM_CLOSE. Only OK updates
// the stored text and check state, so after another ending these still hold the values of the last
// OK.
static INT_PTR CALLBACK test_dialog_proc(HWND d, UINT m, WPARAM wp, LPARAM)
{
    switch (m) {
    case WM_INITDIALOG:
        SetDlgItemTextA(d, IDC_TEST_EDIT, "initial");
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK: {
            char t[256];
            // Must be read before EndDialog, while the controls exist; at most 255 characters are
            // kept.
            GetDlgItemTextA(d, IDC_TEST_EDIT, t, sizeof t);
            test_dialog_text = t;
            test_dialog_check = (int)IsDlgButtonChecked(d, IDC_TEST_CHECK);
            EndDialog(d, 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(d, 2);
            return TRUE;
        case IDC_TEST_ASK:
            test_ask_result = MessageBoxA(d, "Really?", "Host question", MB_YESNO | MB_ICONQUESTION);
            return TRUE;
        case IDC_TEST_DISABLED:
            InterlockedIncrement(&test_disabled_clicks);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(d, 3);
        return TRUE;
    }
    return FALSE;
}

// UI jobs are offered first. The box and dialog below run nested message loops, so this procedure
// can be entered again for a job while one of them is open.
static LRESULT CALLBACK ctl_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    int handled;
    LRESULT r = ui_ctl_message(w, m, wp, lp, &handled);
    if (handled)
        return r;
    if (m == WM_TEST_BOX) {
        TestBox *b = (TestBox *)lp;
        // Cleared first, so that a poll during the box does not see the previous answer.
        test_box_result = 0;
        test_box_result = MessageBoxA(g_main, b->text.c_str(), b->title.c_str(), b->type);
        slog("test box answered %ld", test_box_result);
        delete b;
        return 0;
    }
    // This wait does not pump messages, unlike a modal box. A job sent by ui_run meanwhile is
    // cancelled if its timeout passes before the spell ends.
    if (m == WM_TEST_BUSY) {
        slog("test busy %d ms", (int)wp);
        // the UI thread answers nothing meanwhile, as in a module's waits
        if (WaitForSingleObject(busy_end, (DWORD)wp) == WAIT_OBJECT_0)
            slog("test busy ended early");
        return 0;
    }
    if (m == WM_TEST_DIALOG) {
        test_dialog_result = 0;
        test_dialog_result = (LONG)DialogBoxParamA(g_inst, MAKEINTRESOURCEA(IDD_HOST_TEST), g_main,
                                                   test_dialog_proc, 0);
        slog("test dialog ended %ld", test_dialog_result);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

// WM_COMMAND words that reached the host's own window procedure (passed on by
// a module's hook or sent straight), for tests of the hook's pass-on.
enum { CMDLOG_MAX = 256 };
static CRITICAL_SECTION cmdlock;
// Ring buffer: the command with sequence number s is in slot s % CMDLOG_MAX, so number 256
// overwrites number 0.
static WPARAM cmdlog[CMDLOG_MAX];
static uint32_t cmdlog_next;
static volatile LONG ncpaints;

// Returns the commands from sequence number from onwards and sets *next to the number to ask for
// next time. A from that is too old is moved up to the oldest entry still held, so a gap in the
// seq values shows that entries were lost.
std::string host_cmdlog(uint32_t from, uint32_t *next)
{
    std::string out;
    EnterCriticalSection(&cmdlock);
    // After 300 commands this is 44, and numbers 44 to 299 can still be read.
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

static LRESULT CALLBACK main_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    switch (m) {
    case WM_TIMER:
        if (wp == TIMER_MENU) {
            // A window timer repeats until it is killed; this makes it fire once.
            KillTimer(w, TIMER_MENU);
            main_menu_rebuild(g_opt.menu_items, 0);
            // With a view delay shorter than the menu delay the phase is already 3 here and must
            // not fall back to 2.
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
            // Set even when the window could not be created; g_view and the log tell the
            // difference.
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
        // The default procedure then destroys the window, which leads to WM_DESTROY and the end of
        // the message loop.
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

static LRESULT CALLBACK view_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// Reads the argument after option *i as a number from -1 to 0x7FFFFFFF and steps *i past it. On a
// missing or unusable value it returns 0 and leaves both *i and *out alone.
static int option_number(int *i, int argc, char **argv, int *out)
{
    int64_t v;
    if (*i + 1 >= argc || !ctl_number(argv[*i + 1], &v) || v < -1 || v > 0x7FFFFFFF)
        return 0;
    *out = (int)v;
    (*i)++;
    return 1;
}

static int parse_options(int argc, char **argv)
{
    g_opt.control_port = -1;
    g_opt.menu_delay_ms = 1500;
    g_opt.view_delay_ms = 2500;
    g_opt.menu_items = 7;
    g_opt.flight = 0;
    g_opt.flight_tour = 0;
    g_opt.shared_desktop = 0;
    g_opt.flight_period_ms = 20;
    g_opt.flight_held = 0;
    g_opt.main_class = "FS98MAIN";
    g_opt.view_class = "FS98CHILD";
    g_opt.watch_period_ms = 1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Only the numeric options can clear this. A text option at the end of the line, without
        // its value, falls through to the unknown-option branch and is logged and ignored.
        int ok = 1;
        if (a == "--control")
            ok = option_number(&i, argc, argv, &g_opt.control_port);
        else if (a == "--menu-delay")
            ok = option_number(&i, argc, argv, &g_opt.menu_delay_ms);
        else if (a == "--view-delay")
            ok = option_number(&i, argc, argv, &g_opt.view_delay_ms);
        else if (a == "--menu-items")
            ok = option_number(&i, argc, argv, &g_opt.menu_items);
        else if (a == "--flight-period")
            ok = option_number(&i, argc, argv, &g_opt.flight_period_ms);
        else if (a == "--watch-period")
            ok = option_number(&i, argc, argv, &g_opt.watch_period_ms);
        else if (a == "--flight") {
            g_opt.flight = 1;
            if (i + 1 < argc && strcmp(argv[i + 1], "tour") == 0) {
                g_opt.flight_tour = 1;
                i++;
            }
        }
        else if (a == "--flight-held")
            g_opt.flight_held = 1;
        else if (a == "--sample-file" && i + 1 < argc)
            g_opt.sample_file = argv[++i];
        else if (a == "--shared-desktop")
            g_opt.shared_desktop = 1;
        else if (a == "--auto-answer" && i + 1 < argc)
            g_opt.auto_answer = argv[++i];
        else if (a == "--main-class" && i + 1 < argc)
            g_opt.main_class = argv[++i];
        else if (a == "--view-class" && i + 1 < argc)
            g_opt.view_class = argv[++i];
        else if (a.compare(0, 6, "--ipc-") == 0 || a == "--no-uipc")
            ;   // read by the IPC server module itself; its values are skipped below
        else if (a.compare(0, 2, "--") == 0)
            slog("option %s unknown, ignored", a.c_str());
        if (!ok) {
            slog("option %s needs a number", a.c_str());
            return 0;
        }
    }
    // Window class names are compared without regard to case and can be registered once per
    // module, so the two names must differ from each other and from the control window's class.
    if (g_opt.main_class.empty() || g_opt.view_class.empty() ||
        lstrcmpiA(g_opt.main_class.c_str(), g_opt.view_class.c_str()) == 0 ||
        lstrcmpiA(g_opt.view_class.c_str(), "SimHostControl") == 0 ||
        lstrcmpiA(g_opt.main_class.c_str(), "SimHostControl") == 0) {
        slog("options --main-class and --view-class need two names of their own");
        return 0;
    }
    // A count out of range goes back to the default and is not clamped: 31 gives 7, not 30.
    if (g_opt.menu_items < 0 || g_opt.menu_items > 30)
        g_opt.menu_items = 7;
    if (g_opt.flight_period_ms < 1)
        g_opt.flight_period_ms = 1;
    if (g_opt.watch_period_ms < 0)
        g_opt.watch_period_ms = 1;
    return 1;
}

static ATOM register_class(const char *name, WNDPROC proc)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = g_inst;
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.lpszClassName = name;
    return RegisterClassA(&wc);
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int)
{
    g_inst = inst;
    slog_open();
    // main_proc takes this lock for WM_COMMAND, so it must exist before the main window does.
    InitializeCriticalSection(&cmdlock);
    busy_end = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (!parse_options(__argc, __argv)) {
        slog("exit 2 (bad options)");
        return 2;
    }
    slog("start pid=%lu control=%d menu_delay=%d view_delay=%d menu_items=%d flight=%d "
         "main_class=%s view_class=%s",
         (unsigned long)GetCurrentProcessId(), g_opt.control_port, g_opt.menu_delay_ms,
         g_opt.view_delay_ms, g_opt.menu_items, g_opt.flight, g_opt.main_class.c_str(),
         g_opt.view_class.c_str());
    if (!g_opt.shared_desktop)
        desktop_create();
    // Records the current thread as the UI thread, so it has to be called on the thread that runs
    // the message loop.
    ui_init();
    // Must come before modules_load, which hands the panels table to the modules; a key event
    // needs the lock created here.
    panels_init();
    boxes_install();
    if (!g_opt.auto_answer.empty() && !boxes_set_policy(g_opt.auto_answer))
        slog("option --auto-answer %s not understood", g_opt.auto_answer.c_str());

    register_class(g_opt.main_class.c_str(), main_proc);
    register_class(g_opt.view_class.c_str(), view_proc);
    register_class("SimHostControl", ctl_proc);
    // Created before the modules and the control channel start, because ui_run refuses jobs from
    // other threads while g_ctl is null.
    g_ctl = CreateWindowExA(0, "SimHostControl", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, inst, NULL);
    g_main = CreateWindowExA(0, g_opt.main_class.c_str(), "Stand-in Flight Simulator",
                             WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             40, 40, 800, 600, NULL, NULL, inst, NULL);
    if (!g_main) {
        slog("exit 3 (no main window)");
        return 3;
    }
    slog("main window created");
    flight_start();

    modules_load();
    InterlockedExchange(&g_phase, 1);
    // The default port of -1 means no control channel.
    if (g_opt.control_port >= 0 && !control_start()) {
        slog("exit 4 (control channel)");
        return 4;
    }
    SetTimer(g_main, TIMER_MENU, (UINT)g_opt.menu_delay_ms, NULL);
    SetTimer(g_main, TIMER_VIEW, (UINT)g_opt.view_delay_ms, NULL);

    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    slog("message loop ended");
    // From here on nothing pumps messages, so new ui_run calls from other threads must fail at
    // once instead of waiting for their timeout.
    ui_shutdown();
    control_stop();
    flight_stop();
    // The log is still open here, so what happens while the modules unload is recorded.
    modules_free();
    boxes_uninstall();
    DestroyWindow(g_ctl);
    slog("exit 0");
    slog_close();
    return 0;
}
