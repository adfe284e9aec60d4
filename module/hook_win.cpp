// The hook on the host main window's window procedure: the seven commands, the
// menu upkeep after frame repaints and commands, and the module's shutdown when
// the host closes its main window.
#include "module/menu.h"

#include "config/log.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "module/rig_status.h"
#include "module/threads.h"
#include "sync/transport.h"

WNDPROC previous_window_procedure = NULL;

void hook_installation(void)
{
    // Once per process: a second subclassing would make the hook its own
    // previous procedure.
    if (previous_window_procedure || !main_window)
        return;
    previous_window_procedure = (WNDPROC)(LONG_PTR)GetWindowLongA(main_window, GWL_WNDPROC);
    SetWindowLongA(main_window, GWL_WNDPROC, (LONG)(LONG_PTR)main_window_hook);
}

static LRESULT pass_on(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return CallWindowProcA(previous_window_procedure, window, message, wparam, lparam);
}

// The threads go first (they use the socket), the transport whether or not
// start-up got as far as opening it. Whatever thread exists is ended, whatever
// the ready flag says: none may run on once the host can free the module.
static void close_sequence(void)
{
    sys.Sleep(500);
    log_closing(shutdown_requested_flag
                    ? "the simulator's main window closes, as a shutdown datagram from the server "
                      "asked"
                    : "the simulator's main window closes");
    menu_allowed_flag = 0;
    rig_status_end();
    if (module_threads_exist())
        stop_threads();
    close_transport();
}

LRESULT CALLBACK main_window_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CLOSE:
        close_sequence();
        return pass_on(window, message, wparam, lparam);
    case WM_NCPAINT:
        pass_on(window, message, wparam, lparam);
        menu_upkeep(window);
        return 1;
    case WM_COMMAND:
        if (wparam == MENU_RIG_STATUS)
            rig_status_command();
        menu_command(window, wparam);
        pass_on(window, message, wparam, lparam);
        menu_upkeep(window);
        return 1;
    default:
        return pass_on(window, message, wparam, lparam);
    }
}
