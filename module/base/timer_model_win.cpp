// The model of the Windows system timer under the module's timed waits (see
// timer_model_win.h), in test builds only.
#include "module/base/timer_model_win.h"

#if SKYWEAVE_TEST_HOOKS

#include <stdio.h>

#include <atomic>

#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "shared/timer_model_win.h"

namespace {

bool armed;
uint64_t phase_ns;
// The 1 ms periods the module holds through the model's timeBeginPeriod.
std::atomic<int32_t> fine_periods(0);
std::atomic<wait_on_address_fn> real_wait_on_address(nullptr);
std::atomic<fine_wait_on_address_fn> real_fine_wait_on_address(nullptr);

bool coarse(void)
{
    return fine_periods.load() <= 0;
}

DWORD modelled_ms(DWORD ms)
{
    return coarse() ? timer_model_wait_ms(timer_model_now_ns(), ms, phase_ns) : ms;
}

// The data library's model reads whether the period is held from the
// process's environment (datalib/ipc_timer_model_win.h).
void publish_period(void)
{
    timer_model_publish_period(fine_periods.load() > 0);
}

MMRESULT WINAPI model_timeBeginPeriod(UINT period)
{
    MMRESULT r = system_call_real_timeBeginPeriod(period);
    if (r == TIMERR_NOERROR && period <= 1) {
        fine_periods.fetch_add(1);
        publish_period();
    }
    return r;
}

MMRESULT WINAPI model_timeEndPeriod(UINT period)
{
    MMRESULT r = system_call_real_timeEndPeriod(period);
    if (r == TIMERR_NOERROR && period <= 1 && fine_periods.load() > 0) {
        fine_periods.fetch_sub(1);
        publish_period();
    }
    return r;
}

void WINAPI model_Sleep(DWORD ms)
{
    system_call_real_Sleep(modelled_ms(ms));
}

DWORD WINAPI model_WaitForSingleObject(HANDLE object, DWORD ms)
{
    return system_call_real_WaitForSingleObject(object, modelled_ms(ms));
}

DWORD WINAPI model_WaitForMultipleObjects(DWORD count, const HANDLE *objects, BOOL all, DWORD ms)
{
    return system_call_real_WaitForMultipleObjects(count, objects, all, modelled_ms(ms));
}

DWORD WINAPI model_MsgWaitForMultipleObjects(DWORD count, const HANDLE *objects, BOOL all, DWORD ms,
                                             DWORD wake)
{
    return system_call_real_MsgWaitForMultipleObjects(count, objects, all, modelled_ms(ms), wake);
}

int WINAPI model_select(int count, fd_set *reads, fd_set *writes, fd_set *errors, const struct timeval *wait)
{
    if (!wait || (wait->tv_sec == 0 && wait->tv_usec == 0) || !coarse())
        return system_call_real_select(count, reads, writes, errors, wait);
    uint64_t us = (uint64_t)wait->tv_sec * 1000000u + (uint64_t)wait->tv_usec;
    us = timer_model_wait_us(timer_model_now_ns(), us, phase_ns);
    struct timeval rounded;
    rounded.tv_sec = (long)(us / 1000000u);
    rounded.tv_usec = (long)(us % 1000000u);
    return system_call_real_select(count, reads, writes, errors, &rounded);
}

BOOL WINAPI model_wait_on_address(volatile void *address, void *compare, SIZE_T size, DWORD ms)
{
    return real_wait_on_address.load()(address, compare, size, modelled_ms(ms));
}

LONG NTAPI model_fine_wait_on_address(const void *address, const void *compare, SIZE_T size,
                                      const LARGE_INTEGER *timeout)
{
    fine_wait_on_address_fn real = real_fine_wait_on_address.load();
    if (!timeout || timeout->QuadPart >= 0)
        return real(address, compare, size, timeout); // endless, at once, or absolute
    uint64_t tick = coarse() ? (uint64_t)TIMER_MODEL_TICK_NS : (uint64_t)TIMER_MODEL_FINE_TICK_NS;
    LARGE_INTEGER modelled;
    modelled.QuadPart = -(LONGLONG)timer_model_wait_100ns(timer_model_now_ns(), (uint64_t)-timeout->QuadPart,
                                                          phase_ns, tick);
    return real(address, compare, size, &modelled);
}

} // namespace

void timer_model_restore(void)
{
    if (!armed)
        return;
    sys.timeBeginPeriod = model_timeBeginPeriod;
    sys.timeEndPeriod = model_timeEndPeriod;
    sys.Sleep = model_Sleep;
    sys.WaitForSingleObject = model_WaitForSingleObject;
    sys.WaitForMultipleObjects = model_WaitForMultipleObjects;
    sys.MsgWaitForMultipleObjects = model_MsgWaitForMultipleObjects;
    sys.select = model_select;
}

void timer_model_from_environment(void)
{
    timer_model_request r = timer_model_request_from_environment();
    if (!r.armed)
        return;
    armed = true;
    // The phase, of the process's own or given, is left in the environment
    // for the data library's model.
    phase_ns = r.phase_ns;
    char phase[40];
    snprintf(phase, sizeof phase, "phase=%lu", (unsigned long)(phase_ns / 1000u));
    SetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL", phase);
    timer_model_restore();
}

wait_on_address_fn timer_model_wait_on_address(wait_on_address_fn real)
{
    if (!armed || !real)
        return real;
    real_wait_on_address.store(real);
    return model_wait_on_address;
}

fine_wait_on_address_fn timer_model_fine_wait_on_address(fine_wait_on_address_fn real)
{
    if (!armed || !real)
        return real;
    real_fine_wait_on_address.store(real);
    return model_fine_wait_on_address;
}

#endif
