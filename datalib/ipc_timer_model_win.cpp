// The model of the Windows system timer under the IPC exchange's timeout (see
// ipc_timer_model_win.h), in test builds only.
#include "datalib/ipc_timer_model_win.h"

#if SKYWEAVE_TEST_HOOKS

#include <windows.h>

#include <atomic>

#include "datalib/ipc_platform_win.h"
#include "shared/timer_model_win.h"

namespace {

std::atomic<int> looked_at(0);
uint64_t phase_ns;

LRESULT WINAPI model_SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                                         UINT timeout, PDWORD_PTR result)
{
    if (!timer_model_period_published())
        timeout = timer_model_wait_ms(timer_model_now_ns(), timeout, phase_ns);
    return system_call_real_SendMessageTimeoutA(window, message, wparam, lparam, flags, timeout, result);
}

} // namespace

void ipc_timer_model_from_environment(void)
{
    timer_model_request r = timer_model_request_from_environment();
    if (!r.armed)
        return;
    phase_ns = r.phase_ns;
    ipc_os.SendMessageTimeoutA = model_SendMessageTimeoutA;
}

void ipc_timer_model_once(void)
{
    int expected = 0;
    if (looked_at.compare_exchange_strong(expected, 1))
        ipc_timer_model_from_environment();
}

#endif
