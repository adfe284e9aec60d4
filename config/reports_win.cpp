// The module's message box and its two reports (see reports.h).
#include "config/reports.h"

#include <stdio.h>

#include "config/log.h"
#include "config/settings.h"
#include "module/base/process_state.h"

// Shows the module's messages in one kind of modal box and lets the ShowErrors key decide what the
// two reports show. The key is read from the settings file at each report, not from the settings
// record. A box's text is logged before the box opens, so the log has it while the user has yet to
// answer.
int module_message_box(const char *text, UINT type)
{
    log_line("shown to the user: %s", text);
    // Enter and leave must stay paired around the box to keep the count of modal loops right.
    modal_loop_enter();
    int answer = MessageBoxA(main_window, text, "Skyweave 2002", type);
    modal_loop_leave();
    return answer;
}

void network_error_report(const char *routine, const char *function, int code)
{
    char text[256];
    snprintf(text, sizeof text,
             "Network error %d on %s() in routine %s().\nSkyweave has not been started. Please "
             "check the error and restart Flight Simulator, or try to adjust some parameter in "
             "the config dialog.",
             code, function, routine);
    uint32_t show_errors = read_settings_file_int("Settings", "ShowErrors", 0);
    if (show_errors == 0)
        module_message_box(text, MB_OK | MB_ICONEXCLAMATION);
    else
        log_line("not shown (ShowErrors is %u): %s", (unsigned)show_errors, text);
    set_ready_flag(0);
}

void not_started_report(void)
{
    module_message_box("Error: Skyweave has not been started properly.", MB_OK | MB_ICONERROR);
    // Only exactly 1 brings the hint, while any nonzero value holds back the network error box.
    if (read_settings_file_int("Settings", "ShowErrors", 0) == 1)
        module_message_box("To know more about network errors, please disable the 'Don't show "
                           "IPX errors' option into config dialog.",
                           MB_OK | MB_ICONINFORMATION);
}
