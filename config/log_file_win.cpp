// The log file on disk (see log.h): lines gathered and appended on the
// user-interface thread, the one-second timer that turns what the sync
// thread counted and queued into lines, and the rotation at 1 MB.
#include "config/log.h"

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "config/log_rules.h"
#include "config/reports.h"
#include "module/base/process_state.h"
#include "module/base/sync_log.h"
#include "module/base/system_calls_win.h"
#include "shared/version.h"

/* The log file's own state. Owner UI, the only writer and reader: its
   start-up (log_begin), its timer and the closing. */
enum { LOG_PATH_SIZE = MODULE_PATH_SIZE + 8 };
struct log_file_state {
    bool on;                    /* LogFile 1 at the latest start-up, and not given up since */
    bool failure_reported;      /* the one report of a log that cannot be written, per process */
    bool failure_due;           /* that report is still to be shown at the end of start-up */
    unsigned long failure_code; /* ... with this error */
    bool rotation_failed;       /* a new file could not be begun; noted once per start-up */
    bool running;               /* between log_running and log_closing */
    bool hint_given;
    bool in_timer;              /* the timer's work is under way (a box it shows runs a loop) */
    uint32_t running_since;     /* tick of log_running */
    uint32_t counts_since;      /* tick of the latest counts line */
    uint32_t counts_before[LOG_COUNTERS];
    uintptr_t timer;            /* the one-second timer while running; 0 when none */
    char path[LOG_PATH_SIZE];   /* skyweavemod.log next to the settings file */
    char old_path[LOG_PATH_SIZE]; /* skyweavemod.log.1 */
};
static struct log_file_state log_file;

namespace {

// Gathers timestamped log lines in this buffer and appends them to the file in one write. log_line
// flushes straight away, while the timer first collects queued events, counts and the hint, then
// flushes once. log_begin must come first, since it sets the paths and decides whether logging is
// on; log_running then starts the timer and log_closing ends it. A file failure turns logging off
// through give_up, and log_report_failure tells the user later. The buffer has no lock, so all of
// this must stay on one thread.
char pending[16384]; // lines not yet on disk
// Bytes in use. The buffer is not null-terminated, so this length alone says where the text ends.
size_t pending_length;

log_clock clock_of(const SYSTEMTIME &t)
{
    return log_clock{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// The local time `age_ms` ago.
log_clock clock_ago(uint32_t age_ms)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME f;
    // With no age to subtract, or if the conversion fails, the present time is used, so a line
    // always gets a time.
    if (age_ms == 0 || !SystemTimeToFileTime(&now, &f))
        return clock_of(now);
    ULARGE_INTEGER u;
    u.LowPart = f.dwLowDateTime;
    u.HighPart = f.dwHighDateTime;
    // FILETIME counts units of 100 ns, 10000 to the millisecond: an age of 250 ms takes off
    // 2,500,000. The 64-bit union carries the borrow between the two halves.
    u.QuadPart -= (ULONGLONG)age_ms * 10000;
    f.dwLowDateTime = u.LowPart;
    f.dwHighDateTime = u.HighPart;
    SYSTEMTIME then;
    return FileTimeToSystemTime(&f, &then) ? clock_of(then) : clock_of(now);
}

void gather(const log_clock &c, const char *text)
{
    char line[LOG_LINE_SIZE];
    size_t n = log_line_time(&c, line, sizeof line);
    log_one_line(text, line + n, sizeof line - n);
    size_t length = strlen(line);
    // The 2 is for the line ending. A line that does not fit is left out whole, so the buffer
    // never holds part of one.
    if (pending_length + length + 2 >= sizeof pending)
        return; // a burst beyond 16 KB between two writes: the rest of it is left out
    memcpy(pending + pending_length, line, length);
    memcpy(pending + pending_length + length, "\r\n", 2);
    pending_length += length + 2;
}

void give_up(DWORD code)
{
    // From here on log_line, the timer and flush do nothing until log_begin turns the log on
    // again. The error code is kept only while the user has not yet been told.
    log_file.on = false;
    pending_length = 0;
    if (!log_file.failure_reported) {
        log_file.failure_due = true;
        log_file.failure_code = code;
    }
}

HANDLE open_for_append(void)
{
    // OPEN_ALWAYS creates a missing file, which is also how the new one begins after a rotation.
    // Sharing lets other programs read the log meanwhile.
    return sys.CreateFileA(log_file.path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
}

// Renames the full log to .log.1, replacing an older .log.1 only when the
// rename itself can happen: a log that another program holds open without
// sharing deletion (a log viewer) keeps both generations. Windows 9x exports
// MoveFileExA but does not carry it out; there the older .log.1 is deleted
// first and the file renamed with MoveFileA. 0, or the rename's error.
DWORD rotate(void)
{
    if (sys.MoveFileExA(log_file.path, log_file.old_path, MOVEFILE_REPLACE_EXISTING))
        return 0;
    DWORD why = GetLastError();
    if (why != ERROR_CALL_NOT_IMPLEMENTED)
        return why ? why : ERROR_GEN_FAILURE;
    DeleteFileA(log_file.old_path);
    if (sys.MoveFileA(log_file.path, log_file.old_path))
        return 0;
    why = GetLastError();
    return why ? why : ERROR_GEN_FAILURE;
}

// Appends what is gathered. Beyond 1 MB the file is renamed to .log.1 and a
// new one begun; if that cannot be done, the lines go on into this file.
void flush(void)
{
    if (!log_file.on || pending_length == 0)
        return;
    HANDLE f = open_for_append();
    if (f == INVALID_HANDLE_VALUE) {
        give_up(GetLastError());
        return;
    }
    DWORD high = 0;
    DWORD low = GetFileSize(f, &high);
    uint64_t size = low == INVALID_FILE_SIZE ? 0 : ((uint64_t)high << 32) | low;
    if (log_rotation_due(size, pending_length)) {
        CloseHandle(f);
        DWORD why = rotate();
        bool moved = why == 0;
        f = open_for_append();
        if (f == INVALID_HANDLE_VALUE) {
            give_up(GetLastError());
            return;
        }
        if (!moved && !log_file.rotation_failed) {
            log_file.rotation_failed = true;
            char note[LOG_PATH_SIZE + 120];
            snprintf(note, sizeof note,
                     "log: %s could not be renamed (error %lu); the log goes on in it",
                     log_file.path, (unsigned long)why);
            gather(clock_ago(0), note);
        }
    }
    SetFilePointer(f, 0, NULL, FILE_END);
    DWORD written = 0;
    BOOL ok = WriteFile(f, pending, (DWORD)pending_length, &written, NULL);
    DWORD why = GetLastError();
    CloseHandle(f);
    pending_length = 0;
    if (!ok || written == 0)
        give_up(why);
}

void add_line(uint32_t age_ms, const char *format, va_list args)
{
    char text[LOG_LINE_SIZE];
    vsnprintf(text, sizeof text, format, args);
    gather(clock_ago(age_ms), text);
}

void counts_line(void)
{
    uint32_t now[LOG_COUNTERS];
    for (int i = 0; i < LOG_COUNTERS; i++)
        now[i] = sync_log_read(&sync_log, (log_counter)i);
    log_address refused, error_to;
    int32_t unused, code = 0;
    bool any_refused = log_note_read(&sync_log.last_refused, &refused, &unused);
    bool any_error = log_note_read(&sync_log.last_send_error, &error_to, &code);
    char text[LOG_LINE_SIZE];
    log_counts_line(GetTickCount() - log_file.counts_since, now, log_file.counts_before,
                    any_refused ? &refused : nullptr, any_error ? &error_to : nullptr, code, text,
                    sizeof text);
    gather(clock_ago(0), text);
    if (settings.WeatherRefresh) {
        log_weather_line(settings.Role, GetTickCount() - log_file.counts_since, now,
                         log_file.counts_before, text, sizeof text);
        gather(clock_ago(0), text);
    }
    if (settings.Role == 0 && settings.RigKey[0]) {
        log_key_line(GetTickCount() - log_file.counts_since, now, log_file.counts_before, text,
                     sizeof text);
        gather(clock_ago(0), text);
        log_address from;
        int32_t verdict = 0;
        if (log_key_failure_due(now, log_file.counts_before) &&
            log_note_read(&sync_log.last_key_failure, &from, &verdict)) {
            log_key_failure_text(&from, verdict, text, sizeof text);
            gather(clock_ago(0), text);
        }
    }
    memcpy(log_file.counts_before, now, sizeof now);
    log_file.counts_since = GetTickCount();
}

void queued_events(void)
{
    log_event e;
    uint32_t now = GetTickCount();
    while (log_queue_pop(&sync_log.queue, &e)) {
        char text[LOG_LINE_SIZE];
        log_event_line(&e, text, sizeof text);
        uint32_t age = now - e.tick;
        // Unsigned subtraction survives the wrap of the tick counter. An event queued after now
        // was read, say 5 ms later, gives 4294967291, which is over the limit and so is stamped
        // with the present time.
        gather(clock_ago(age < 60000 ? age : 0), text);
    }
    // Reads and clears in one atomic step, so a drop counted at the same moment is not lost but
    // shows up next time.
    uint32_t dropped = sync_log.queue.dropped.exchange(0);
    if (dropped) {
        char text[96];
        snprintf(text, sizeof text, "log: %u events came faster than they could be written",
                 (unsigned)dropped);
        gather(clock_ago(0), text);
    }
}

void hint_if_due(void)
{
    uint32_t elapsed = GetTickCount() - log_file.running_since;
    if (!log_hint_due(settings.Role, elapsed, sync_log_read(&sync_log, LOG_TAKEN),
                      log_file.hint_given))
        return;
    // Set before the text is built; only log_begin clears it, so the hint appears at most once per
    // start-up.
    log_file.hint_given = true;
    log_address refused;
    int32_t unused;
    bool any = log_note_read(&sync_log.last_refused, &refused, &unused);
    char text[LOG_LINE_SIZE];
    log_hint_text(settings.SocketID, settings.ServerAddress,
                  sync_log_read(&sync_log, LOG_REFUSED), any ? &refused : nullptr, text,
                  sizeof text);
    gather(clock_ago(0), text);
}

void CALLBACK log_timer_proc(HWND, UINT, UINT_PTR, DWORD)
{
    if (!log_file.on || !log_file.running || log_file.in_timer)
        return;
    // Reporting a failure shows a message box, and its message loop can deliver timer messages
    // again. A nested call sees this flag and returns.
    log_file.in_timer = true;
    queued_events();
    if (GetTickCount() - log_file.counts_since >= LOG_COUNTS_PERIOD_MS)
        counts_line();
    hint_if_due();
    flush();
    log_report_failure(); // the file failed just now: said once, while the timer waits
    log_file.in_timer = false;
}

void stop_timer(void)
{
    if (log_file.timer)
        KillTimer(NULL, log_file.timer);
    log_file.timer = 0;
}

} // namespace

bool log_is_on(void)
{
    return log_file.on;
}

void log_line(const char *format, ...)
{
    if (!log_file.on)
        return;
    va_list args;
    va_start(args, format);
    add_line(0, format, args);
    va_end(args);
    flush();
}

void log_begin(void)
{
    stop_timer();
    log_file.running = false;
    log_file.hint_given = false;
    log_file.rotation_failed = false;
    pending_length = 0;
    bool on = ready_flag && settings.LogFile;
    // A client that reports its status counts whether or not it logs.
    bool counting = on || (ready_flag && settings.RigStatus && settings.Role == 0);
    sync_log_reset(&sync_log, counting ? 1 : 0);
    memset(log_file.counts_before, 0, sizeof log_file.counts_before);
    int a = snprintf(log_file.path, sizeof log_file.path, "%s\\skyweavemod.log", settings_directory);
    int b = snprintf(log_file.old_path, sizeof log_file.old_path, "%s\\skyweavemod.log.1",
                     settings_directory);
    log_file.on = on && a > 0 && a < (int)sizeof log_file.path && b > 0 &&
                  b < (int)sizeof log_file.old_path;
    if (!log_file.on)
        return;
    log_line("start-up: Skyweave " SKYWEAVE_VERSION_STRING);
    const char *role = settings.Role == 0 ? "client" : "server";
    log_line("start-up: the settings were read from %s: this PC is a %s (Role %d)",
             settings_file_path, role, (int)settings.Role);
    log_line("start-up: Protocol %u (%s), SocketID %u (UDP port %u), Interval %u ms, "
             "NonBlockingMode %u, Priority %u, BroadcastAddress \"%s\", ServerAddress \"%s\", "
             "LocalAddress \"%s\", MulticastTTL %u, ClientAddresses \"%s\"",
             (unsigned)settings.Protocol, settings.Protocol == 1 ? "IPX" : "UDP",
             (unsigned)settings.SocketID,
             (unsigned)socket_id_port(settings.SocketID),
             (unsigned)settings.Interval, (unsigned)settings.NonBlockingMode,
             (unsigned)settings.Priority, settings.BroadcastAddress, settings.ServerAddress,
             settings.LocalAddress, (unsigned)settings.MulticastTTL, settings.ClientAddresses);
}

void log_running(void)
{
    if (!log_file.on)
        return;
    stop_timer();
    log_file.running = true;
    log_file.running_since = log_file.counts_since = GetTickCount();
    // A timer without a window gets a new id from Windows, which must be kept for KillTimer. It
    // fires only while this thread dispatches messages.
    log_file.timer = SetTimer(NULL, 0, 1000, log_timer_proc);
}

void log_closing(const char *why)
{
    if (!log_file.on)
        return;
    stop_timer();
    // Events and counts are written only if log_running was reached; a start-up that ended earlier
    // gets just the closing line.
    if (log_file.running) {
        queued_events();
        counts_line();
    }
    log_file.running = false;
    char text[LOG_LINE_SIZE];
    snprintf(text, sizeof text, "closing: %s", why);
    gather(clock_ago(0), text);
    flush();
}

void log_report_failure(void)
{
    if (!log_file.failure_due || log_file.failure_reported)
        return;
    log_file.failure_due = false;
    // Both flags change before the box opens, so a call made while it is showing returns at once.
    // log_begin leaves this one set, which keeps the report to one per process.
    log_file.failure_reported = true;
    char text[LOG_PATH_SIZE + 200];
    snprintf(text, sizeof text,
             "Skyweave cannot write its log file %s (error %lu). Synchronisation goes on "
             "without the log.",
             log_file.path, log_file.failure_code);
    module_message_box(text, MB_OK | MB_ICONWARNING);
}
