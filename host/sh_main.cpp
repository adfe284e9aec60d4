// simhost.exe: the stand-in simulator host. It starts the way the simulator
// does - main window "FS98MAIN" first, then the modules of ./modules, then,
// after delays, the menu bar and the view window "FS98CHILD" - so that a
// module's polling for them is exercised. Both window classes can be others
// (--main-class, --view-class): the simulator's fallback names, or none a
// module knows. WM_CLOSE on the main window ends it:
// windows destroyed, modules freed (their DLL detach runs), exit status 0.
// This file holds the start-up in its order and the message loop; the
// options are read in sh_options.cpp, the windows' procedures are in
// sh_window.cpp, the host's own test box and dialog in sh_testhost.cpp.
#include "host/simhost.h"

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

static LRESULT CALLBACK ctl_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    int handled;
    LRESULT r = ui_ctl_message(w, m, wp, lp, &handled);
    if (handled)
        return r;
    r = host_test_message(m, wp, lp, &handled);
    if (handled)
        return r;
    return DefWindowProcA(w, m, wp, lp);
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
    window_init();
    host_test_init();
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
    ui_init();
    panels_init();
    boxes_install();
    if (!g_opt.auto_answer.empty() && !boxes_set_policy(g_opt.auto_answer))
        slog("option --auto-answer %s not understood", g_opt.auto_answer.c_str());

    register_class(g_opt.main_class.c_str(), main_proc);
    register_class(g_opt.view_class.c_str(), view_proc);
    register_class("SimHostControl", ctl_proc);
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
    ui_shutdown();
    control_stop();
    flight_stop();
    modules_free();
    boxes_uninstall();
    DestroyWindow(g_ctl);
    slog("exit 0");
    slog_close();
    return 0;
}
