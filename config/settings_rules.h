/*
 * The rules of the settings file without the file itself: what a load reads,
 * in which order, with which defaults and reductions, and the writes of a
 * save in their fixed order. The profile-file glue hands in the readers and
 * the writer, so the rules build and are tested without windows.h. Keys newer
 * than the first 27 are written after them, at the end of [Settings]: a file
 * saved before keeps its order and only gains them.
 */
#ifndef SKYWEAVE_CONFIG_SETTINGS_RULES_H
#define SKYWEAVE_CONFIG_SETTINGS_RULES_H

#include <stddef.h>
#include <stdint.h>

#include "config/settings.h"

struct settings_io {
    void *context;
    /* the key's value as an unsigned 32-bit number, or def when absent */
    uint32_t (*read_int)(void *context, const char *section, const char *key, uint32_t def);
    /* the key's text into out (size bytes, always terminated), or def when absent */
    void (*read_text)(void *context, const char *section, const char *key, const char *def,
                      char *out, size_t size);
    /* sets the key's value to the text */
    void (*write_text)(void *context, const char *section, const char *key, const char *value);
};

enum settings_load_outcome {
    SETTINGS_LOADED,  /* every key read; *autostart tells whether Autostart was 1 */
    SETTINGS_MISSING  /* no file, no Role, or Role 2: Role is now 1, nothing else read */
};

/* Reads the file into rec. Role first: absent or 2 makes it 1 and stops
   there (SETTINGS_MISSING). Otherwise the DataToHandle switches, each reduced
   to 0 or 1; the [Settings] keys, the flags reduced to 0 or 1 and the 16-bit
   and 8-bit numbers cut to their low bits; the newer keys (the datagram
   service, the networks, the log, smooth following, the weather refresh, the rig key, the rig's
   status); then what follows from
   them: force_update_thread_needed, a Priority above 3 back to 2,
   NonBlockingMode 1 for Role 1; Autostart last. On SETTINGS_LOADED,
   *autostart is 1 when the started flag must be set (Autostart exactly 1),
   else 0; the caller never clears the flag. */
enum settings_load_outcome settings_load_rules(struct settings_record *rec,
                                               const struct settings_io *io, int *autostart);

/* The save: forces NonBlockingMode for the server, stores the dialog's three
   numbers in rec (low 16 bits) and writes the 27 keys in their order, then the
   record's LocalAddress, MulticastTTL, ClientAddresses and LogFile, then
   Smoothing and SmoothingRate, then WeatherRefresh, then RigKey, then RigStatus (36 in all).
   Protocol, BroadcastAddress and ServerAddress are never written. */
enum { SETTINGS_SAVE_WRITES = 36 };
void settings_save_rules(struct settings_record *rec, const struct settings_io *io,
                         uint32_t socket_id, uint32_t interval, uint32_t max_queued_packets,
                         int autostart_checked, int show_errors_checked,
                         const char *force_every_text, const char *force_rate_text);

#endif
