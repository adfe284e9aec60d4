// The log's line texts, the hint rule and the rotation rule (see log_rules.h).
#include "config/log_rules.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "module/base/settings_record.h"

// Builds the log's texts in buffers the caller owns, and decides from plain arguments when the
// hint is due and when the file is full. The longer texts grow piece by piece: the buffer is first
// made an empty string, then each append finds the present end and prints after it, so a full
// buffer cuts the text. Addresses are formatted in a small buffer of their own and then placed in
// the line. Nothing is kept between calls, so earlier counters, the hint's given state and the
// file's size come from the caller.
void log_append(char *out, size_t size, const char *format, ...)
                {
    // The text must be terminated already, which is why the builders set out[0] to 0 before their
    // first append.
    size_t used = strlen(out);
    // With size 10 and 9 characters in place, 9 + 1 >= 10 and nothing is added.
    if (used + 1 >= size)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(out + used, size - used, format, args);
    va_end(args);
}

namespace {

// Takes the bytes in memory order, high byte first, so the CPU's own byte order does not matter:
// 0x13 0x88 gives 0x1388, which is 5000.
uint16_t port_number(uint16_t network_order)
{
    const uint8_t *b = (const uint8_t *)&network_order;
    return (uint16_t)((b[0] << 8) | b[1]);
}

const char *const counter_names[LOG_COUNTS_LINE_COUNTERS] = {
    "sent", "send errors", "received", "from the server", "applied",
    "refused from other senders", "too short", "too long"};

} // namespace

size_t log_line_time(const struct log_clock *c, char *out, size_t size)
{
    int n = snprintf(out, size, "%04u-%02u-%02u %02u:%02u:%02u.%03u  ", c->year, c->month, c->day,
                     c->hour, c->minute, c->second, c->millisecond);
    if (n < 0)
        return 0;
    // snprintf returns the length the whole text needs, so a cut text counts as what is really
    // there: 25 needed in 20 bytes gives 19.
    return (size_t)n < size ? (size_t)n : size - 1;
}

void log_one_line(const char *text, char *out, size_t size)
{
    size_t i = 0;
    // One byte is held back for the terminator. Characters are replaced one for one, so CR LF
    // becomes two spaces.
    for (; text[i] && i + 1 < size; i++)
        out[i] = (text[i] == '\r' || text[i] == '\n' || text[i] == '\t') ? ' ' : text[i];
    out[i] = 0;
}

void log_address_text(const struct log_address *a, bool with_port, char *out, size_t size)
{
    out[0] = 0;
    // The length selects the form. Any length but the two handled here, 0 included, gives "nobody"
    // and returns before a port could be added.
    if (a->length == 4) {
        log_append(out, size, "%u.%u.%u.%u", a->bytes[0], a->bytes[1], a->bytes[2], a->bytes[3]);
    } else if (a->length == LOG_ADDRESS_MAX) {
        log_append(out, size, "IPX %02x%02x%02x%02x:", a->bytes[0], a->bytes[1], a->bytes[2],
                   a->bytes[3]);
        for (int i = 4; i < LOG_ADDRESS_MAX; i++)
            log_append(out, size, "%02x", a->bytes[i]);
    } else {
        log_append(out, size, "nobody");
        return;
    }
    if (with_port)
        log_append(out, size, " port %u", port_number(a->port));
}

void log_counts_line(uint32_t period_ms, const uint32_t now[LOG_COUNTERS],
                     const uint32_t before[LOG_COUNTERS],
                     const struct log_address *last_refused,
                     const struct log_address *last_error_to, int32_t last_error, char *out,
                     size_t size)
{
    out[0] = 0;
    log_append(out, size, "counts, last %u s / since the transport opened:",
               (unsigned)((period_ms + 500) / 1000));
    for (int i = 0; i < LOG_COUNTS_LINE_COUNTERS; i++) {
        log_append(out, size, "%s %s %u/%u", i ? "," : "", counter_names[i],
                   (unsigned)(now[i] - before[i]), (unsigned)now[i]);
        char who[48];
        if (i == LOG_REFUSED && last_refused) {
            log_address_text(last_refused, false, who, sizeof who);
            log_append(out, size, " (the last from %s)", who);
        }
        if (i == LOG_SEND_ERRORS && last_error_to) {
            log_address_text(last_error_to, true, who, sizeof who);
            log_append(out, size, " (the last: error %d sending to %s)", (int)last_error, who);
        }
    }
}

void log_weather_line(int32_t role, uint32_t period_ms, const uint32_t now[LOG_COUNTERS],
                      const uint32_t before[LOG_COUNTERS], char *out, size_t size)
{
    out[0] = 0;
    log_append(out, size, "weather, last %u s / since the transport opened:",
               (unsigned)((period_ms + 500) / 1000));
    auto count = [&](const char *name, log_counter c, const char *comma) {
        log_append(out, size, "%s %s %u/%u", comma, name, (unsigned)(now[c] - before[c]),
                   (unsigned)now[c]);
    };
    if (role != 0) {
        count("refreshes sent", LOG_WEATHER_REFRESHES, "");
    } else {
        count("written", LOG_WEATHER_APPLIED, "");
        count("skipped as equal to the last written", LOG_WEATHER_SKIPPED, ",");
    }
}

void log_key_line(uint32_t period_ms, const uint32_t now[LOG_COUNTERS],
                  const uint32_t before[LOG_COUNTERS], char *out, size_t size)
{
    static const char *const names[] = {"without the key", "failing the key", "replayed",
                                        "of an older run", "too far from this PC's clock"};
    out[0] = 0;
    log_append(out, size, "rig key, refused, last %u s / since the transport opened:",
               (unsigned)((period_ms + 500) / 1000));
    for (int i = 0; i <= LOG_KEY_CLOCK - LOG_KEY_UNKEYED; i++) {
        int c = LOG_KEY_UNKEYED + i;
        log_append(out, size, "%s %s %u/%u", i ? "," : "", names[i],
                   (unsigned)(now[c] - before[c]), (unsigned)now[c]);
    }
}

bool log_key_failure_due(const uint32_t now[LOG_COUNTERS], const uint32_t before[LOG_COUNTERS])
{
    return now[LOG_KEY_UNKEYED] != before[LOG_KEY_UNKEYED] ||
           now[LOG_KEY_FORGED] != before[LOG_KEY_FORGED];
}

void log_key_failure_text(const struct log_address *from, int32_t verdict, char *out, size_t size)
{
    char who[48];
    log_address_text(from, false, who, sizeof who);
    out[0] = 0;
    // verdict 1 (not sealed) or 2 (another key), as sync/rig_key_rules.h numbers them
    log_append(out, size, "datagrams from %s %s: is `RigKey` the same on every PC?", who,
               verdict == 1 ? "carry no rig key" : "fail the rig key");
}

void log_event_line(const struct log_event *e, char *out, size_t size)
{
    char who[48];
    // This form, with the port, serves the first-datagram line; the server-learned case fills the
    // buffer again without it.
    log_address_text(&e->from, true, who, sizeof who);
    out[0] = 0;
    switch (e->kind) {
    case LOG_EVENT_FIRST_DATAGRAM:
        log_append(out, size, "client: the first datagram since the transport opened: type %u, ",
                   e->packet_type);
        if (e->length > 800)
            log_append(out, size, "longer than 800 bytes");
        else
            log_append(out, size, "%d bytes", (int)e->length);
        log_append(out, size, ", from %s", who);
        break;
    case LOG_EVENT_SERVER_LEARNED:
        log_address_text(&e->from, false, who, sizeof who);
        log_append(out, size,
                   "client: the server is %s: datagrams from any other sender are refused from "
                   "now on",
                   who);
        break;
    default:
        log_append(out, size, "(an event of an unknown kind %u)", e->kind);
        break;
    }
}

// Goes by the state at the moment of the call: 9999 ms is too early, 10000 ms is enough. It stays
// true until the caller passes given as true or taken above 0.
bool log_hint_due(int32_t role, uint32_t elapsed_ms, uint32_t taken, bool given)
{
    return role == 0 && !given && taken == 0 && elapsed_ms >= LOG_HINT_AFTER_MS;
}

void log_hint_text(uint16_t socket_id, const char *server_address, uint32_t refused,
                   const struct log_address *last_refused, char *out, size_t size)
{
    unsigned port = socket_id_port(socket_id);
    out[0] = 0;
    log_append(out, size,
               "client: no datagram from the server in the 10 s since start-up. The likely "
               "causes: the firewall of this PC does not let UDP port %u in; the server's "
               "SocketID is not %u like this PC's; the server has not been started (Modules > "
               "Skyweave > Start on the server); the server's broadcast does not cross the "
               "network to this PC (give the server ClientAddresses, or a multicast "
               "BroadcastAddress on every PC).",
               port, (unsigned)socket_id);
    if (server_address && server_address[0])
        log_append(out, size, " This client takes datagrams only from ServerAddress %s.",
                   server_address);
    if (refused > 0) {
        // Preset so that a refused count without a recorded sender still prints a name.
        char who[48] = "nobody";
        if (last_refused)
            log_address_text(last_refused, false, who, sizeof who);
        log_append(out, size,
                   " %u datagrams came from other senders (the last from %s): if that is the "
                   "server, ServerAddress should name it.",
                   (unsigned)refused, who);
    }
}

// An empty file is never due, so one oversized addition cannot rotate a file with nothing in it.
// Reaching the limit exactly is allowed: 1048500 + 76 stays, 1048500 + 77 rotates.
bool log_rotation_due(uint64_t size, size_t adding)
{
    return size > 0 && size + adding > LOG_ROTATE_BYTES;
}
