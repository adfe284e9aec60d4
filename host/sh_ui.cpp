// Runs work of the control channel on the host's user-interface thread.
// The channel's threads send a job to a hidden message-only window with
// SendMessageTimeout: a modal box or dialog runs a nested loop on the UI
// thread, and nested loops still answer sent messages, so the channel keeps
// working while one is open. A job the UI thread has not taken within the
// timeout is cancelled and never runs, so no job outlives its caller's data.
#include "host/simhost.h"

HWND g_ctl;
DWORD g_ui_thread;

enum { JOB_PENDING, JOB_RUNNING, JOB_DONE, JOB_CANCELLED };
#define WM_UI_JOB (WM_APP + 1)

struct UiJob {
    void (*fn)(void *);
    void *arg;
    volatile LONG state;
    volatile LONG refs;
    HANDLE done;
};

static volatile LONG gone;

static void job_release(UiJob *j)
{
    if (InterlockedDecrement(&j->refs) == 0) {
        CloseHandle(j->done);
        delete j;
    }
}

LRESULT ui_ctl_message(HWND, UINT m, WPARAM, LPARAM lp, int *handled)
{
    if (m != WM_UI_JOB) {
        *handled = 0;
        return 0;
    }
    *handled = 1;
    UiJob *j = (UiJob *)lp;
    if (InterlockedCompareExchange(&j->state, JOB_RUNNING, JOB_PENDING) == JOB_PENDING) {
        j->fn(j->arg);
        InterlockedExchange(&j->state, JOB_DONE);
        SetEvent(j->done);
    }
    job_release(j);
    return 1;
}

void ui_init(void)
{
    g_ui_thread = GetCurrentThreadId();
}

void ui_shutdown(void)
{
    InterlockedExchange(&gone, 1);
}

int ui_run(void (*fn)(void *), void *arg, DWORD timeout_ms)
{
    if (GetCurrentThreadId() == g_ui_thread) {
        fn(arg);
        return 1;
    }
    if (gone || !g_ctl)
        return 0;
    UiJob *j = new UiJob;
    j->fn = fn;
    j->arg = arg;
    j->state = JOB_PENDING;
    j->refs = 2;
    j->done = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutA(g_ctl, WM_UI_JOB, 0, (LPARAM)j, SMTO_NORMAL, timeout_ms, &r)) {
        // Not answered in time. Wine drops such a message; if it does not, the
        // UI thread finds the job cancelled and only releases it.
    }
    int ran;
    if (InterlockedCompareExchange(&j->state, JOB_CANCELLED, JOB_PENDING) == JOB_PENDING) {
        ran = 0;
    } else {
        WaitForSingleObject(j->done, INFINITE);   // taken: it finishes, jobs are short
        ran = 1;
    }
    job_release(j);
    return ran;
}
