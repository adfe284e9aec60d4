/*
 * A deadlock guard for the Win32 tests: if the guarded scope has not ended
 * within its time, the test program says which scope hung and exits, instead
 * of stalling until ctest's timeout. The time is generous; it measures nothing.
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_WATCHDOG_H
#define SKYWEAVE_TESTS_SUPPORT_WATCHDOG_H

#include <windows.h>
#include <stdio.h>

struct watchdog {
    HANDLE done;
    HANDLE thread;
    const char *what;
    DWORD ms;
    watchdog(const char *what_, DWORD ms_ = 30000) : what(what_), ms(ms_)
    {
        done = CreateEventA(NULL, TRUE, FALSE, NULL);
        thread = CreateThread(NULL, 0, run, this, 0, NULL);
    }
    ~watchdog()
    {
        SetEvent(done);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(done);
    }
    static DWORD WINAPI run(LPVOID p)
    {
        watchdog *w = (watchdog *)p;
        if (WaitForSingleObject(w->done, w->ms) == WAIT_TIMEOUT) {
            fprintf(stderr, "watchdog: '%s' did not finish within %lu ms (deadlock?)\n", w->what,
                    (unsigned long)w->ms);
            fflush(stderr);
            ExitProcess(3);
        }
        return 0;
    }
};

/* Polls cond() until it holds or ms pass; true when it held. */
template <class F> bool eventually(F cond, DWORD ms = 20000)
{
    DWORD start = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(2);
    }
    return true;
}

#endif
