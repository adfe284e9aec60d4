/*
 * What the dialogs' end-to-end tests share: a stand-in host started with an
 * old IPC server version, so that every run of the module's start-up sequence
 * ends with the version warning (the sign that a start-up ran through), the
 * message box and dialog commands of the control channel, and the settings
 * file of a host folder.
 */
#ifndef SKYWEAVE_TESTS_DIALOGS_E2E_HELPERS_H
#define SKYWEAVE_TESTS_DIALOGS_E2E_HELPERS_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace e2e {

const int T = 60000; /* generous: the machine may be loaded */
const char *const VERSION_WARNING = "Warning: this version of Skyweave requires FSUIPC.DLL";

inline bool ok(HarnessHost *h, const std::string &line, std::string *answer = nullptr)
{
    std::string a;
    int r = harness_host_command(h, line, &a, T);
    if (answer)
        *answer = a;
    return r == 1;
}

/* Makes the host folder with every module and the settings file (none when
   ini is empty) and starts the host; waits for its view window. */
inline bool start_host(HarnessHost *h, const std::string &test, const std::string &ini,
                       std::string *dir)
{
    if (!harness_make_folder(harness_test_dir(test), "host", HARNESS_MOD_ALL,
                             ini.empty() ? nullptr : ini.c_str(), dir))
        return false;
    if (!harness_host_start(h, *dir, {"--ipc-version", "10084"}))
        return false;
    return ok(h, "wait view 60000");
}

struct box {
    std::string text, title, icon, buttons;
};

/* Waits for an unanswered message box, reads it and answers it. */
inline box answer_next_box(HarnessHost *h, const std::string &button)
{
    box b;
    std::string a;
    if (!ok(h, "msgbox wait 60000", &a)) {
        b.text = "<no message box: " + harness_status_line(a) + ">";
        return b;
    }
    harness_field(a, "text", &b.text);
    harness_field(a, "title", &b.title);
    harness_field(a, "icon", &b.icon);
    harness_field(a, "buttons", &b.buttons);
    std::string seq;
    harness_field(a, "seq", &seq);
    ok(h, "msgbox answer " + button + " " + seq);
    return b;
}

/* The start-up sequence ran to its end: its version warning is answered. */
inline bool startup_ran(HarnessHost *h)
{
    box b = answer_next_box(h, "ok");
    EXPECT_EQ(b.text.compare(0, strlen(VERSION_WARNING), VERSION_WARNING), 0)
        << "expected the version warning that ends a start-up, got: " << b.text;
    return b.text.compare(0, strlen(VERSION_WARNING), VERSION_WARNING) == 0;
}

inline bool open_dialog(HarnessHost *h, int command, const std::string &caption)
{
    if (!ok(h, "command " + std::to_string(command)))
        return false;
    std::string a;
    bool r = ok(h, "dialog wait 60000 " + ctl_quote(caption), &a);
    EXPECT_TRUE(r) << a;
    return r;
}

/* Waits until no dialog is open any more. */
inline bool dialog_gone(HarnessHost *h)
{
    for (int waited = 0; waited < T; waited += 20) {
        std::string a;
        if (!ok(h, "dialog", &a) && harness_status_line(a).find("nodialog") != std::string::npos)
            return true;
        harness_sleep_ms(20);
    }
    return false;
}

struct control {
    int id = 0;
    bool visible = false, enabled = false;
    int check = -1; /* -1: not a check box or radio button */
    std::string text;
    bool found = false;
};

inline control parse_control(const std::string &line)
{
    control c;
    int64_t v;
    std::string s;
    if (!ctl_field_number(line, "id", &v))
        return c;
    c.found = true;
    c.id = (int)v;
    if (ctl_field_number(line, "visible", &v))
        c.visible = v != 0;
    if (ctl_field_number(line, "enabled", &v))
        c.enabled = v != 0;
    if (ctl_field(line, "check", &s) && s != "-")
        c.check = atoi(s.c_str());
    ctl_field(line, "text", &c.text);
    return c;
}

inline control get(HarnessHost *h, int id)
{
    std::string a;
    if (!ok(h, "dialog get " + std::to_string(id), &a))
        return control();
    return parse_control(harness_status_line(a));
}

/* Polls a control until the condition holds (clicks are posted, so their
   effect shows a little later). */
inline bool wait_control(HarnessHost *h, int id, const std::function<bool(const control &)> &cond)
{
    for (int waited = 0; waited < T; waited += 20) {
        control c = get(h, id);
        if (c.found && cond(c))
            return true;
        harness_sleep_ms(20);
    }
    return false;
}

inline bool wait_check(HarnessHost *h, int id, int check)
{
    return wait_control(h, id, [&](const control &c) { return c.check == check; });
}

inline bool click(HarnessHost *h, int id)
{
    std::string a;
    bool r = ok(h, "dialog click " + std::to_string(id), &a);
    EXPECT_TRUE(r) << "click " << id << ": " << a;
    return r;
}

/* Clicks a check box or radio button and waits until its handler has run
   (the handler runs before the click's processing ends, and the channel's
   reads are answered only between messages). */
inline bool click_to(HarnessHost *h, int id, int check)
{
    return click(h, id) && wait_check(h, id, check);
}

/* Everything posted to the dialog before this call has been handled: toggles
   a control whose value lives only in the control, twice. */
inline bool settle(HarnessHost *h, int harmless_check_box)
{
    control c = get(h, harmless_check_box);
    if (!c.found || c.check < 0)
        return false;
    return click_to(h, harmless_check_box, !c.check) && click_to(h, harmless_check_box, c.check);
}

inline bool settext(HarnessHost *h, int id, const std::string &text)
{
    return ok(h, "dialog settext " + std::to_string(id) + " " + ctl_quote(text));
}

inline std::string settings_file(const std::string &dir)
{
    return harness_read_file(dir + "/skyweavemod.ini");
}

} // namespace e2e

#endif
