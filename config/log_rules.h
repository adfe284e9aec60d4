/*
 * The log file's rules without the file: the time at the head of each line,
 * the texts of its lines (the counts every 10 s, the events the sync thread
 * queued, the hint for a client that hears nothing), when the hint is due,
 * and when the file is begun anew. The glue (log_file_win.cpp) hands in the
 * clock, the counters and the file's size. Builds without windows.h.
 */
#ifndef SKYWEAVE_CONFIG_LOG_RULES_H
#define SKYWEAVE_CONFIG_LOG_RULES_H

#include <stddef.h>
#include <stdint.h>

#include "module/base/sync_log.h"

enum {
    LOG_COUNTS_PERIOD_MS = 10000, /* a counts line this often while running */
    LOG_HINT_AFTER_MS = 10000,    /* a client that heard nothing this long gets the hint */
    LOG_LINE_SIZE = 1200          /* the longest line, its time and terminator included */
};

/* Beyond this the file is renamed to skyweavemod.log.1 and a new one begun. */
#define LOG_ROTATE_BYTES 1048576u

struct log_clock {
    uint16_t year, month, day, hour, minute, second, millisecond;
};

/* Appends printf-style to the text in out (size bytes, always terminated,
   never overrun): how every line of the log is put together. */
void log_append(char *out, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/* "2025-01-31 09:05:07.042  " (25 characters); the number written. */
size_t log_line_time(const struct log_clock *clock, char *out, size_t size);

/* The text on one line: every line break and tab becomes a space. */
void log_one_line(const char *text, char *out, size_t size);

/* "192.168.1.10" or "IPX 00000000:00a0c9123456"; with the port when it has
   one and with_port is set ("192.168.1.10 port 34835"). "nobody" for none. */
void log_address_text(const struct log_address *a, bool with_port, char *out, size_t size);

/* The counts line: each counter but the weather's, over the last period
   (period_ms long, shown in whole seconds) and since the transport opened, the last sender refused
   and the last failed send (either may be null when there was none). */
void log_counts_line(uint32_t period_ms, const uint32_t now[LOG_COUNTERS],
                     const uint32_t before[LOG_COUNTERS],
                     const struct log_address *last_refused,
                     const struct log_address *last_error_to, int32_t last_error, char *out,
                     size_t size);

/* With WeatherRefresh, the weather line beside the counts line: on a server
   (role nonzero) the refreshes sent, on a client the weather groups written
   and those skipped as equal to its last write (a client cannot tell a
   refresh from a change). */
void log_weather_line(int32_t role, uint32_t period_ms, const uint32_t now[LOG_COUNTERS],
                      const uint32_t before[LOG_COUNTERS], char *out, size_t size);

/* With the rig key, on a client, the key line beside the counts line: what
   was refused, by reason. */
void log_key_line(uint32_t period_ms, const uint32_t now[LOG_COUNTERS],
                  const uint32_t before[LOG_COUNTERS], char *out, size_t size);

/* Whether the last period refused datagrams not sealed with this client's
   key (none at all, or another key); then the line that names their last
   sender in plain words. */
bool log_key_failure_due(const uint32_t now[LOG_COUNTERS], const uint32_t before[LOG_COUNTERS]);
void log_key_failure_text(const struct log_address *from, int32_t verdict, char *out, size_t size);

/* The line of an event the sync thread queued. */
void log_event_line(const struct log_event *e, char *out, size_t size);

/* Whether the hint is due now: a client, `elapsed_ms` since its sync thread
   started, that has taken nothing from its server yet and was not given the
   hint already. */
bool log_hint_due(int32_t role, uint32_t elapsed_ms, uint32_t taken, bool given);

/* The hint: the likely causes, with the port and SocketID of the settings,
   ServerAddress when it is set, and what came from other senders. */
void log_hint_text(uint16_t socket_id, const char *server_address, uint32_t refused,
                   const struct log_address *last_refused, char *out, size_t size);

/* Whether a file of `size` bytes must be begun anew before `adding` more. */
bool log_rotation_due(uint64_t size, size_t adding);

#endif
