// The module's entry point: attach finds the host's main window and starts the
// two one-second timers; detach frees the data library and, when a shutdown
// datagram asked for it, shuts the PC down.
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "module/base/timer_model_win.h"
#include "module/menu.h"
#include "module/rig_status.h"
#include "module/startup.h"

static void attach(HINSTANCE instance)
{
#if SKYWEAVE_TEST_HOOKS
    timer_model_from_environment();
    system_calls_from_environment();
#endif
    module_instance = instance;
    menu_timer = 0;
    menu_allowed_flag = 1;
    main_window = FindWindowExA(NULL, NULL, "FS98MAIN", NULL);
    if (!main_window)
        main_window = FindWindowExA(NULL, NULL, "MSCFSMAIN", NULL);
    menu_timer = SetTimer(NULL, 0, 1000, menu_timer_proc);
    startup_timer = SetTimer(NULL, 0, 1000, startup_timer_proc);
}

// NT refuses a shutdown unless the process has enabled this privilege; the
// Windows 9x family has no tokens, and the calls then simply fail.
static void enable_shutdown_privilege(void)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(NULL, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, NULL, NULL);
    CloseHandle(token);
}

static void detach(void)
{
    // No window of the module may outlive its code.
    rig_status_end();
    FreeLibrary(library_handle);
    close_started_flag_event();
    if (shutdown_requested_flag) {
        enable_shutdown_privilege();
        // Through the ordinary import, looked up now: a host may have
        // redirected it after loading the module.
        ExitWindowsEx(EWX_SHUTDOWN, 0);
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    module_instance = instance;
    if (reason == DLL_PROCESS_ATTACH)
        attach(instance);
    else if (reason == DLL_PROCESS_DETACH)
        detach();
    return TRUE;
}
