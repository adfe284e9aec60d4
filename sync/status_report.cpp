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
    AT_NAME = 56
};
static_assert(AT_COUNTS + 4 * STATUS_COUNTS == AT_AGE, "five counts");
static_assert(AT_NAME + STATUS_NAME_SIZE == STATUS_REPORT_BODY, "the name ends the body");
static_assert(STATUS_REPORT_TRAILER + STATUS_REPORT_TRAILER_SIZE == STATUS_REPORT_SIZE,
              "the trailer ends the report");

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

bool printable(char c)
{
    return c >= 0x20 && c < 0x7F;
}

} // namespace

void status_report_build(const struct status_report *r, uint8_t out[STATUS_REPORT_SIZE])
{
    memset(out, 0, STATUS_REPORT_SIZE);
    memcpy(out, MARKER, sizeof MARKER);
    out[AT_LAYOUT] = STATUS_REPORT_LAYOUT_1;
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
}

bool status_report_parse(const uint8_t *data, size_t length, struct status_report *out)
{
    if (length != STATUS_REPORT_SIZE || memcmp(data, MARKER, sizeof MARKER) != 0 ||
        data[AT_LAYOUT] != STATUS_REPORT_LAYOUT_1)
        return false;
    for (int i = AT_ZERO; i < AT_INSTANCE; i++)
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
    *out = r;
    return true;
}
