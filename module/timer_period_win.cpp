// The module's 1 ms period of the system timer and the opt-out of its
// throttling (see timer_period.h).
#include "module/timer_period.h"

#include "config/log.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"

namespace {

bool held;
bool throttling_looked_at;

// Windows 11's power throttling of the timer resolution, as
// SetProcessInformation takes it (Windows 8 and later): the class
// ProcessPowerThrottling, and a state whose control mask names the timer
// resolution with the state bit clear, so that the period asked for is kept
// whatever the process's windows show.
enum { PROCESS_POWER_THROTTLING_CLASS = 4 };
const ULONG THROTTLING_VERSION = 1, THROTTLING_IGNORE_TIMER_RESOLUTION = 0x4;
struct throttling_state {
    ULONG version;
    ULONG control_mask;
    ULONG state_mask;
};
typedef BOOL(WINAPI *set_process_information_fn)(HANDLE process, int information_class, LPVOID information,
                                                 DWORD size);

void opt_out_of_throttling(void)
{
    if (throttling_looked_at)
        return;
    throttling_looked_at = true;
    HMODULE kernel = sys.GetModuleHandleA("kernel32.dll");
    set_process_information_fn set =
        kernel ? (set_process_information_fn)(void *)GetProcAddress(kernel, "SetProcessInformation") : nullptr;
    if (!set) {
        log_line("start-up: this system has no SetProcessInformation, nor the power throttling of the "
                 "timer resolution");
        return;
    }
    throttling_state state = {THROTTLING_VERSION, THROTTLING_IGNORE_TIMER_RESOLUTION, 0};
    if (set(GetCurrentProcess(), PROCESS_POWER_THROTTLING_CLASS, &state, sizeof state))
        log_line("start-up: the power throttling of the timer resolution is off for this process: the "
                 "period holds while the simulator's windows are hidden");
    else
        log_line("start-up: the opt-out of the power throttling of the timer resolution was not applied "
                 "(error %lu)",
                 (unsigned long)GetLastError());
}

} // namespace

void timer_period_begin(void)
{
    if (held)
        return;
    MMRESULT r = sys.timeBeginPeriod(1);
    if (r != TIMERR_NOERROR) {
        log_line("start-up: timeBeginPeriod(1) failed (%u): timed waits end on the system timer's tick",
                 (unsigned)r);
        return;
    }
    held = true;
    log_line("start-up: the system timer's period is 1 ms while the sync thread runs");
    opt_out_of_throttling();
}

void timer_period_end(void)
{
    if (!held)
        return;
    held = false;
    MMRESULT r = sys.timeEndPeriod(1);
    if (r != TIMERR_NOERROR)
        log_line("timeEndPeriod(1) failed (%u)", (unsigned)r);
}

bool timer_period_held(void)
{
    return held;
}
