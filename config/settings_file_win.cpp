// The settings file on disk: load settings and save settings run the rules of
// settings_rules.cpp over the Win32 profile functions on the settings file
// path (the writes through the system-call table), and a missing or corrupted
// file gets its message. A save ends by flushing the profile cache.
#include <windows.h>
#include <stdio.h>

#include "config/reports.h"
#include "config/settings.h"
#include "config/settings_rules.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"

namespace {

// Connects the platform-free load and save rules to the Win32 profile functions through a table of
// three callbacks. They all work on settings_file_path, so that path must be built before a load,
// a save or a single read. A load fills the global settings record and turns the outcome into
// flags: a missing file ends in a message and a cleared ready flag, while a good load may set the
// started flag.
uint32_t profile_int(void *, const char *section, const char *key, uint32_t def)
{
    // A missing file or key simply yields def. The load rules depend on this to detect a missing
    // file through Role.
    return (uint32_t)GetPrivateProfileIntA(section, key, (INT)def, settings_file_path);
}

void profile_text(void *, const char *section, const char *key, const char *def, char *out,
                  size_t size)
{
    GetPrivateProfileStringA(section, key, def, out, (DWORD)size, settings_file_path);
}

void profile_write(void *, const char *section, const char *key, const char *value)
{
    sys.WritePrivateProfileStringA(section, key, value, settings_file_path);
}

// The context is NULL because the callbacks take the path from the global.
const settings_io profile_io = {NULL, profile_int, profile_text, profile_write};

} // namespace

uint32_t read_settings_file_int(const char *section, const char *key, uint32_t def)
{
    return profile_int(NULL, section, key, def);
}

void load_settings(void)
{
    int autostart = 0;
    // After SETTINGS_MISSING only Role has been set in the record; the other fields keep what they
    // held before.
    if (settings_load_rules(&settings, &profile_io, &autostart) == SETTINGS_MISSING) {
        char text[700];
        snprintf(text, sizeof text,
                 "ERROR: skyweeve's INI file not found or corrupted. Please make sure that %s is "
                 "present, and restart Flight Simulator --- or try to make a new configuration "
                 "through the config dialog.",
                 settings_file_path);
        module_message_box(text, MB_OK | MB_ICONERROR);
        set_ready_flag(0);
        return;
    }
    if (autostart)
        set_started_flag(1);
}

void save_settings(uint32_t socket_id, uint32_t interval, uint32_t max_queued_packets,
                   int autostart_checked, int show_errors_checked, const char *force_every_text,
                   const char *force_rate_text)
{
    settings_save_rules(&settings, &profile_io, socket_id, interval, max_queued_packets,
                        autostart_checked, show_errors_checked, force_every_text,
                        force_rate_text);
    // Windows 98 and Me keep the profile in memory and write it out some
    // time later: what Config... OK wrote goes to the file now, before the
    // start-up that follows reads it (elsewhere the call changes nothing).
    sys.WritePrivateProfileStringA(NULL, NULL, NULL, settings_file_path);
}
