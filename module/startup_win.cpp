// The menu timer and the start-up timer, and the start-up sequence: paths,
// settings, transport, data library, sync and force-update threads, priority,
// and the IPC server's version check. Each failure stops the sequence with the
// ready flag clear; nothing is retried by the timer.
#include "module/startup.h"

#include "config/log.h"
#include "config/paths.h"
#include "config/reports.h"
#include "config/settings.h"
#include "config/virtual_store_win.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "module/base/worker_pace.h"
#include "sync/rig_key.h"
#include "module/menu.h"
#include "module/rig_status.h"
#include "module/threads.h"
#include "module/timer_period.h"
#include "sync/engine.h"
#include "sync/followme.h"
#include "sync/presenter.h"
#include "sync/transport.h"

UINT_PTR menu_timer;
UINT_PTR startup_timer;

void CALLBACK menu_timer_proc(HWND, UINT, UINT_PTR, DWORD)
{
    if (!GetMenu(main_window))
        return;
    menu_installation_guard = 1;
    KillTimer(NULL, menu_timer);
    menu_timer = 0;
    menu_installation(3);
    hook_installation();
}

void CALLBACK startup_timer_proc(HWND, UINT, UINT_PTR id, DWORD)
{
    // Only the latest start-up timer runs the sequence: one that an earlier
    // re-arm left behind is stopped here and does nothing.
    if (id != startup_timer) {
        KillTimer(NULL, id);
        return;
    }
    // Inside one of the module's own boxes or dialogs the sequence would run
    // in the middle of whatever opened it (another start-up, the
    // configuration dialog editing the settings): it waits for the next tick.
    if (inside_module_modal_loop())
        return;
    // The view window is a child of the main window. With none found at
    // attach there is nothing to look in: a null parent would search the
    // desktop's top-level windows instead, and start up on a stray one.
    if (!main_window)
        return;
    HWND view = FindWindowExA(main_window, NULL, "FS98CHILD", NULL);
    if (!view)
        view = FindWindowExA(main_window, NULL, "MSCFSCHILD", NULL);
    if (!view)
        return;
    startup_sequence();
}

void load_library_once(void)
{
    if (library_handle)
        return;
    library_handle = sys.LoadLibraryA(library_path);
    if (!library_handle)
        return;
#define SKYWEAVE_BIND(name, type) \
    library_entries.name = (type)(void *)GetProcAddress(library_handle, #name);
    SKYWEAVE_OPS(SKYWEAVE_BIND)
#undef SKYWEAVE_BIND
}

static_assert(PACE_BELOW_NORMAL == THREAD_PRIORITY_BELOW_NORMAL &&
                  PACE_NORMAL == THREAD_PRIORITY_NORMAL &&
                  PACE_ABOVE_NORMAL == THREAD_PRIORITY_ABOVE_NORMAL &&
                  PACE_TIME_CRITICAL == THREAD_PRIORITY_TIME_CRITICAL,
              "the paces' priorities are the thread priorities");

int sync_thread_priority(unsigned priority)
{
    return pace_priority_of(priority);
}

void check_ipc_server_version(void)
{
    DWORD_PTR answer = 0;
    HWND server = FindWindowA("UIPCMAIN", NULL);
    // A hung server window must not hang the host: the answer then counts as 0.
    bool answered = server && sys.SendMessageTimeoutA(server, IPC_SERVER_VERSION_QUERY, 0, 0,
                                                      SMTO_BLOCK | SMTO_ABORTIFHUNG, 5000, &answer);
    if (!answered)
        answer = 0;
    unsigned version = (unsigned)(answer & 0xFFFF);
    if (!server)
        log_line("start-up: no IPC server window (UIPCMAIN) answers the version query");
    else if (!answered)
        log_line("start-up: the IPC server window (UIPCMAIN) did not answer the version query");
    else
        log_line("start-up: the IPC server's version is %x.%03x%s", version >> 12, version & 0xFFF,
                 version >= IPC_SERVER_MIN_VERSION ? "" : ", below 2.765");
    if (version >= IPC_SERVER_MIN_VERSION)
        return;
    module_message_box("Warning: this version of Skyweave requires FSUIPC.DLL version 2.765 or "
                       "above (can be downloaded from http://www.schiratti.com/dowson.html). "
                       "Automatic weather and several gauges will not work without a proper "
                       "version of FSUIPC installed in the system.",
                       MB_OK);
}

static const char *priority_name(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_BELOW_NORMAL: return "below normal";
    case THREAD_PRIORITY_NORMAL: return "normal";
    case THREAD_PRIORITY_ABOVE_NORMAL: return "above normal";
    default: return "time critical";
    }
}

// The data library, loaded once per process, and the log's line on whether
// it is there (a missing one only leaves the data groups' entries empty).
static void load_library_logged(void)
{
    if (library_handle) {
        log_line("start-up: the data library was loaded before");
        return;
    }
    load_library_once();
    if (library_handle)
        log_line("start-up: the data library %s is loaded", library_path);
    else
        log_line("start-up: the data library %s could not be loaded (error %lu): only the "
                 "position block travels",
                 library_path, (unsigned long)GetLastError());
}

static void startup_steps(void)
{
    set_run_flag(1);
    KillTimer(NULL, startup_timer);
    // Threads of an earlier start-up use the transport and the settings
    // record that the steps below renew: they end first.
    if (module_threads_exist())
        stop_threads();
    // The settings file's path and the library's, from the current folder.
    if (!build_startup_paths())
        return;
    load_settings();
    log_begin();
    log_virtualization();
    rig_status_startup(); // the item, the window and the timer follow the settings read
    if (!ready_flag)
        return;
    open_transport();
    if (!ready_flag) {
        log_line("start-up stopped: the transport could not be opened; Skyweave is not started");
        return;
    }
    if (!rig_key_open()) {
        log_line("start-up stopped: the rig key could not be used; Skyweave is not started");
        return;
    }
    load_library_logged();
    // The period is held before the sync thread's first wait, and as long as
    // the thread exists.
    timer_period_begin();
    if (!worker_start(&sync_worker, sync_thread_routine)) {
        timer_period_end();
        log_line("start-up stopped: the sync thread could not be started (error %lu)",
                 (unsigned long)GetLastError());
        module_message_box("Error while starting Skyweave.", MB_OK | MB_ICONERROR);
        set_ready_flag(0);
        return;
    }
    log_running();
    if (settings.force_update_thread_needed) {
        bool started = worker_start(&force_update_worker, force_update_thread_routine);
        log_line("start-up: the force-update thread %s", started ? "runs" : "could not be started");
    }
    int priority = sync_thread_priority(settings.Priority);
    start_presenter(priority);
    SetThreadPriority(sync_worker.thread, priority);
    log_line("start-up: the sync thread runs, at %s priority", priority_name(priority));
    // The one call newer than Windows XP that the threads use, looked up at
    // run time: which way they sleep.
    log_line("start-up: the threads sleep on %s",
             sync_worker.sleeps_on_address
                 ? "the wait on an address (WaitOnAddress)"
                 : "an event: this system has no WaitOnAddress (it came with Windows 8)");
    check_ipc_server_version();
    log_line("start-up: done");
}

void startup_sequence(void)
{
    startup_steps();
    log_report_failure();
}
