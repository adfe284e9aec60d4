// The control channel's commands that need no window work: state, globals,
// the IPC server's variable space, logs, position, flight, weather, and the
// window messages a person's actions produce (menu command, close, repaint).
// Each answer is zero or more data lines starting "| " and one final line
// starting "ok" or "err".
#include "host/simhost.h"
#include "host/ctl_text.h"
#include "host/posblock.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Splits one control channel line into words, runs the command named by the first word and appends
// the answer to the caller's string. command_run tests the commands in order, and several tests
// include the word count and number format, so a badly formed command can fall through to
// command_ui and then to the unknown command error. Handlers work directly on g_globals, call
// functions looked up in the loaded modules, or reach the UI thread through ui_run and window
// messages. Posted messages answer at once; sent ones wait up to a time limit.
typedef int(__cdecl *IpcRead)(unsigned, unsigned, void *);
typedef int(__cdecl *IpcWrite)(unsigned, unsigned, const void *);
typedef int(__cdecl *IpcOption)(const char *, const char *);
typedef unsigned(__cdecl *IpcCount)(void);

std::string host_cmdlog(uint32_t from, uint32_t *next);
long host_ncpaints(void);

static const char *phase_names[] = {"loading", "modules", "menu", "view", "closing"};

// Appends one formatted line. Returning void lets handlers write "return fin(...)" to answer and
// leave in one step. Text from the command line must be passed as an argument, not as the format,
// or a percent sign in it would be interpreted.
static void fin(std::string *a, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    ctl_vline(a, fmt, ap);
    va_end(ap);
}

// A missing word fails just like a malformed number, so callers can test an optional argument
// without checking the word count first.
static int num(const std::vector<std::string> &w, size_t i, int64_t *v)
{
    return i < w.size() && ctl_number(w[i], v);
}

static void cmd_state(std::string *a)
{
    SimState s;
    sim_state(&s);
    uint32_t writes, changes;
    poslog_counts(&writes, &changes);
    // Read once, so the range check and the array index below use the same value even if another
    // thread changes the phase meanwhile. A value outside 0..4 is shown as "loading".
    LONG ph = g_phase;
    fin(a, "ok paused=%d slewed=%d hour=%d minute=%d day=%d keyevents=%u slot24=%u slot24_last=%u "
           "poswrites=%u poschanges=%u flight=%d shutdowns=%ld phase=%s menu=%d view=%d weather=%u "
           "ncpaints=%ld",
        s.paused, s.slewed, s.hour, s.minute, s.day, keylog_count(), slot24_calls(), slot24_last(),
        writes, changes, flight_on(), g_shutdowns, phase_names[ph < 0 || ph > 4 ? 0 : ph],
        GetMenu(g_main) != NULL, g_view != NULL, g_globals[GLOB_WEATHER_CHANGE], host_ncpaints());
}

static void cmd_globals(const std::vector<std::string> &w, std::string *a)
{
    int64_t off, len;
    if (w.size() == 4 && w[1] == "read" && num(w, 2, &off) && num(w, 3, &len)) {
        // A range may end exactly at the block's end: with 2048 bytes, offset 2040 and length 8
        // pass, while length 9 is refused.
        if (off < 0 || len < 0 || off + len > GLOB_SIZE)
            return fin(a, "err range globals are %d bytes", GLOB_SIZE);
        unsigned char b[GLOB_SIZE];
        memcpy(b, g_globals + off, (size_t)len);
        return fin(a, "ok %s", ctl_hex(b, (size_t)len).c_str());
    }
    std::vector<unsigned char> bytes;
    if (w.size() == 4 && w[1] == "write" && num(w, 2, &off)) {
        // Decoded before the range check, because the number of decoded bytes is the length to be
        // checked.
        if (!ctl_unhex(w[3], &bytes))
            return fin(a, "err syntax bad hex");
        if (off < 0 || off + (int64_t)bytes.size() > GLOB_SIZE)
            return fin(a, "err range globals are %d bytes", GLOB_SIZE);
        // Changes the raw bytes only. Writing byte 568 alters the hour in the globals but not the
        // hour in SimState that "state" prints.
        memcpy(g_globals + off, bytes.data(), bytes.size());
        return fin(a, "ok wrote=%u", (unsigned)bytes.size());
    }
    fin(a, "err syntax globals read OFF LEN | globals write OFF HEX");
}

// Arguments and result of one option call, bundled because ui_run hands its function a single
// pointer.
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

static void cmd_ipc(const std::vector<std::string> &w, std::string *a)
{
    IpcRead rd = (IpcRead)modules_find("ipcsrv_read");
    IpcWrite wr = (IpcWrite)modules_find("ipcsrv_write");
    IpcOption op = (IpcOption)modules_find("ipcsrv_option");
    IpcCount cnt = (IpcCount)modules_find("ipcsrv_count");
    // All four exports are required whichever subcommand was given, so the calls below need no
    // further null checks.
    if (!rd || !wr || !op || !cnt)
        return fin(a, "err noipc no loaded module exports ipcsrv_read/write/option/count");
    int64_t off, len;
    if (w.size() == 4 && w[1] == "read" && num(w, 2, &off) && num(w, 3, &len)) {
        // The offset must fit 32 bits because it is cast to unsigned for the call; the length
        // limit bounds the buffer allocated next.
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
        // The range tests come first in the condition, so wr is not called with an offset that the
        // cast would cut short.
        if (off < 0 || off > 0xFFFFFFFFll || !wr((unsigned)off, (unsigned)b.size(), b.data()))
            return fin(a, "err range outside the variable space");
        return fin(a, "ok wrote=%u", (unsigned)b.size());
    }
    if (w.size() == 4 && w[1] == "option") {
        OptionJob j = {op, w[2], w[3], 0};
        // The option function runs on the UI thread, whereas read, write and count are called
        // directly on the thread running the command.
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

static void cmd_uipc(std::string *a)
{
    // found stays NULL when no such window exists, which is answered as "ok none" and not as an
    // error.
    FindJob j = {NULL};
    if (!ui_run(find_uipc, &j, 5000))
        return fin(a, "err busy the UI thread did not answer");
    if (!j.found)
        return fin(a, "ok none");
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutA(j.found, 0x480, 0, 0, SMTO_NORMAL, 5000, &r))
        return fin(a, "err timeout UIPCMAIN did not answer");
    // The reply is shown whole and as its low 16 bits: 0x15002 prints version=86018 low=20482.
    fin(a, "ok version=%lu low=%lu", (unsigned long)r, (unsigned long)(r & 0xFFFF));
}

// Serves both logs: a nonzero pos selects the position log, zero the key log. The word the user
// typed is reused in the error texts, so they name the right command.
static void cmd_log(const std::vector<std::string> &w, std::string *a, int pos)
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
    // The log lines are appended before the final "ok" line, which has to close the answer.
    uint32_t next = pos ? poslog_lines((uint32_t)from, (uint32_t)max, a)
                        : keylog_lines((uint32_t)from, (uint32_t)max, a);
    if (pos) {
        uint32_t writes, changes;
        // Read after the listing, so the totals may already include writes made since those lines
        // were collected.
        poslog_counts(&writes, &changes);
        fin(a, "ok next=%u writes=%u changes=%u", next, writes, changes);
    } else {
        fin(a, "ok next=%u", next);
    }
}

static void cmd_pos(const std::vector<std::string> &w, std::string *a)
{
    if (w.size() == 1) {
        unsigned char b[POS_SIZE];
        // Works on a local copy, so the decoded values and the hex text describe the same bytes
        // even if the position changes meanwhile.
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
        // The order must match the command's arguments: word 2 goes to lat and word 7 to heading.
        double *f[6] = {&d.lat, &d.lon, &d.alt, &d.pitch, &d.bank, &d.heading};
        for (int i = 0; i < 6; i++) {
            char *end;
            *f[i] = strtod(w[2 + i].c_str(), &end);
            // strtod stops at the first character it cannot use, so "12x" leaves "x" and is
            // refused. Nothing is written until all six values have been parsed.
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

static void cmd_weather(const std::vector<std::string> &w, std::string *a)
{
    if (w.size() == 2 && w[1] == "raise") {
        g_globals[GLOB_WEATHER_CHANGE] = 1;
        return fin(a, "ok");
    }
    int64_t count;
    // The command has three words plus two per layer, so the total must be odd: "weather clouds 2
    // 5 0 7 3" has seven words and gives two layers.
    if (w.size() >= 3 && w[1] == "clouds" && num(w, 2, &count) && w.size() % 2 == 1) {
        IpcRead rd = (IpcRead)modules_find("ipcsrv_read");
        IpcWrite wr = (IpcWrite)modules_find("ipcsrv_write");
        if (!rd || !wr)
            return fin(a, "err noipc no IPC server module loaded");
        size_t layers = (w.size() - 3) / 2;
        // 25 is the most the area can hold: the last layer's rain value lies at 22 + 24 * 24 = 598
        // and ends at byte 600. COUNT is stored as given and need not equal the number of layers
        // listed.
        if (count < -32768 || count > 32767 || layers > 25)
            return fin(a, "err range count is 16-bit, at most 25 layers");
        unsigned char area[600];
        rd(0x540000, sizeof area, area);
        int16_t c = (int16_t)count;
        memcpy(area + 2, &c, 2);
        // Layers are 24 bytes apart, with the level at their start and the rain 18 bytes further
        // on. The second layer has its level at offset 28 and its rain at 46.
        for (size_t i = 0; i < layers; i++) {
            int64_t level, rain;
            // Leaving here changes nothing in the variable space, because the area is written back
            // only after the loop.
            if (!num(w, 3 + 2 * i, &level) || !num(w, 4 + 2 * i, &rain))
                return fin(a, "err syntax weather clouds COUNT [LEVEL RAIN]...");
            // Only the low 16 bits are kept, so 65537 is stored as 1 and -1 as 65535.
            uint16_t lv = (uint16_t)level, rn = (uint16_t)rain;
            memcpy(area + 4 + 24 * i, &lv, 2);
            memcpy(area + 22 + 24 * i, &rn, 2);
        }
        wr(0x540000, sizeof area, area);
        // Raised after the write, so code that reacts to the flag finds the new layers in place.
        g_globals[GLOB_WEATHER_CHANGE] = 1;
        return fin(a, "ok layers=%u", (unsigned)layers);
    }
    fin(a, "err syntax weather clouds COUNT [LEVEL RAIN]... | weather raise");
}

// Reads a message number and up to two optional parameters, which default to 0. The outputs are
// set only on success. A value of -1 becomes 0xFFFFFFFF as WPARAM but stays -1 as LPARAM, because
// one is widened without sign and the other with it.
static int msg_args(const std::vector<std::string> &w, UINT *m, WPARAM *wp, LPARAM *lp)
{
    int64_t a, b = 0, c = 0;
    if (w.size() < 2 || w.size() > 4 || !num(w, 1, &a) || (w.size() > 2 && !num(w, 2, &b)) ||
        (w.size() > 3 && !num(w, 3, &c)))
        return 0;
    *m = (UINT)a;
    *wp = (WPARAM)(uint32_t)b;
    *lp = (LPARAM)(int32_t)c;
    return 1;
}

static void cmd_wait(const std::vector<std::string> &w, std::string *a)
{
    int want = -1;
    // All five phase names are accepted here, including "loading" and "closing".
    for (int i = 0; i < 5; i++)
        if (w.size() >= 2 && w[1] == phase_names[i])
            want = i;
    int64_t ms = 30000;
    if (want < 0 || (w.size() >= 3 && !num(w, 2, &ms)))
        return fin(a, "err syntax wait modules|menu|view [MS]");
    DWORD start = GetTickCount();
    // Phases are compared by order, so waiting for "menu" also succeeds once the phase is "view".
    // The calling thread sleeps in 10 ms steps until then.
    while (g_phase < want) {
        // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
        // 0x10 is 32 ms.
        if (GetTickCount() - start > (DWORD)ms)
            return fin(a, "err timeout phase is %s", phase_names[g_phase]);
        Sleep(10);
    }
    fin(a, "ok phase=%s", phase_names[g_phase]);
}

// Appended to the answer as it stands, so each line needs its own "| " prefix and newline to count
// as a data line.
static const char *help_text =
    "| ping | state | clock | wait modules|menu|view [MS] | modules | threads\n"
    "| globals read OFF LEN | globals write OFF HEX\n"
    "| ipc read OFF LEN | ipc write OFF HEX | ipc option NAME VALUE | ipc count | uipc\n"
    "| keylog [FROM [MAX]] | keylog clear | poslog [FROM [MAX]] | poslog clear | cmdlog [FROM]\n"
    "| key EVENT [PARAM] | pos | pos set LAT LON ALT PITCH BANK HEADING | flight on|off\n"
    "| weather clouds COUNT [LEVEL RAIN]... | weather raise\n"
    "| command ID | wmcommand WPARAM [LPARAM] | close | ncpaint | post MSG [WP [LP]] | send MSG [WP [LP]]\n"
    "| menu dump | menu rebuild N [MODULES]\n"
    "| msgbox [list|all] | msgbox wait [MS] | msgbox answer BUTTON [SEQ] | msgbox auto off|yes,ok,...\n"
    "| dialog [wait [MS] [CAPTION]] | dialog controls | dialog get ID | dialog settext ID TEXT\n"
    "| dialog click ID [force] | dialog command ID [CODE] | dialog enter | dialog esc | dialog close\n"
    "| testbox [TYPE [TITLE [TEXT]]] | testdialog | testresult | testbusy MS|end | bye\n"
    "| heapcount [start MODULE...]\n";

void command_run(const std::string &line, std::string *a)
{
    std::vector<std::string> w;
    if (!ctl_split(line, &w))
        return fin(a, "err syntax bad quoting");
    if (w.empty())
        return fin(a, "err syntax empty line");
    // Refers into w, so w must not be changed while v is in use.
    const std::string &v = w[0];
    UINT m;
    WPARAM wp;
    LPARAM lp;
    int64_t x, y;
    if (v == "ping")
        return fin(a, "ok pong");
    if (v == "help") {
        *a += help_text;
        return fin(a, "ok");
    }
    if (v == "state")
        return cmd_state(a);
    if (v == "clock")
        return fin(a, "ok ms=%s", clock_text(clock_ticks()).c_str());
    if (v == "wait")
        return cmd_wait(w, a);
    if (v == "modules") {
        *a += modules_describe();
        return fin(a, "ok");
    }
    if (v == "threads")
        return cmd_threads(a);
    if (v == "globals")
        return cmd_globals(w, a);
    if (v == "heapcount")
        return heapcount_command(w, a);
    if (v == "ipc")
        return cmd_ipc(w, a);
    if (v == "uipc")
        return cmd_uipc(a);
    if (v == "keylog")
        return cmd_log(w, a, 0);
    if (v == "poslog")
        return cmd_log(w, a, 1);
    if (v == "cmdlog") {
        uint32_t next;
        // Without a FROM word the listing starts at 0.
        x = 0;
        if (w.size() > 1 && !num(w, 1, &x))
            return fin(a, "err syntax cmdlog [FROM]");
        *a += host_cmdlog((uint32_t)x, &next);
        return fin(a, "ok next=%u", next);
    }
    if (v == "pos")
        return cmd_pos(w, a);
    // An event that is not a number makes this test fail and the command falls through, while a
    // bad PARAM is reported as a syntax error here.
    if (v == "key" && (w.size() == 2 || w.size() == 3) && num(w, 1, &x)) {
        // As a module would: through the panels service's slot 36.
        y = 0;
        if (w.size() == 3 && !num(w, 2, &y))
            return fin(a, "err syntax key EVENT [PARAM]");
        // The type must match the slot's calling convention, since in 32-bit code a mismatch would
        // unbalance the stack.
        typedef void(__stdcall * KeyFn)(DWORD, DWORD);
        ((KeyFn)panels_table()[36])((DWORD)x, (DWORD)y);
        return fin(a, "ok");
    }
    if (v == "flight" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        flight_set(w[1] == "on");
        return fin(a, "ok flight=%d", flight_on());
    }
    if (v == "weather")
        return cmd_weather(w, a);
    // Limited to 16 bits so that the high word of WPARAM stays 0, as it is for a menu choice.
    if (v == "command" && w.size() == 2 && num(w, 1, &x) && x >= 0 && x <= 0xFFFF) {
        // "ok posted" means queued, not handled. A menu handler that opens a modal box therefore
        // does not hold up the channel.
        PostMessageA(g_main, WM_COMMAND, (WPARAM)x, 0);
        return fin(a, "ok posted");
    }
    if (v == "wmcommand" && (w.size() == 2 || w.size() == 3) && num(w, 1, &x)) {
        y = 0;
        if (w.size() == 3 && !num(w, 2, &y))
            return fin(a, "err syntax wmcommand WPARAM [LPARAM]");
        // Takes all 32 bits, so a notification code can be included: 65636 is 0x10064, code 1 with
        // id 100.
        PostMessageA(g_main, WM_COMMAND, (WPARAM)(uint32_t)x, (LPARAM)(int32_t)y);
        return fin(a, "ok posted");
    }
    if (v == "close") {
        PostMessageA(g_main, WM_CLOSE, 0, 0);
        return fin(a, "ok posted");
    }
    if (v == "ncpaint") {
        DWORD_PTR r = 0;
        // A WPARAM of 1 asks for the whole window frame to be repainted.
        if (!SendMessageTimeoutA(g_main, WM_NCPAINT, 1, 0, SMTO_NORMAL, 10000, &r))
            return fin(a, "err timeout WM_NCPAINT not answered");
        return fin(a, "ok result=%ld", (long)r);
    }
    if (v == "post" && msg_args(w, &m, &wp, &lp)) {
        PostMessageA(g_main, m, wp, lp);
        return fin(a, "ok posted");
    }
    // Unlike "post", this waits for the window procedure's result, so a handler that stays in a
    // modal box past 10 seconds gives a timeout error.
    if (v == "send" && msg_args(w, &m, &wp, &lp)) {
        DWORD_PTR r = 0;
        if (!SendMessageTimeoutA(g_main, m, wp, lp, SMTO_NORMAL, 10000, &r))
            return fin(a, "err timeout message not answered");
        return fin(a, "ok result=%ld", (long)r);
    }
    if (v == "testbox") {
        UINT type = MB_OK | MB_ICONINFORMATION;
        // A TYPE that is not a number keeps the default style; the title and text after it are
        // still used.
        if (w.size() > 1 && num(w, 1, &x))
            type = (UINT)x;
        host_test_box(type, w.size() > 2 ? w[2] : "Host test", w.size() > 3 ? w[3] : "Host test box");
        return fin(a, "ok posted");
    }
    if (v == "testdialog") {
        host_test_dialog();
        return fin(a, "ok posted");
    }
    if (v == "testbusy" && w.size() == 2 && w[1] == "end") {
        host_test_busy_end();
        return fin(a, "ok");
    }
    // A duration above 60000 ms fails this test and is passed on to the tests below.
    if (v == "testbusy" && w.size() == 2 && num(w, 1, &x) && x >= 0 && x <= 60000) {
        host_test_busy((int)x);
        return fin(a, "ok posted");
    }
    if (v == "testresult")
        return fin(a, "ok %s", host_test_results().c_str());
    // Tried last; a nonzero result means the command was handled there and nothing more may be
    // appended.
    if (command_ui(v, w, a))
        return;
    fin(a, "err unknown command %s (try help)", ctl_quote(v).c_str());
}
