// The control channel's command line: command_run reads a line's first word
// and runs the command, here or in its family's file (sh_commands_sim.cpp:
// globals, position, logs; sh_commands_ipc.cpp: the IPC server and weather;
// sh_commands_ui.cpp: menus, boxes, dialogs; sh_heapcount.cpp). Here are the
// ones that take a line or two: state, clock, waiting for a phase, flight,
// key events, the host's own test box, and the window messages a person's
// actions produce (menu command, close, repaint).
// Each answer is zero or more data lines starting "| " and one final line
// starting "ok" or "err".
#include "host/simhost.h"
#include "host/sh_commands.h"
#include "host/ctl_text.h"
#include <stdarg.h>
#include <stdio.h>

static const char *phase_names[] = {"loading", "modules", "menu", "view", "closing"};

void fin(std::string *a, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    ctl_vline(a, fmt, ap);
    va_end(ap);
}

int num(const std::vector<std::string> &w, size_t i, int64_t *v)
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

static const char *help_text =
    "| ping | state | clock | wait modules|menu|view [MS] | modules | threads [name TID]\n"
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
    "| window CAPTION [close]\n"
    "| testbox [TYPE [TITLE [TEXT]]] | testdialog | testresult | testbusy MS|end | bye\n"
    "| heapcount [start MODULE...]\n";

void command_run(const std::string &line, std::string *a)
{
    std::vector<std::string> w;
    if (!ctl_split(line, &w))
        return fin(a, "err syntax bad quoting");
    if (w.empty())
        return fin(a, "err syntax empty line");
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
        return cmd_threads(w, a);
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
        x = 0;
        if (w.size() > 1 && !num(w, 1, &x))
            return fin(a, "err syntax cmdlog [FROM]");
        *a += host_cmdlog((uint32_t)x, &next);
        return fin(a, "ok next=%u", next);
    }
    if (v == "pos")
        return cmd_pos(w, a);
    if (v == "key" && (w.size() == 2 || w.size() == 3) && num(w, 1, &x)) {
        // As a module would: through the panels service's slot 36.
        y = 0;
        if (w.size() == 3 && !num(w, 2, &y))
            return fin(a, "err syntax key EVENT [PARAM]");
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
    if (v == "command" && w.size() == 2 && num(w, 1, &x) && x >= 0 && x <= 0xFFFF) {
        PostMessageA(g_main, WM_COMMAND, (WPARAM)x, 0);
        return fin(a, "ok posted");
    }
    if (v == "wmcommand" && (w.size() == 2 || w.size() == 3) && num(w, 1, &x)) {
        y = 0;
        if (w.size() == 3 && !num(w, 2, &y))
            return fin(a, "err syntax wmcommand WPARAM [LPARAM]");
        PostMessageA(g_main, WM_COMMAND, (WPARAM)(uint32_t)x, (LPARAM)(int32_t)y);
        return fin(a, "ok posted");
    }
    if (v == "close") {
        PostMessageA(g_main, WM_CLOSE, 0, 0);
        return fin(a, "ok posted");
    }
    if (v == "ncpaint") {
        DWORD_PTR r = 0;
        if (!SendMessageTimeoutA(g_main, WM_NCPAINT, 1, 0, SMTO_NORMAL, 10000, &r))
            return fin(a, "err timeout WM_NCPAINT not answered");
        return fin(a, "ok result=%ld", (long)r);
    }
    if (v == "post" && msg_args(w, &m, &wp, &lp)) {
        PostMessageA(g_main, m, wp, lp);
        return fin(a, "ok posted");
    }
    if (v == "send" && msg_args(w, &m, &wp, &lp)) {
        DWORD_PTR r = 0;
        if (!SendMessageTimeoutA(g_main, m, wp, lp, SMTO_NORMAL, 10000, &r))
            return fin(a, "err timeout message not answered");
        return fin(a, "ok result=%ld", (long)r);
    }
    if (v == "testbox") {
        UINT type = MB_OK | MB_ICONINFORMATION;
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
    if (v == "testbusy" && w.size() == 2 && num(w, 1, &x) && x >= 0 && x <= 60000) {
        host_test_busy((int)x);
        return fin(a, "ok posted");
    }
    if (v == "testresult")
        return fin(a, "ok %s", host_test_results().c_str());
    if (command_ui(v, w, a))
        return;
    fin(a, "err unknown command %s (try help)", ctl_quote(v).c_str());
}
