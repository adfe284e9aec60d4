// A Win32 test program on a desktop of its own. FindWindow searches the
// caller's desktop, so there the program neither finds another test
// program's "UIPCMAIN" window nor shows it its own. Made before main, while
// the main thread has no window yet: one static own_desktop, named after the
// program.
#pragma once

#include <windows.h>

#include <stdio.h>

struct own_desktop {
    explicit own_desktop(const char *program)
    {
        char name[64];
        snprintf(name, sizeof name, "%s-%lu", program, (unsigned long)GetCurrentProcessId());
        HDESK d = CreateDesktopA(name, NULL, NULL, 0, GENERIC_ALL, NULL);
        if (d)
            SetThreadDesktop(d);
    }
};
