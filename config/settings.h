/*
 * The settings file: load settings and save settings over skyweavemod.ini,
 * and the keys read at the moment of use. The record they fill is
 * module/base/settings_record.h, the one instance of it `settings`
 * (module/base/process_state.h). Written only by load settings and by the
 * configuration dialog, and only while the sync and force-update threads do
 * not exist; every other piece of the module reads it without a lock.
 *
 * This header builds without windows.h: the load and save rules are
 * platform-free (settings_rules.h); the profile-file glue is Win32.
 */
#ifndef SKYWEAVE_CONFIG_SETTINGS_H
#define SKYWEAVE_CONFIG_SETTINGS_H

#include <stdint.h>

#include "module/base/process_state.h"
#include "module/base/settings_record.h"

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
