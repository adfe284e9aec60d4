// Fuzz target: the settings rules over any INI text. A load must leave the
// record within its rules whatever the text, and a save followed by a load
// must give back what was saved. Each input is taken twice: as INI text, and
// line by line as the values of the [Settings] keys (the newer ones first),
// so that every key's rule meets arbitrary values without the fuzzer having
// to find the key names.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "config/settings_rules.h"
#include "tests/settings/ini_text.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

static void one_text(const char *text, size_t size)
{
    ini_text ini;
    ini.parse(text, size);
    settings_io io = ini.io();
    settings_record rec = {};
    rec.Role = 1;
    int autostart = 0;
    if (settings_load_rules(&rec, &io, &autostart) == SETTINGS_MISSING) {
        check(rec.Role == 1 && rec.SocketID == 0 && autostart == 0);
        return;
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
    check(memchr(rec.LocalAddress, 0, sizeof rec.LocalAddress) != nullptr);
    check(memchr(rec.ClientAddresses, 0, sizeof rec.ClientAddresses) != nullptr);
    check(rec.MulticastTTL >= 1 && rec.MulticastTTL <= MULTICAST_TTL_MAX);
    check(rec.LogFile <= 1);
    check(rec.force_update_thread_needed == (rec.Role == 0 && (rec.ForceUpdate || rec.ForceRain)));
    check(rec.Smoothing <= 1);
    check(rec.SmoothingRate >= 20 && rec.SmoothingRate <= 500);
    check(rec.WeatherRefresh == 0 ||
          (rec.WeatherRefresh >= WEATHER_REFRESH_MIN && rec.WeatherRefresh <= WEATHER_REFRESH_MAX));
    check(rec.RigStatus <= 1);

    settings_record saved = rec;
    ini_text out;
    settings_io out_io = out.io();
    settings_save_rules(&saved, &out_io, rec.SocketID, rec.Interval, rec.MaxQueuedPackets,
                        autostart, 0, "20", "2000");
    check(out.writes.size() == SETTINGS_SAVE_WRITES);
    settings_record again = {};
    int again_autostart = 0;
    check(settings_load_rules(&again, &out_io, &again_autostart) == SETTINGS_LOADED);
    check(again.SocketID == saved.SocketID && again.Interval == saved.Interval &&
          again.MaxQueuedPackets == saved.MaxQueuedPackets && again.Priority == saved.Priority);
    check(again.Position == saved.Position && again.Time == saved.Time &&
          again.UseSlew == saved.UseSlew && (again.ForceRain != 0) == (saved.ForceRain != 0));
    check(again.Role == (saved.Role != 0 ? 1 : 0));
    check(again_autostart == autostart);
    // The newer keys go round as saved.
    check(again.MulticastTTL == saved.MulticastTTL && again.LogFile == saved.LogFile);
    check(strcmp(again.LocalAddress, saved.LocalAddress) == 0);
    check(strcmp(again.ClientAddresses, saved.ClientAddresses) == 0);
    check(again.Smoothing == saved.Smoothing && again.SmoothingRate == saved.SmoothingRate);
    check(again.WeatherRefresh == saved.WeatherRefresh);
    check(strcmp(again.RigKey, saved.RigKey) == 0);
    check(again.RigStatus == saved.RigStatus);
}

// The input's lines as the values of these keys, in this order.
static const char *const value_keys[] = {
    "Role", "LocalAddress", "MulticastTTL", "ClientAddresses", "LogFile", "BroadcastAddress",
    "ServerAddress", "Protocol", "SocketID", "Priority", "NonBlockingMode", "Autostart",
    "Smoothing", "SmoothingRate", "WeatherRefresh", "RigKey", "RigStatus"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = (const char *)data;
    one_text(text, size);
    std::string values = "[Settings]\n";
    size_t at = 0;
    for (const char *key : value_keys) {
        if (at > size)
            break;
        const char *end = (const char *)memchr(text + at, '\n', size - at);
        size_t n = end ? (size_t)(end - (text + at)) : size - at;
        values += std::string(key) + "=" + std::string(text + at, n) + "\n";
        at += n + 1;
    }
    one_text(values.data(), values.size());
    return 0;
}
