// Fuzz target: the settings rules over any INI text. A load must leave the
// record within its rules whatever the text, and a save followed by a load
// must give back what was saved.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "config/settings_rules.h"
#include "tests/settings/ini_text.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ini_text ini;
    ini.parse((const char *)data, size);
    settings_io io = ini.io();
    settings_record rec = {};
    rec.Role = 1;
    int autostart = 0;
    if (settings_load_rules(&rec, &io, &autostart) == SETTINGS_MISSING) {
        check(rec.Role == 1 && rec.SocketID == 0 && autostart == 0);
        return 0;
    }
    const uint32_t flags[] = {rec.Position, rec.LandingLights, rec.ControlSurfaces, rec.Frequencies,
                              rec.Autopilot, rec.Engine1, rec.Engine2, rec.Engine3, rec.Engine4,
                              rec.Clouds, rec.Speeds, rec.AllMeteo, rec.Time, rec.UsePause,
                              rec.UseSlew, rec.ForceUpdate, rec.force_update_thread_needed};
    for (uint32_t f : flags)
        check(f <= 1);
    check(rec.Role != 2);
    check(rec.Priority <= 3);
    check(rec.Role != 1 || rec.NonBlockingMode == 1);
    check(memchr(rec.BroadcastAddress, 0, sizeof rec.BroadcastAddress) != nullptr);
    check(memchr(rec.ServerAddress, 0, sizeof rec.ServerAddress) != nullptr);
    check(rec.force_update_thread_needed == (rec.Role == 0 && (rec.ForceUpdate || rec.ForceRain)));
    check(rec.Smoothing <= 1);
    check(rec.SmoothingRate >= 20 && rec.SmoothingRate <= 500);

    settings_record saved = rec;
    ini_text out;
    settings_io out_io = out.io();
    settings_save_rules(&saved, &out_io, rec.SocketID, rec.Interval, rec.MaxQueuedPackets,
                        autostart, 0, "20", "2000");
    check(out.writes.size() == 29);
    settings_record again = {};
    int again_autostart = 0;
    check(settings_load_rules(&again, &out_io, &again_autostart) == SETTINGS_LOADED);
    check(again.SocketID == saved.SocketID && again.Interval == saved.Interval &&
          again.MaxQueuedPackets == saved.MaxQueuedPackets && again.Priority == saved.Priority);
    check(again.Position == saved.Position && again.Time == saved.Time &&
          again.UseSlew == saved.UseSlew && (again.ForceRain != 0) == (saved.ForceRain != 0));
    check(again.Role == (saved.Role != 0 ? 1 : 0));
    check(again_autostart == autostart);
    check(again.Smoothing == saved.Smoothing && again.SmoothingRate == saved.SmoothingRate);
    return 0;
}
