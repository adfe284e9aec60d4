// The report's parse and the table's rules on any bytes: whatever parses
// builds back to the same bytes (the trailer aside), and the table stays
// within its bounds whatever order, addresses and ticks the reports come in.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "sync/status_report.h"
#include "sync/status_rows.h"
#include "sync/status_table.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

static rig_table table;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    status_report r;
    if (status_report_parse(data, size, &r)) {
        uint8_t again[STATUS_REPORT_SIZE];
        status_report_build(&r, again);
        check(memcmp(again, data, STATUS_REPORT_BODY) == 0);
        check(memchr(r.name, 0, sizeof r.name) != nullptr);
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
