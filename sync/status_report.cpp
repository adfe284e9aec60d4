// The rig's status report, built and read (see status_report.h).
#include "sync/status_report.h"

#include <string.h>

namespace {

const uint8_t MARKER[4] = {'S', 'W', 'R', 'S'};

enum {
    AT_LAYOUT = 4,
    AT_VERSION = 5,
    AT_STATE = 8,
    AT_ZERO = 9,
    AT_INSTANCE = 12,
    AT_NUMBER = 16,
    AT_COUNTS = 20,
    AT_AGE = 40,
    AT_RATE = 44,
    AT_ERROR_MM = 48,
    AT_NETWORK_ERROR = 52,
    AT_NAME = 56,
    AT_CLOCK_REFUSED = 10,
    AT_KEY_REFUSED = 112
};
static_assert(AT_COUNTS + 4 * STATUS_COUNTS == AT_AGE, "five counts");
static_assert(AT_NAME + STATUS_NAME_SIZE == STATUS_REPORT_BODY, "the name ends the body");
static_assert(STATUS_REPORT_TRAILER + STATUS_REPORT_TRAILER_SIZE == STATUS_REPORT_SIZE,
              "the trailer ends the report");
static_assert(STATUS_REPORT_MAC == STATUS_REPORT_TRAILER &&
                  STATUS_REPORT_MAC + STATUS_REPORT_MAC_SIZE == STATUS_REPORT_RUN &&
                  STATUS_REPORT_RUN + 4 == STATUS_REPORT_UTC &&
                  STATUS_REPORT_UTC + 4 == AT_KEY_REFUSED &&
                  AT_KEY_REFUSED + 2 * STATUS_KEY_CLOCK == STATUS_REPORT_SIZE,
              "the keyed trailer fills the trailer");

void put32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void put16_capped(uint8_t *p, uint32_t v)
{
    if (v > STATUS_KEY_COUNT_MAX)
        v = STATUS_KEY_COUNT_MAX;
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

uint32_t get16(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

bool printable(char c)
{
    return c >= 0x20 && c < 0x7F;
}

} // namespace

void status_report_build(const struct status_report *r, uint8_t out[STATUS_REPORT_SIZE])
{
    memset(out, 0, STATUS_REPORT_SIZE);
    memcpy(out, MARKER, sizeof MARKER);
    bool keyed = r->layout == STATUS_REPORT_LAYOUT_KEYED;
    out[AT_LAYOUT] = keyed ? STATUS_REPORT_LAYOUT_KEYED : STATUS_REPORT_LAYOUT_1;
    memcpy(out + AT_VERSION, r->version, 3);
    out[AT_STATE] = r->state;
    put32(out + AT_INSTANCE, r->instance);
    put32(out + AT_NUMBER, r->number);
    for (int i = 0; i < STATUS_COUNTS; i++)
        put32(out + AT_COUNTS + 4 * i, r->counts[i]);
    put32(out + AT_AGE, r->last_applied_age_ms);
    put32(out + AT_RATE, r->smoothing_rate_centi);
    put32(out + AT_ERROR_MM, r->smoothing_error_mm);
    put32(out + AT_NETWORK_ERROR, (uint32_t)r->last_error);
    for (int i = 0; i < STATUS_NAME_SIZE - 1 && r->name[i]; i++)
        out[AT_NAME + i] = (uint8_t)(printable(r->name[i]) ? r->name[i] : '?');
    if (!keyed)
        return;
    put32(out + STATUS_REPORT_RUN, r->run);
    put32(out + STATUS_REPORT_UTC, r->utc);
    for (int i = 0; i < STATUS_KEY_CLOCK; i++)
        put16_capped(out + AT_KEY_REFUSED + 2 * i, r->key_refused[i]);
    put16_capped(out + AT_CLOCK_REFUSED, r->key_refused[STATUS_KEY_CLOCK]);
}

bool status_report_parse(const uint8_t *data, size_t length, struct status_report *out)
{
    if (length != STATUS_REPORT_SIZE || memcmp(data, MARKER, sizeof MARKER) != 0 ||
        (data[AT_LAYOUT] != STATUS_REPORT_LAYOUT_1 && data[AT_LAYOUT] != STATUS_REPORT_LAYOUT_KEYED))
        return false;
    bool keyed = data[AT_LAYOUT] == STATUS_REPORT_LAYOUT_KEYED;
    for (int i = AT_ZERO; i < (keyed ? AT_CLOCK_REFUSED : AT_INSTANCE); i++)
        if (data[i])
            return false;
    // The name: printable characters, then zeros to its end (at least one).
    int n = 0;
    while (n < STATUS_NAME_SIZE && data[AT_NAME + n])
        if (!printable((char)data[AT_NAME + n++]))
            return false;
    if (n == STATUS_NAME_SIZE)
        return false;
    for (int i = n; i < STATUS_NAME_SIZE; i++)
        if (data[AT_NAME + i])
            return false;
    struct status_report r;
    memset(&r, 0, sizeof r);
    memcpy(r.version, data + AT_VERSION, 3);
    r.state = data[AT_STATE];
    r.instance = get32(data + AT_INSTANCE);
    r.number = get32(data + AT_NUMBER);
    for (int i = 0; i < STATUS_COUNTS; i++)
        r.counts[i] = get32(data + AT_COUNTS + 4 * i);
    r.last_applied_age_ms = get32(data + AT_AGE);
    r.smoothing_rate_centi = get32(data + AT_RATE);
    r.smoothing_error_mm = get32(data + AT_ERROR_MM);
    r.last_error = (int32_t)get32(data + AT_NETWORK_ERROR);
    memcpy(r.name, data + AT_NAME, (size_t)n);
    r.layout = data[AT_LAYOUT];
    if (keyed) {
        r.run = get32(data + STATUS_REPORT_RUN);
        r.utc = get32(data + STATUS_REPORT_UTC);
        for (int i = 0; i < STATUS_KEY_CLOCK; i++)
            r.key_refused[i] = get16(data + AT_KEY_REFUSED + 2 * i);
        r.key_refused[STATUS_KEY_CLOCK] = get16(data + AT_CLOCK_REFUSED);
    }
    *out = r;
    return true;
}
