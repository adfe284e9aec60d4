// The host's command line, read into g_opt before anything starts. Apart
// from start-up because the options, their defaults and their checks are a
// list of their own; the IPC server module reads its "--ipc-" options itself.
#include "host/simhost.h"
#include "host/ctl_text.h"
#include <string.h>
#include <string>

static int option_number(int *i, int argc, char **argv, int *out)
{
    int64_t v;
    if (*i + 1 >= argc || !ctl_number(argv[*i + 1], &v) || v < -1 || v > 0x7FFFFFFF)
        return 0;
    *out = (int)v;
    (*i)++;
    return 1;
}

int parse_options(int argc, char **argv)
{
    g_opt.control_port = -1;
    g_opt.menu_delay_ms = 1500;
    g_opt.view_delay_ms = 2500;
    g_opt.menu_items = 7;
    g_opt.flight = 0;
    g_opt.flight_tour = 0;
    g_opt.shared_desktop = 0;
    g_opt.flight_period_ms = 20;
    g_opt.flight_held = 0;
    g_opt.main_class = "FS98MAIN";
    g_opt.view_class = "FS98CHILD";
    g_opt.watch_period_ms = 1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        int ok = 1;
        if (a == "--control")
            ok = option_number(&i, argc, argv, &g_opt.control_port);
        else if (a == "--menu-delay")
            ok = option_number(&i, argc, argv, &g_opt.menu_delay_ms);
        else if (a == "--view-delay")
            ok = option_number(&i, argc, argv, &g_opt.view_delay_ms);
        else if (a == "--menu-items")
            ok = option_number(&i, argc, argv, &g_opt.menu_items);
        else if (a == "--flight-period")
            ok = option_number(&i, argc, argv, &g_opt.flight_period_ms);
        else if (a == "--watch-period")
            ok = option_number(&i, argc, argv, &g_opt.watch_period_ms);
        else if (a == "--flight") {
            g_opt.flight = 1;
            if (i + 1 < argc && strcmp(argv[i + 1], "tour") == 0) {
                g_opt.flight_tour = 1;
                i++;
            }
        }
        else if (a == "--flight-held")
            g_opt.flight_held = 1;
        else if (a == "--sample-file" && i + 1 < argc)
            g_opt.sample_file = argv[++i];
        else if (a == "--shared-desktop")
            g_opt.shared_desktop = 1;
        else if (a == "--auto-answer" && i + 1 < argc)
            g_opt.auto_answer = argv[++i];
        else if (a == "--main-class" && i + 1 < argc)
            g_opt.main_class = argv[++i];
        else if (a == "--view-class" && i + 1 < argc)
            g_opt.view_class = argv[++i];
        else if (a == "--title" && i + 1 < argc)
            i++;   // the aircraft's title, read by the IPC server module itself
        else if (a.compare(0, 6, "--ipc-") == 0 || a == "--no-uipc")
            ;   // read by the IPC server module itself; its values are skipped below
        else if (a.compare(0, 2, "--") == 0)
            slog("option %s unknown, ignored", a.c_str());
        if (!ok) {
            slog("option %s needs a number", a.c_str());
            return 0;
        }
    }
    if (g_opt.main_class.empty() || g_opt.view_class.empty() ||
        lstrcmpiA(g_opt.main_class.c_str(), g_opt.view_class.c_str()) == 0 ||
        lstrcmpiA(g_opt.view_class.c_str(), "SimHostControl") == 0 ||
        lstrcmpiA(g_opt.main_class.c_str(), "SimHostControl") == 0) {
        slog("options --main-class and --view-class need two names of their own");
        return 0;
    }
    if (g_opt.menu_items < 0 || g_opt.menu_items > 30)
        g_opt.menu_items = 7;
    if (g_opt.flight_period_ms < 1)
        g_opt.flight_period_ms = 1;
    if (g_opt.watch_period_ms < 0)
        g_opt.watch_period_ms = 1;
    return 1;
}
