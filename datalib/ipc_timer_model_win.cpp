// The model of the Windows system timer under the IPC exchange's timeout (see
// ipc_timer_model_win.h), in test builds only.
#include "datalib/ipc_timer_model_win.h"

#if SKYWEAVE_TEST_HOOKS

#include <windows.h>

#include <atomic>

#include "datalib/ipc_platform_win.h"
#include "shared/timer_model_rules.h"

namespace {

std::atomic<int> looked_at(0);
uint64_t phase_ns;

uint64_t now_ns(void)
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    uint64_t f = (uint64_t)frequency.QuadPart, n = (uint64_t)now.QuadPart;
    return n / f * 1000000000u + n % f * 1000000000u / f;
}

bool fine_period(void)
{
    char value[4];
    return GetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL_PERIOD", value, sizeof value) > 0;
}

LRESULT WINAPI model_SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                                         UINT timeout, PDWORD_PTR result)
{
    if (!fine_period())
        timeout = timer_model_wait_ms(now_ns(), timeout, phase_ns);
    return system_call_real_SendMessageTimeoutA(window, message, wparam, lparam, flags, timeout, result);
}

} // namespace

void ipc_timer_model_from_environment(void)
{
    char value[64];
    DWORD n = GetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL", value, sizeof value);
    if (n == 0 || n >= sizeof value)
        return;
    timer_model_request r = timer_model_parse(value);
    if (!r.armed)
        return;
    phase_ns = r.phase_given ? r.phase_ns : now_ns() % TIMER_MODEL_TICK_NS;
    ipc_os.SendMessageTimeoutA = model_SendMessageTimeoutA;
}

void ipc_timer_model_once(void)
{
    int expected = 0;
    if (looked_at.compare_exchange_strong(expected, 1))
        ipc_timer_model_from_environment();
}

#endif
