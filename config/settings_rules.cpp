// The load and save rules of the settings file over reader and writer
// callbacks (see settings_rules.h).
#include "config/settings_rules.h"

#include <stdio.h>
#include <string.h>

namespace {

// Loads and saves the settings record through callbacks, so the rules do not depend on how the
// keys are stored. A load first uses Role to find out whether there are settings at all, then
// reads each key with a default and corrects values that are out of range or depend on others. A
// save takes the dialog's numbers into the record and then writes key by key. Autostart,
// ShowErrors and the two force texts pass through arguments instead of the record, and a save
// leaves keys such as BroadcastAddress and ServerAddress alone.
const char SETTINGS[] = "Settings";
const char DATA[] = "DataToHandle";

// Any nonzero number counts as on, so 5 in the file loads as 1.
uint32_t flag(const settings_io *io, const char *section, const char *key, uint32_t def)
{
    return io->read_int(io->context, section, key, def) != 0 ? 1 : 0;
}

// Emptied before the call and terminated after it, so out is a valid string even if the callback
// writes nothing or fills the whole buffer. The size must be at least 1.
void read_text(const settings_io *io, const char *key, const char *def, char *out, size_t size)
{
    out[0] = 0;
    io->read_text(io->context, SETTINGS, key, def, out, size);
    out[size - 1] = 0;
}

void write_number(const settings_io *io, const char *section, const char *key, uint32_t value)
{
    // A 32-bit value has at most ten digits, so 16 bytes hold it with its terminator.
    char text[16];
    snprintf(text, sizeof text, "%u", (unsigned)value);
    io->write_text(io->context, section, key, text);
}

void write_flag(const settings_io *io, const char *section, const char *key, uint32_t value)
{
    io->write_text(io->context, section, key, value ? "1" : "0");
}

// The SmoothingRate a load keeps of any number (settings_record.h).
uint32_t smoothing_rate_clamped(uint32_t rate)
{
    return rate < SMOOTHING_RATE_MIN ? (uint32_t)SMOOTHING_RATE_MIN
           : rate > SMOOTHING_RATE_MAX ? (uint32_t)SMOOTHING_RATE_MAX
                                       : rate;
}

// Smooth following's keys, at the end of [Settings]: read after the others.
void load_smoothing_keys(settings_record *rec, const settings_io *io)
{
    // Only exactly 1 turns this on; 2 gives 0 here, where a key read through flag would give 1.
    rec->Smoothing = io->read_int(io->context, SETTINGS, "Smoothing", 0) == 1 ? 1 : 0;
    rec->SmoothingRate = smoothing_rate_clamped(
        io->read_int(io->context, SETTINGS, "SmoothingRate", SMOOTHING_RATE_DEFAULT));
}

// ... and written last, in this order, as the record holds them: the load
// made them what they are, and the dialog does not edit them.
void save_smoothing_keys(const settings_record *rec, const settings_io *io)
{
    write_flag(io, SETTINGS, "Smoothing", rec->Smoothing);
    write_number(io, SETTINGS, "SmoothingRate", rec->SmoothingRate);
}

// WeatherRefresh of any number: 0 stays off, the rest within 5..600.
uint32_t weather_refresh_clamped(uint32_t seconds)
{
    if (seconds == 0)
        return 0;
    return seconds < WEATHER_REFRESH_MIN ? (uint32_t)WEATHER_REFRESH_MIN
           : seconds > WEATHER_REFRESH_MAX ? (uint32_t)WEATHER_REFRESH_MAX
                                           : seconds;
}

// The rig's status: after the rig key, read and written as the
// record holds it.
void load_rig_status_key(settings_record *rec, const settings_io *io)
{
    rec->RigStatus = io->read_int(io->context, SETTINGS, "RigStatus", 0) == 1 ? 1 : 0;
}

void save_rig_status_key(const settings_record *rec, const settings_io *io)
{
    write_flag(io, SETTINGS, "RigStatus", rec->RigStatus);
}

} // namespace

enum settings_load_outcome settings_load_rules(struct settings_record *rec,
                                               const struct settings_io *io, int *autostart)
{
    *autostart = 0;
    rec->Role = (int32_t)io->read_int(io->context, SETTINGS, "Role", 2);
    if (rec->Role == 2) {
        rec->Role = 1;
        return SETTINGS_MISSING;
    }

    rec->Position = flag(io, DATA, "Position", 1);
    rec->LandingLights = flag(io, DATA, "LandingLights", 1);
    rec->ControlSurfaces = flag(io, DATA, "ControlSurfaces", 0);
    rec->Frequencies = flag(io, DATA, "Frequencies", 0);
    rec->Autopilot = flag(io, DATA, "Autopilot", 0);
    rec->Engine1 = flag(io, DATA, "Engine1", 0);
    rec->Engine2 = flag(io, DATA, "Engine2", 0);
    rec->Engine3 = flag(io, DATA, "Engine3", 0);
    rec->Engine4 = flag(io, DATA, "Engine4", 0);
    rec->Clouds = flag(io, DATA, "Clouds", 1);
    rec->Speeds = flag(io, DATA, "Speeds", 0);
    rec->AllMeteo = flag(io, DATA, "AllMeteo", 0);
    rec->Time = flag(io, DATA, "Time", 0);

    rec->UsePause = flag(io, SETTINGS, "UsePause", 0);
    rec->UseSlew = flag(io, SETTINGS, "UseSlew", 0);
    rec->ForceUpdate = flag(io, SETTINGS, "ForceUpdate", 0);
    rec->SocketID = (uint16_t)io->read_int(io->context, SETTINGS, "SocketID", 5000);
    rec->MaxQueuedPackets = (uint16_t)io->read_int(io->context, SETTINGS, "MaxQueuedPackets", 0);
    rec->Interval = (uint16_t)io->read_int(io->context, SETTINGS, "Interval", 20);
    rec->NonBlockingMode = io->read_int(io->context, SETTINGS, "NonBlockingMode", 1);
    rec->Priority = (uint8_t)io->read_int(io->context, SETTINGS, "Priority", 2);
    rec->ForceRate = io->read_int(io->context, SETTINGS, "ForceRate", 2000);
    rec->ForceEvery = io->read_int(io->context, SETTINGS, "ForceEvery", 20);
    rec->ForceRain = io->read_int(io->context, SETTINGS, "ForceRain", 0);

    // The datagram service; never written by a save.
    rec->Protocol = io->read_int(io->context, SETTINGS, "Protocol", 0);
    read_text(io, "BroadcastAddress", "255.255.255.255", rec->BroadcastAddress,
              sizeof rec->BroadcastAddress);
    read_text(io, "ServerAddress", "", rec->ServerAddress, sizeof rec->ServerAddress);

    // The networks beyond one broadcast, and the log.
    read_text(io, "LocalAddress", "", rec->LocalAddress, sizeof rec->LocalAddress);
    rec->MulticastTTL = io->read_int(io->context, SETTINGS, "MulticastTTL", MULTICAST_TTL_DEFAULT);
    if (rec->MulticastTTL < 1 || rec->MulticastTTL > MULTICAST_TTL_MAX)
        rec->MulticastTTL = MULTICAST_TTL_DEFAULT;
    read_text(io, "ClientAddresses", "", rec->ClientAddresses, sizeof rec->ClientAddresses);
    rec->LogFile = flag(io, SETTINGS, "LogFile", 0);
    load_smoothing_keys(rec, io);
    rec->WeatherRefresh = weather_refresh_clamped(
        io->read_int(io->context, SETTINGS, "WeatherRefresh", 0));
    read_text(io, "RigKey", "", rec->RigKey, sizeof rec->RigKey);
    load_rig_status_key(rec, io);

    rec->force_update_thread_needed =
        (rec->Role == 0 && (rec->ForceUpdate != 0 || rec->ForceRain != 0)) ? 1 : 0;
    if (rec->Priority > 3)
        rec->Priority = 2;
    if (rec->Role == 1)
        rec->NonBlockingMode = 1;
    *autostart = io->read_int(io->context, SETTINGS, "Autostart", 0) == 1 ? 1 : 0;
    return SETTINGS_LOADED;
}

void settings_save_rules(struct settings_record *rec, const struct settings_io *io,
                         uint32_t socket_id, uint32_t interval, uint32_t max_queued_packets,
                         int autostart_checked, int show_errors_checked,
                         const char *force_every_text, const char *force_rate_text)
{
    if (rec->Role == 1)
        rec->NonBlockingMode = 1;
    rec->SocketID = (uint16_t)socket_id;
    rec->Interval = (uint16_t)interval;
    rec->MaxQueuedPackets = (uint16_t)max_queued_packets;

    write_number(io, SETTINGS, "SocketID", rec->SocketID);
    write_number(io, SETTINGS, "Interval", rec->Interval);
    write_number(io, SETTINGS, "MaxQueuedPackets", rec->MaxQueuedPackets);
    write_number(io, SETTINGS, "Priority", rec->Priority);
    write_flag(io, SETTINGS, "NonBlockingMode", rec->NonBlockingMode);
    write_flag(io, SETTINGS, "Autostart", autostart_checked);
    write_flag(io, SETTINGS, "Role", rec->Role != 0);
    write_flag(io, DATA, "Position", rec->Position);
    write_flag(io, DATA, "AllMeteo", rec->AllMeteo);
    write_flag(io, DATA, "LandingLights", rec->LandingLights);
    write_flag(io, DATA, "Speeds", rec->Speeds);
    write_flag(io, DATA, "ControlSurfaces", rec->ControlSurfaces);
    write_flag(io, DATA, "Frequencies", rec->Frequencies);
    write_flag(io, DATA, "Autopilot", rec->Autopilot);
    write_flag(io, DATA, "Engine1", rec->Engine1);
    write_flag(io, DATA, "Engine2", rec->Engine2);
    write_flag(io, DATA, "Engine3", rec->Engine3);
    write_flag(io, DATA, "Engine4", rec->Engine4);
    write_flag(io, DATA, "Clouds", rec->Clouds);
    write_flag(io, DATA, "Time", rec->Time);
    write_flag(io, SETTINGS, "ForceUpdate", rec->ForceUpdate);
    write_flag(io, SETTINGS, "UsePause", rec->UsePause);
    write_flag(io, SETTINGS, "UseSlew", rec->UseSlew);
    write_flag(io, SETTINGS, "ForceRain", rec->ForceRain);
    io->write_text(io->context, SETTINGS, "ForceEvery", force_every_text ? force_every_text : "");
    io->write_text(io->context, SETTINGS, "ForceRate", force_rate_text ? force_rate_text : "");
    write_flag(io, SETTINGS, "ShowErrors", show_errors_checked);
    io->write_text(io->context, SETTINGS, "LocalAddress", rec->LocalAddress);
    write_number(io, SETTINGS, "MulticastTTL", rec->MulticastTTL);
    io->write_text(io->context, SETTINGS, "ClientAddresses", rec->ClientAddresses);
    write_flag(io, SETTINGS, "LogFile", rec->LogFile);
    save_smoothing_keys(rec, io);
    write_number(io, SETTINGS, "WeatherRefresh", rec->WeatherRefresh);
    io->write_text(io->context, SETTINGS, "RigKey", rec->RigKey);
    save_rig_status_key(rec, io);
}
