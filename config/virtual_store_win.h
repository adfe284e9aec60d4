/*
 * The start-up's check for Windows' file virtualization (virtual_store.h).
 */
#ifndef SKYWEAVE_CONFIG_VIRTUAL_STORE_WIN_H
#define SKYWEAVE_CONFIG_VIRTUAL_STORE_WIN_H

#include <stddef.h>

/* Whether the process's token has virtualization on; a system that cannot
   say (before Vista) has none. */
bool process_virtualized(void);

/* The log's text when the process runs virtualized, naming the folder where
   the settings file and the log really are; false (and out empty) when not. */
bool virtualization_text(char *out, size_t size);

/* At start-up, once the log is open: the line, when virtualized. */
void log_virtualization(void);

#endif
