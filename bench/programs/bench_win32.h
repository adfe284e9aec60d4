// What the bench's Win32 programs share: the machine's clock in
// microseconds, and the host's main window - an "FS98MAIN" window of the
// calling thread with the stand-in IPC server (ipcserver.dll) behind it, as
// the host's user-interface thread has it.
#ifndef SKYWEAVE_BENCH_PROGRAMS_BENCH_WIN32_H
#define SKYWEAVE_BENCH_PROGRAMS_BENCH_WIN32_H

#include <windows.h>

double bench_now_us(void);

// Registers "FS98MAIN" with the procedure (DefWindowProcA when null), makes
// the window on the calling thread and loads the IPC server from the path,
// which attaches to it. Null when either fails. The caller pumps messages.
HWND bench_host_window(WNDPROC procedure, const char *ipcserver_path);

#endif
