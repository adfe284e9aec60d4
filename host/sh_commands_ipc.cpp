// The control channel's commands that go through the IPC server module: its
// variable space and options (the module's ipcsrv_* exports, found among the
// loaded modules), its "UIPCMAIN" window's version answer, and the weather's
// cloud layers, written into its read area. Apart from the dispatcher as
// they need the module, and answer "err noipc" without it.
#include "host/simhost.h"
#include "host/sh_commands.h"
#include "host/ctl_text.h"
#include <string.h>

typedef int(__cdecl *IpcRead)(unsigned, unsigned, void *);
typedef int(__cdecl *IpcWrite)(unsigned, unsigned, const void *);
typedef int(__cdecl *IpcOption)(const char *, const char *);
typedef unsigned(__cdecl *IpcCount)(void);

struct OptionJob {
    IpcOption fn;
    std::string name, value;
    int result;
};

static void option_job(void *p)
{
    OptionJob *j = (OptionJob *)p;
    j->result = j->fn(j->name.c_str(), j->value.c_str());
}

void cmd_ipc(const std::vector<std::string> &w, std::string *a)
{
    IpcRead rd = (IpcRead)modules_find("ipcsrv_read");
    IpcWrite wr = (IpcWrite)modules_find("ipcsrv_write");
    IpcOption op = (IpcOption)modules_find("ipcsrv_option");
    IpcCount cnt = (IpcCount)modules_find("ipcsrv_count");
    if (!rd || !wr || !op || !cnt)
        return fin(a, "err noipc no loaded module exports ipcsrv_read/write/option/count");
    int64_t off, len;
    if (w.size() == 4 && w[1] == "read" && num(w, 2, &off) && num(w, 3, &len)) {
        if (off < 0 || off > 0xFFFFFFFFll || len < 0 || len > (1 << 20))
            return fin(a, "err range offset 32-bit, length at most 1 MiB");
        std::vector<unsigned char> b((size_t)len);
        if (!rd((unsigned)off, (unsigned)len, b.data()))
            return fin(a, "err range outside the variable space");
        return fin(a, "ok %s", ctl_hex(b.data(), b.size()).c_str());
    }
    if (w.size() == 4 && w[1] == "write" && num(w, 2, &off)) {
        std::vector<unsigned char> b;
        if (!ctl_unhex(w[3], &b))
            return fin(a, "err syntax bad hex");
        if (off < 0 || off > 0xFFFFFFFFll || !wr((unsigned)off, (unsigned)b.size(), b.data()))
            return fin(a, "err range outside the variable space");
        return fin(a, "ok wrote=%u", (unsigned)b.size());
    }
    if (w.size() == 4 && w[1] == "option") {
        OptionJob j = {op, w[2], w[3], 0};
        if (!ui_run(option_job, &j, 5000))
            return fin(a, "err busy the UI thread did not answer");
        return j.result ? fin(a, "ok") : fin(a, "err option %s not accepted", w[2].c_str());
    }
    if (w.size() == 2 && w[1] == "count")
        return fin(a, "ok count=%u", cnt());
    fin(a, "err syntax ipc read OFF LEN | ipc write OFF HEX | ipc option NAME VALUE | ipc count");
}

struct FindJob {
    HWND found;
};

static void find_uipc(void *p)
{
    ((FindJob *)p)->found = FindWindowA("UIPCMAIN", NULL);
}

void cmd_uipc(std::string *a)
{
    FindJob j = {NULL};
    if (!ui_run(find_uipc, &j, 5000))
        return fin(a, "err busy the UI thread did not answer");
    if (!j.found)
        return fin(a, "ok none");
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutA(j.found, 0x480, 0, 0, SMTO_NORMAL, 5000, &r))
        return fin(a, "err timeout UIPCMAIN did not answer");
    fin(a, "ok version=%lu low=%lu", (unsigned long)r, (unsigned long)(r & 0xFFFF));
}

void cmd_weather(const std::vector<std::string> &w, std::string *a)
{
    if (w.size() == 2 && w[1] == "raise") {
        g_globals[GLOB_WEATHER_CHANGE] = 1;
        return fin(a, "ok");
    }
    int64_t count;
    if (w.size() >= 3 && w[1] == "clouds" && num(w, 2, &count) && w.size() % 2 == 1) {
        IpcRead rd = (IpcRead)modules_find("ipcsrv_read");
        IpcWrite wr = (IpcWrite)modules_find("ipcsrv_write");
        if (!rd || !wr)
            return fin(a, "err noipc no IPC server module loaded");
        size_t layers = (w.size() - 3) / 2;
        if (count < -32768 || count > 32767 || layers > 25)
            return fin(a, "err range count is 16-bit, at most 25 layers");
        unsigned char area[600];
        rd(0x540000, sizeof area, area);
        int16_t c = (int16_t)count;
        memcpy(area + 2, &c, 2);
        for (size_t i = 0; i < layers; i++) {
            int64_t level, rain;
            if (!num(w, 3 + 2 * i, &level) || !num(w, 4 + 2 * i, &rain))
                return fin(a, "err syntax weather clouds COUNT [LEVEL RAIN]...");
            uint16_t lv = (uint16_t)level, rn = (uint16_t)rain;
            memcpy(area + 4 + 24 * i, &lv, 2);
            memcpy(area + 22 + 24 * i, &rn, 2);
        }
        wr(0x540000, sizeof area, area);
        g_globals[GLOB_WEATHER_CHANGE] = 1;
        return fin(a, "ok layers=%u", (unsigned)layers);
    }
    fin(a, "err syntax weather clouds COUNT [LEVEL RAIN]... | weather raise");
}
