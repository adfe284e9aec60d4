// simhost.log: the host's record of what happened, in its folder, so that a
// test can read it after the host has exited (start-up steps, modules, the
// shutdown request a module made while it was unloaded, the exit status).
#include "host/simhost.h"
#include <stdarg.h>
#include <stdio.h>

static HANDLE logfile = INVALID_HANDLE_VALUE;
static CRITICAL_SECTION loglock;

void slog_open(void)
{
    InitializeCriticalSection(&loglock);
    logfile = CreateFileA("simhost.log", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
}

void slog(const char *fmt, ...)
{
    char b[1024];
    std::string t = clock_text(clock_ticks());
    int n = snprintf(b, sizeof b, "%s ", t.c_str());
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b + n, sizeof b - n - 2, fmt, ap);
    va_end(ap);
    size_t len = strlen(b);
    b[len++] = '\r';
    b[len++] = '\n';
    EnterCriticalSection(&loglock);
    if (logfile != INVALID_HANDLE_VALUE) {
        DWORD w;
        WriteFile(logfile, b, (DWORD)len, &w, NULL);
    }
    LeaveCriticalSection(&loglock);
}

void slog_close(void)
{
    EnterCriticalSection(&loglock);
    if (logfile != INVALID_HANDLE_VALUE)
        CloseHandle(logfile);
    logfile = INVALID_HANDLE_VALUE;
    LeaveCriticalSection(&loglock);
}
