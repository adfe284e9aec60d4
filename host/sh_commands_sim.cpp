// The control channel's commands on the simulator's own state: the globals
// block read and written, the position block decoded and set, and the key
// and position logs. A family of its own: these read and write the host's
// memory and nothing else, without the UI thread or a module.
#include "host/simhost.h"
#include "host/sh_commands.h"
#include "host/ctl_text.h"
#include "host/posblock.h"
#include <stdlib.h>
#include <string.h>

void cmd_globals(const std::vector<std::string> &w, std::string *a)
{
    int64_t off, len;
    if (w.size() == 4 && w[1] == "read" && num(w, 2, &off) && num(w, 3, &len)) {
        if (off < 0 || len < 0 || off + len > GLOB_SIZE)
            return fin(a, "err range globals are %d bytes", GLOB_SIZE);
        unsigned char b[GLOB_SIZE];
        memcpy(b, g_globals + off, (size_t)len);
        return fin(a, "ok %s", ctl_hex(b, (size_t)len).c_str());
    }
    std::vector<unsigned char> bytes;
    if (w.size() == 4 && w[1] == "write" && num(w, 2, &off)) {
        if (!ctl_unhex(w[3], &bytes))
            return fin(a, "err syntax bad hex");
        if (off < 0 || off + (int64_t)bytes.size() > GLOB_SIZE)
            return fin(a, "err range globals are %d bytes", GLOB_SIZE);
        memcpy(g_globals + off, bytes.data(), bytes.size());
        return fin(a, "ok wrote=%u", (unsigned)bytes.size());
    }
    fin(a, "err syntax globals read OFF LEN | globals write OFF HEX");
}

void cmd_log(const std::vector<std::string> &w, std::string *a, int pos)
{
    if (w.size() == 2 && w[1] == "clear") {
        pos ? poslog_clear() : keylog_clear();
        return fin(a, "ok");
    }
    int64_t from = 0, max = 100000;
    if (w.size() >= 2 && !num(w, 1, &from))
        return fin(a, "err syntax %s [FROM [MAX]] | %s clear", w[0].c_str(), w[0].c_str());
    if (w.size() >= 3 && !num(w, 2, &max))
        return fin(a, "err syntax %s [FROM [MAX]]", w[0].c_str());
    if (from < 0)
        from = 0;
    uint32_t next = pos ? poslog_lines((uint32_t)from, (uint32_t)max, a)
                        : keylog_lines((uint32_t)from, (uint32_t)max, a);
    if (pos) {
        uint32_t writes, changes;
        poslog_counts(&writes, &changes);
        fin(a, "ok next=%u writes=%u changes=%u", next, writes, changes);
    } else {
        fin(a, "ok next=%u", next);
    }
}

void cmd_pos(const std::vector<std::string> &w, std::string *a)
{
    if (w.size() == 1) {
        unsigned char b[POS_SIZE];
        memcpy(b, g_globals + POS_OFFSET, POS_SIZE);
        PosBlock p;
        pos_unpack(b, &p);
        PosDeg d;
        pos_to_deg(&p, &d);
        return fin(a, "ok lat=%.7f lon=%.7f alt=%.3f pitch=%.3f bank=%.3f heading=%.3f hex=%s", d.lat,
                   d.lon, d.alt, d.pitch, d.bank, d.heading, ctl_hex(b, POS_SIZE).c_str());
    }
    if (w.size() == 8 && w[1] == "set") {
        PosDeg d;
        double *f[6] = {&d.lat, &d.lon, &d.alt, &d.pitch, &d.bank, &d.heading};
        for (int i = 0; i < 6; i++) {
            char *end;
            *f[i] = strtod(w[2 + i].c_str(), &end);
            if (*end)
                return fin(a, "err syntax not a number: %s", w[2 + i].c_str());
        }
        PosBlock p;
        pos_from_deg(&d, &p);
        unsigned char b[POS_SIZE];
        pos_pack(&p, b);
        pos_write_now(b);
        return fin(a, "ok");
    }
    fin(a, "err syntax pos | pos set LAT LON ALT PITCH BANK HEADING");
}
