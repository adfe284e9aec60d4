// Each host runs on a desktop of its own. Several hosts share one Wine prefix
// in the tests and the demo, and top-level window look-ups (FindWindow for
// "FS98MAIN" and "UIPCMAIN") search the calling thread's desktop: on one
// shared desktop a module would find another host's windows, which on real
// PCs it never could. --shared-desktop turns this off.
#include "host/simhost.h"
#include <stdio.h>

static HDESK desk;

int desktop_create(void)
{
    char name[64];
    snprintf(name, sizeof name, "simhost-%lu", (unsigned long)GetCurrentProcessId());
    desk = CreateDesktopA(name, NULL, NULL, 0, GENERIC_ALL, NULL);
    if (!desk) {
        slog("desktop: CreateDesktop failed, error %lu", (unsigned long)GetLastError());
        return 0;
    }
    if (!SetThreadDesktop(desk)) {
        slog("desktop: SetThreadDesktop failed, error %lu", (unsigned long)GetLastError());
        CloseDesktop(desk);
        desk = NULL;
        return 0;
    }
    slog("desktop %s", name);
    return 1;
}

void desktop_join(void)
{
    if (desk)
        SetThreadDesktop(desk);
}
