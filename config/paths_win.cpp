// The start-up paths from the host's current directory (see paths.h). A folder
// too long for them is not cut: start-up stops with a message saying so.
#include "config/paths.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "config/reports.h"
#include "module/base/process_state.h"

// Fills the three global paths from the current directory and leaves them either all complete or
// all empty. On failure the ready flag is cleared only after the user has closed the message box,
// and the caller gets false.
bool build_startup_paths(void)
{
    char directory[1024];
    DWORD n = GetCurrentDirectoryA(sizeof directory, directory);
    // The call returns 0 on failure, the length without terminator on success, and the size needed
    // when the buffer is too small. Staying below MODULE_PATH_SIZE leaves room for the terminator
    // copied by n + 1.
    bool fits = n > 0 && n < MODULE_PATH_SIZE;
    if (fits) {
        memcpy(settings_directory, directory, n + 1);
        int a = snprintf(library_path, sizeof library_path, "%s\\modules\\skyweavedata.ext",
                         settings_directory);
        int b = snprintf(settings_file_path, sizeof settings_file_path, "%s\\skyweavemod.ini",
                         settings_directory);
        // snprintf returns the length it wanted, so a result equal to the buffer size or above
        // means the path was cut.
        fits = a > 0 && a < (int)sizeof library_path && b > 0 && b < (int)sizeof settings_file_path;
    }
    if (fits)
        return true;
    settings_directory[0] = library_path[0] = settings_file_path[0] = 0;
    char text[1400];
    // The buffer holds the folder's text only in this range; otherwise the message leaves out the
    // folder and its length.
    if (n > 0 && n < sizeof directory)
        snprintf(text, sizeof text,
                 "Skyweave has not been started: the path of the Flight Simulator folder is too "
                 "long (%lu characters) for its files (at most %d characters each):\n%s",
                 (unsigned long)n, MODULE_PATH_SIZE - 1, directory);
    else
        snprintf(text, sizeof text,
                 "Skyweave has not been started: the path of the Flight Simulator folder is too "
                 "long for its files (at most %d characters each).",
                 MODULE_PATH_SIZE - 1);
    module_message_box(text, MB_OK | MB_ICONERROR);
    set_ready_flag(0);
    return false;
}
