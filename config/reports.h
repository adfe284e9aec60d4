/*
 * What the module tells its user: the one way it shows a message (a modal
 * "Skyweave 2002" box owned by the host's main window), and the two reports
 * whose wording depends on the settings file's ShowErrors key.
 */
#ifndef SKYWEAVE_CONFIG_REPORTS_H
#define SKYWEAVE_CONFIG_REPORTS_H

#include <windows.h>

/* A modal "Skyweave 2002" box owned by the main window, counted as one of the
   module's modal loops (process_state.h); returns its answer. Its text goes
   into the log too (config/log.h). */
int module_message_box(const char *text, UINT type);

/* "Error: Skyweave has not been started properly." and, with ShowErrors 1, the hint. */
void not_started_report(void);

/* The network error report of a transport set-up step: the box (only while
   ShowErrors is 0), and the ready flag cleared. The transport closes itself
   after it. */
void network_error_report(const char *routine, const char *function, int code);

#endif
