// Whether this process runs virtualized, and the start-up's log line on it
// (see virtual_store.h). Only Vista and later know the token's class; on
// older systems the question fails, which means not virtualized.
#include "config/virtual_store_win.h"

#include <stdio.h>
#include <string.h>

#include "config/log.h"
#include "config/virtual_store.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"

bool process_virtualized(void)
{
    HANDLE token = NULL;
    if (!sys.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD enabled = 0, length = 0;
    BOOL asked = sys.GetTokenInformation(token, TokenVirtualizationEnabled, &enabled,
                                         sizeof enabled, &length);
    CloseHandle(token);
    return asked && enabled != 0;
}

bool virtualization_text(char *out, size_t size)
{
    if (size)
        out[0] = 0;
    if (!process_virtualized())
        return false;
    char local[MAX_PATH] = "", store[2 * MAX_PATH];
    DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", local, sizeof local);
    if (n == 0 || n >= sizeof local)
        local[0] = 0;
    if (virtual_store_folder(local, settings_file_path, store, sizeof store))
        snprintf(out, size,
                 "this process runs virtualized: what Skyweave writes beside the simulator "
                 "(skyweavemod.ini, skyweavemod.log) really lies in %s, and a copy there is read "
                 "instead of the one in the simulator's folder",
                 store);
    else
        snprintf(out, size,
                 "this process runs virtualized: what Skyweave writes beside the simulator "
                 "(skyweavemod.ini, skyweavemod.log) really lies in the user's VirtualStore "
                 "folder, and a copy there is read instead of the one in the simulator's folder");
    return true;
}

void log_virtualization(void)
{
    char text[3 * MAX_PATH];
    if (virtualization_text(text, sizeof text))
        log_line("start-up: %s", text);
}
