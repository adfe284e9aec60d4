/*
 * The settings record: the one in-memory copy of skyweavemod.ini, named after
 * its INI keys, with fixed widths. Written only by load settings and by the
 * configuration dialog, and only while the sync and force-update threads do not
 * exist; every other piece of the module reads it without a lock.
 *
 * This header builds without windows.h: the load and save rules are
 * platform-free (settings_rules.h); the profile-file glue is Win32.
 */
#ifndef SKYWEAVE_CONFIG_SETTINGS_H
#define SKYWEAVE_CONFIG_SETTINGS_H

#include <stdint.h>

enum { BROADCAST_ADDRESS_SIZE = 64, SERVER_ADDRESS_SIZE = 64 };

struct settings_record {
    int32_t Role; /* 1 server, 0 client; 2 in the file means missing/corrupted */

    /* DataToHandle switches, 0 or 1 after a load */
    uint32_t Position;
    uint32_t LandingLights;
    uint32_t ControlSurfaces;
    uint32_t Frequencies;
    uint32_t Autopilot;
    uint32_t Engine1;
    uint32_t Engine2;
    uint32_t Engine3;
    uint32_t Engine4;
    uint32_t Clouds;
    uint32_t Speeds;
    uint32_t AllMeteo;
    uint32_t Time;

    /* Settings */
    uint32_t UsePause;
    uint32_t UseSlew;
    uint32_t ForceUpdate;
    uint16_t SocketID;
    uint16_t MaxQueuedPackets;
    uint16_t Interval;
    uint32_t NonBlockingMode; /* handed by address to the socket's non-blocking switch */
    uint8_t Priority;
    uint32_t ForceRate;
    uint32_t ForceEvery;
    uint32_t ForceRain;

    /* datagram service: 0 UDP broadcast, 1 IPX; never written by save settings */
    uint32_t Protocol;
    char BroadcastAddress[BROADCAST_ADDRESS_SIZE];
    /* a client's server, when set ("" = the sender that started it) */
    char ServerAddress[SERVER_ADDRESS_SIZE];

    /* derived at every complete load: client role with ForceUpdate or ForceRain */
    uint32_t force_update_thread_needed;
};

extern struct settings_record settings;

/* Reads the settings file into the record. May set the started flag; on the
   missing-file path it shows the message and clears the ready flag. */
void load_settings(void);

/* Writes the record and the values that live only in the dialog's controls. */
void save_settings(uint32_t socket_id, uint32_t interval, uint32_t max_queued_packets,
                   int autostart_checked, int show_errors_checked,
                   const char *force_every_text, const char *force_rate_text);

/* A key of the settings file read at the moment of use (ShowErrors, and the
   configuration dialog's boxes that show the file's values). */
uint32_t read_settings_file_int(const char *section, const char *key, uint32_t def);

#endif
