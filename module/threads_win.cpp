// What the user-interface thread does to the worker threads as a whole: pause
// and resume (holds that nest with those of the control datagrams), stop
// threads before the host closes or the configuration dialog opens, and the
// re-arming of the start-up sequence afterwards.
#include "module/threads.h"

#include "config/reports.h"
#include "module/base/process_state.h"
#include "module/startup.h"
#include "module/timer_period.h"
#include "sync/followme.h"
#include "sync/presenter.h"

void pause_threads(bool show_message)
{
    worker_hold(&sync_worker);
    worker_hold(&force_update_worker);
    worker_hold(&presenter_worker);
    set_paused_state(1);
    if (show_message)
        module_message_box("Skyweave paused.", MB_OK | MB_ICONINFORMATION);
}

void resume_threads(bool show_message)
{
    worker_release(&sync_worker);
    worker_release(&force_update_worker);
    worker_release(&presenter_worker);
    set_paused_state(0);
    if (show_message)
        module_message_box("Skyweave is running.", MB_OK | MB_ICONINFORMATION);
}

bool module_threads_exist(void)
{
    return sync_worker.thread != NULL || force_update_worker.thread != NULL ||
           presenter_worker.thread != NULL;
}

void stop_threads(void)
{
    worker_end(&sync_worker);
    worker_end(&force_update_worker);
    end_presenter();
    // The sync thread, which starts weather-apply threads, is gone now.
    end_weather_apply();
    // No worker waits any more: the period they needed ends.
    timer_period_end();
}

void rearm_startup(void)
{
    set_ready_flag(1);
    set_paused_state(0);
    startup_timer = SetTimer(NULL, 0, 1000, startup_timer_proc);
}
