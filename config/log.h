/*
 * The log file, skyweavemod.log next to the settings file, kept when the
 * settings say LogFile=1: what the start-up did, what was opened, every text
 * shown to the user, what the sync thread counted (every 10 s while it runs),
 * the events it queued, a client's hint when it hears nothing, and the close.
 * Everything here runs on the user-interface thread: the sync thread only
 * counts and queues (module/base/sync_log.h) and never waits for the file.
 * Beyond 1 MB the file becomes skyweavemod.log.1 and a new one is begun (an
 * older .log.1 is replaced only by a rename that can happen). A
 * log that cannot be written is reported once per process and then left
 * alone until the next start-up; synchronisation goes on either way.
 */
#ifndef SKYWEAVE_CONFIG_LOG_H
#define SKYWEAVE_CONFIG_LOG_H

/* At every start-up, right after load settings: the log is on for this run
   when the settings were read and say LogFile=1. Resets what the sync thread
   counts and, when on, writes the start-up's first lines. */
void log_begin(void);

/* Whether lines are written now. */
bool log_is_on(void);

/* One line, with the time at its head (printf-style); nothing while off. */
void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* The sync thread runs: from now on the queued events, a counts line every
   10 s and, on a client, the hint. */
void log_running(void);

/* Synchronisation stops: what is still queued, the counts, and why. */
void log_closing(const char *why);

/* At the end of a start-up: the report of a log that could not be written,
   if one is due (once per process). */
void log_report_failure(void);

#endif
