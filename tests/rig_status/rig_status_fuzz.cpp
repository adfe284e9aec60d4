// The report's parse and the table's rules on any bytes: whatever parses
// builds back to the same bytes (the trailer aside in layout 1, the MAC in
// the keyed layout), and the table stays within its bounds whatever order,
// addresses and ticks the reports come in. Under a key (a stand-in for the
// HMAC), what fails the check never becomes or changes a client, the
// refused senders stay within their most, and only a report sealed with the
// key is ever taken.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "sync/status_check.h"
#include "sync/status_report.h"
#include "sync/status_rows.h"
#include "sync/status_table.h"
#include "tests/rig_status/stand_in_mac.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

static rig_table table;

static uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The input as a run of keyed reports, each from 12 bytes: some sealed with
// the key, some with another, some keyless, some altered after the seal.
static void as_keyed_stream(const uint8_t *data, size_t size)
{
    static rig_table t;
    rig_table_clear(&t);
    static stand_in_key key = {7, false}, other = {9, false};
    status_key server = {stand_in_mac, &key, 1800000000u};
    uint32_t now = 0;
    for (size_t at = 0; at + 12 <= size; at += 12) {
        const uint8_t *p = data + at;
        uint8_t address[4] = {10, 1, 0, (uint8_t)(p[0] & 15)};
        now += (uint32_t)p[1] << 6;
        server.utc += p[2] & 3;
        status_report r;
        memset(&r, 0, sizeof r);
        r.instance = p[3] & 1;
        r.number = (uint32_t)p[4] | (uint32_t)(p[5] & 3) << 8;
        r.layout = (p[6] & 7) ? STATUS_REPORT_LAYOUT_KEYED : STATUS_REPORT_LAYOUT_1;
        r.run = p[6] >> 6;
        r.utc = server.utc - 700 + (get32(p + 8) % 1400);
        r.key_refused[p[7] % STATUS_KEY_REASONS] = get32(p + 8);
        r.state = STATUS_STARTED;
        uint8_t d[STATUS_REPORT_SIZE];
        status_report_build(&r, d);
        bool right_key = (p[7] & 0x30) != 0x30;
        if (r.layout == STATUS_REPORT_LAYOUT_KEYED)
            status_report_seal(d, stand_in_mac, right_key ? &key : &other);
        if (p[7] & 0x80)
            d[p[9] % STATUS_REPORT_SIZE] ^= (uint8_t)(p[10] | 1);
        static rig_table before;
        before = t;
        status_report parsed;
        bool is_report = status_report_parse(d, sizeof d, &parsed);
        key_verdict v = is_report ? status_report_judge(&t, d, &parsed, address, &server)
                                  : KEY_UNKEYED;
        status_report_take(&t, d, sizeof d, address, now, &server);
        check(t.count <= RIG_CLIENTS_MAX && t.refused_count <= RIG_REFUSED_MAX);
        if (!is_report || v != KEY_ACCEPTED) {
            check(t.count <= before.count);
            // no client added, changed or dropped to make room
            check(memcmp(t.clients, before.clients, sizeof t.clients) == 0);
        } else {
            uint8_t message[STATUS_REPORT_SIZE], mac[STATUS_REPORT_MAC_SIZE];
            memcpy(message, d, sizeof d);
            memset(message + STATUS_REPORT_MAC, 0, STATUS_REPORT_MAC_SIZE);
            stand_in_mac(&key, message, sizeof message, mac);
            check(memcmp(d + STATUS_REPORT_MAC, mac, sizeof mac) == 0);
            check(parsed.layout == STATUS_REPORT_LAYOUT_KEYED);
            int64_t apart = (int64_t)parsed.utc - (int64_t)server.utc;
            check(apart <= 600 && apart >= -600);
            check(t.refused_count == before.refused_count);
        }
        for (uint32_t i = 0; i < t.count; i++)
            check(t.clients[i].report.layout == STATUS_REPORT_LAYOUT_KEYED);
        if (p[11] & 0x80)
            rig_table_drop_silent(&t, now);
        for (uint32_t i = 0; i < RIG_ROWS_MAX; i++) {
            char row[RIG_ROW_SIZE];
            rig_table_row_text(&t, i, now, row, sizeof row);
            check(strlen(row) < sizeof row);
            check((row[0] != 0) == (i < t.count + t.refused_count));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    status_report r;
    if (status_report_parse(data, size, &r)) {
        uint8_t again[STATUS_REPORT_SIZE];
        status_report_build(&r, again);
        if (r.layout == STATUS_REPORT_LAYOUT_KEYED) {
            check(memcmp(again, data, STATUS_REPORT_MAC) == 0);
            check(memcmp(again + STATUS_REPORT_RUN, data + STATUS_REPORT_RUN,
                         STATUS_REPORT_SIZE - STATUS_REPORT_RUN) == 0);
        } else {
            check(memcmp(again, data, STATUS_REPORT_BODY) == 0);
        }
        check(memchr(r.name, 0, sizeof r.name) != nullptr);
    }
    as_keyed_stream(data, size);
    // The whole input as one datagram on a keyed server's report port: it
    // reads no byte past it, and it is a client only when it is a report.
    {
        uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
        memcpy(copy, data, size);
        static rig_table one;
        rig_table_clear(&one);
        static stand_in_key key = {7, false};
        status_key server = {stand_in_mac, &key, size >= 112 ? get32(data + 108) : 0};
        const uint8_t address[4] = {10, 9, 9, 9};
        status_report_take(&one, copy, size, address, 0, &server);
        check(one.count + one.refused_count + one.not_reports == 1);
        check(one.count == 0 || size == STATUS_REPORT_SIZE);
        free(copy);
    }
    // The input as a run of reports: each 8 bytes give an address, a tick
    // step and a report number; the rest of the report is the sample.
    rig_table_clear(&table);
    uint32_t now = 0;
    rig_watch w;
    memset(&w, 0, sizeof w);
    for (size_t at = 0; at + 8 <= size; at += 8) {
        const uint8_t *p = data + at;
        uint8_t address[4] = {10, 0, (uint8_t)(p[0] & 1), (uint8_t)(p[1] & 63)};
        now += (uint32_t)p[2] << 8 | p[3];
        status_report x;
        memset(&x, 0, sizeof x);
        x.instance = p[4] & 3;
        x.number = (uint32_t)p[5] << 8 | p[6];
        x.state = p[7];
        x.counts[STATUS_RECEIVED] = (uint32_t)at;
        rig_table_take(&table, address, &x, now);
        if (p[7] & 0x80)
            rig_table_drop_silent(&table, now);
        check(table.count <= RIG_CLIENTS_MAX);
        rig_watch_update(&w, &table, now, [](void *, const rig_client *, rig_change) {}, nullptr);
        check(w.count == table.count);
    }
    for (uint32_t i = 0; i < table.count; i++) {
        uint32_t counts[3];
        rig_client_window(&table.clients[i], counts);
        check(table.clients[i].sample_count <= RIG_SAMPLES);
        char row[RIG_ROW_SIZE];
        rig_row_text(&table.clients[i], now, row, sizeof row);
        check(strlen(row) < sizeof row);
    }
    return 0;
}
