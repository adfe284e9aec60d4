// The Config... command: it stops synchronisation and closes the transport,
// shows the configuration dialog (config/dialogs/config_dialog_win.cpp), then
// re-arms the start-up sequence so that whatever the dialog saved takes effect.
#include "module/menu.h"

#include "config/dialogs/dialogs.h"
#include "config/log.h"
#include "config/paths.h"
#include "module/base/process_state.h"
#include "module/startup.h"
#include "module/threads.h"
#include "sync/transport.h"

void config_command(HWND window)
{
    /* A start-up that an earlier Config... re-armed, or the first one, may
       still be due. It must not run inside the dialog's message loop, where
       it would load the settings and create the threads while the dialog edits
       the record, and its timer would outlive the one re-armed below. The
       re-arm after the dialog starts the one start-up that follows. */
    KillTimer(NULL, startup_timer);
    startup_timer = 0;

    log_closing("Config... was chosen: synchronisation stops while the configuration dialog is "
                "open, and starts again with its settings afterwards");
    /* Whether threads exist, not the ready flag, says whether there is
       anything to stop: a failed start-up may have left one. */
    if (module_threads_exist()) {
        set_run_flag(0);
        if (paused_state.load() == 0)
            pause_threads(false);
        stop_threads();
    }
    close_transport();
    /* Before the first start-up the settings file has no path yet: the dialog
       would read and write a file named "". Take the paths the start-up takes;
       a folder too long for them gets its message and no dialog. */
    if (settings_file_path[0] || build_startup_paths())
        config_dialog(window);
    /* however the dialog ended, or if it could not be shown */
    rearm_startup();
}
