// The menu in stand-in hosts: where "&Modules" and "&Skyweave" end up on menu
// bars of several sizes and after the host rebuilds its bar, which WM_COMMAND
// messages are commands, and hook calls while a message box is open.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include "tests/menu/menu_e2e.h"

namespace {

std::vector<std::string> texts(const std::vector<e2e_item> &items)
{
    std::vector<std::string> out;
    for (const e2e_item &it : items)
        out.push_back(it.text);
    return out;
}

// Compared as a whole list, so the order and the ampersands count as well as the words.
const std::vector<std::string> seven = {"Sta&rt",     "St&op",
                                        "&Pause / resume", "&Update remote date/time...",
                                        "&Config...", "&Shutdown remotes",
                                        "&About"};

// One step of the bar test. A null rebuild keeps the bar as the previous step left it, and a null
// used path means that no "&Skyweave" is looked for.
struct bar_case {
    const char *name;
    const char *rebuild;  /* "menu rebuild ..." or null */
    const char *trigger;  /* what makes the hook look ("ncpaint", "command 40001") */
    std::vector<std::string> modules_paths; /* top-level "&Modules" items */
    const char *used;     /* the one that holds "&Skyweave" first, or null */
    std::vector<std::string> used_after;    /* its items after Skyweave */
};

// One host, started with five items: the first installation adds nothing;
// then the host rebuilds its bar case after case.
TEST(MenuEndToEnd, MenuBarsOfEverySize)
{
    HarnessHost h;
    ASSERT_EQ(e2e_start(&h, "menu-bars", "server", e2e_ini(1, 6201).c_str(),
                        {"--menu-items", "5", "--ipc-version", "1"}),
              1);
    ASSERT_EQ(e2e_wait_hook(&h), 1) << "the menu timer installed the hook";
    EXPECT_TRUE(e2e_top_paths(e2e_menu(&h), MENU_ID_MODULES).empty()) << "five items: no menu";

    // The order matters, because the steps share one host and the first relies on its five
    // starting items. Paths count from zero: after "menu rebuild 6" the added "&Modules" is at
    // "6", while "menu rebuild 5 2" puts two foreign ones at "5" and "6". "menu rebuild 4 1" makes
    // five items in total, too few for an installation even though one of them is "&Modules".
    bar_case cases[] = {
        {"five items, repainted", NULL, "ncpaint", {}, NULL, {}},
        {"six items: at the next repaint", "menu rebuild 6", "ncpaint", {"6"}, "6", {}},
        {"rebuilt without it: back at the next command", "menu rebuild 7", "command 40001",
         {"7"}, "7", {}},
        {"another module's Modules is used", "menu rebuild 5 1", "ncpaint", {"5"}, "5",
         {"Other module &1"}},
        {"two Modules: the higher one", "menu rebuild 5 2", "ncpaint", {"5", "6"}, "6",
         {"Other module &2"}},
        {"five items, one of them Modules: left alone", "menu rebuild 4 1", "command 40001", {"4"},
         NULL, {}},
        {"rebuilt to five plain items: left alone", "menu rebuild 5", "ncpaint", {}, NULL, {}},
    };
    for (const bar_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string a;
        if (c.rebuild)
            ASSERT_EQ(harness_host_command(&h, c.rebuild, &a), 1) << a;
        ASSERT_EQ(harness_host_command(&h, c.trigger, &a), 1) << a;
        if (std::string(c.trigger).compare(0, 7, "command") == 0)
            // A posted command: wait until the host's own procedure has seen it.
            ASSERT_EQ(harness_wait_field(&h, "ncpaint", "result", "1"), 1);
        std::vector<e2e_item> items = e2e_menu(&h);
        EXPECT_EQ(e2e_top_paths(items, MENU_ID_MODULES), c.modules_paths) << e2e_menu_text(&h);
        // The null test has to come first, since a string must not be compared with a null
        // pointer. In the step with two "&Modules", this checks that the one at "5" kept just its
        // own item.
        for (const std::string &p : c.modules_paths)
            if (!c.used || p != c.used)
                EXPECT_EQ(texts(e2e_children(items, p)), std::vector<std::string>{"Other module &1"})
                    << "another module's Modules that is not used is left alone";
        if (!c.used)
            continue;
        std::vector<e2e_item> in_modules = e2e_children(items, c.used);
        // Fatal, because the lines below read the first element.
        ASSERT_GE(in_modules.size(), 1u) << e2e_menu_text(&h);
        EXPECT_EQ(in_modules[0].text, "&Skyweave");
        EXPECT_EQ(in_modules[0].id, MENU_ID_SKYWEAVE);
        std::vector<std::string> rest;
        for (size_t i = 1; i < in_modules.size(); i++)
            rest.push_back(in_modules[i].text);
        EXPECT_EQ(rest, c.used_after) << "the other items stay, after Skyweave";
        EXPECT_EQ(texts(e2e_children(items, in_modules[0].path)), seven);
        // The low two bits are the greyed and disabled flags. The first installation found five
        // items and added nothing, so a "&Modules" created in this test comes from a later one and
        // must be enabled.
        for (const e2e_item &it : items)
            if (it.path == c.used)
                EXPECT_EQ(it.state & 3, 0u) << "enabled: created by upkeep or left as it was";
    }
    EXPECT_EQ(harness_host_close(&h), 1);
}

// The counterpart of the bar test: here the host has enough items from the start, so the first
// installation itself creates "&Modules" and greys it.
TEST(MenuEndToEnd, FirstInstallationIsGreyed)
{
    HarnessHost h;
    ASSERT_EQ(e2e_start(&h, "menu-greyed", "server", e2e_ini(1, 6202).c_str(),
                        {"--ipc-version", "1"}),
              1);
    ASSERT_EQ(e2e_wait_hook(&h), 1);
    std::vector<e2e_item> items = e2e_menu(&h);
    ASSERT_EQ(e2e_top_paths(items, MENU_ID_MODULES), std::vector<std::string>{"7"})
        << "appended to the host's seven items\n"
        << e2e_menu_text(&h);
    for (const e2e_item &it : items)
        if (it.path == "7") {
            EXPECT_EQ(it.state & 3, 3u) << "greyed at the first installation";
            EXPECT_EQ(it.text, "&Modules");
            EXPECT_EQ(it.sub, 1);
        }
    // Later installations leave an existing item's state alone.
    std::string before = e2e_menu_text(&h);
    harness_cmd(&h, "ncpaint");
    harness_cmd(&h, "command 40001");
    ASSERT_EQ(harness_wait_field(&h, "ncpaint", "result", "1"), 1);
    // The text dump includes the low state byte, so an item that lost its greying would show up
    // here as well as an added or moved one.
    EXPECT_EQ(e2e_menu_text(&h), before);
    EXPECT_EQ(harness_host_close(&h), 1);
}

// Whether the host's own procedure has seen a WM_COMMAND with this wParam.
bool host_saw_command(HarnessHost *h, unsigned wparam)
{
    char want[32];
    snprintf(want, sizeof want, "wparam=0x%x", wparam);
    // The text must end the line, so that 40001, logged as "wparam=0x9c41", is not found in a
    // longer number such as 0x9c410. A match from an earlier message counts too, so callers need a
    // value they have not sent before.
    for (const std::string &l : harness_data_lines(harness_cmd(h, "cmdlog")))
        if (l.find(want) != std::string::npos && l.find(want) + strlen(want) == l.size())
            return true;
    return false;
}

// Polls the log because the message is posted and may be handled after the sending command has
// returned. Gives up with false after E2E_TIMEOUT_MS.
bool wait_host_saw(HarnessHost *h, unsigned wparam)
{
    double start = harness_clock_ms();
    while (harness_clock_ms() - start < E2E_TIMEOUT_MS) {
        if (host_saw_command(h, wparam))
            return true;
        harness_sleep_ms(50);
    }
    return false;
}

TEST(MenuEndToEnd, OnlyTheWholeWparamIsACommand)
{
    const uint16_t socket_id = 6203;
    // Opened before the host starts, so that a datagram sent early would be caught too.
    int rx = harness_udp_receiver(harness_socketid_port(socket_id));
    ASSERT_GE(rx, 0);
    HarnessHost h;
    ASSERT_EQ(e2e_start(&h, "menu-wparam", "server", e2e_ini(1, socket_id).c_str(),
                        {"--ipc-version", "1"}),
              1);
    e2e_box box;
    ASSERT_EQ(e2e_wait_box(&h, &box), 1) << "the version warning ends the start-up";
    ASSERT_EQ(e2e_answer(&h, box, "ok"), 1);
    // Taken after the warning was answered; as the count includes closed boxes, it stays the same
    // unless a new box opens.
    int boxes = e2e_box_count(&h);

    // WM_COMMAND carries the id in the low word and the source in the high word, which is 0 for a
    // menu and 1 for an accelerator. Each of these has a real command id in the low word and a
    // high word that is not zero, so code that looked at the low word alone would run it.
    struct {
        const char *name;
        unsigned wparam;
    } not_commands[] = {
        {"accelerator with About's id", 0x10000 | MENU_ID_ABOUT},
        {"control notification with Start's id", 0x3000000 | MENU_ID_START},
        {"accelerator with Shutdown remotes' id", 0x10000 | MENU_ID_SHUTDOWN_REMOTES},
    };
    for (const auto &c : not_commands) {
        SCOPED_TRACE(c.name);
        harness_cmd(&h, "wmcommand " + std::to_string(c.wparam));
        // This wait must come before the box count: once the host's procedure has the message, the
        // hook has already dealt with it.
        EXPECT_TRUE(wait_host_saw(&h, c.wparam)) << "passed on unchanged";
        EXPECT_EQ(e2e_box_count(&h), boxes) << "no box: no command ran";
    }
    uint8_t buf[1024];
    // A negative result means that nothing arrived in 1.5 seconds. Whatever datagram came, not
    // just a start, would fail the check.
    EXPECT_LT(harness_udp_recv(rx, buf, sizeof buf, 1500, nullptr, nullptr), 0)
        << "no start datagram from the notification";

    // The exact id is a command, and is passed on as well once it is done.
    harness_cmd(&h, "wmcommand " + std::to_string(MENU_ID_ABOUT));
    ASSERT_EQ(e2e_wait_box(&h, &box), 1);
    EXPECT_EQ(box.text.compare(0, 31, "Skyweave 2002 - December 2002\n\n"), 0) << box.text;
    EXPECT_EQ(box.title, "Skyweave 2002");
    EXPECT_EQ(box.icon, "question");
    EXPECT_EQ(box.buttons, "ok");
    EXPECT_EQ(box.owner, "main");
    ASSERT_EQ(e2e_answer(&h, box, "ok"), 1);
    // Checked after the answer, because the message is passed on only when the command is done,
    // and About is not done until its box closes.
    EXPECT_TRUE(wait_host_saw(&h, MENU_ID_ABOUT)) << "own ids are passed on too";
    harness_udp_close(rx);
    EXPECT_EQ(harness_host_close(&h), 1);
}

TEST(MenuEndToEnd, HookCallsWhileAMessageBoxIsOpen)
{
    HarnessHost h;
    ASSERT_EQ(e2e_start(&h, "menu-openbox", "server", e2e_ini(1, 6204).c_str(),
                        {"--ipc-version", "1"}),
              1);
    e2e_box box;
    ASSERT_EQ(e2e_wait_box(&h, &box), 1) << "the version warning";
    ASSERT_EQ(e2e_answer(&h, box, "ok"), 1);
    ASSERT_EQ(e2e_wait_hook(&h), 1);
    // The reference for both later comparisons, taken once the hook answers and the first
    // installation is in place.
    std::string complete = e2e_menu_text(&h);

    e2e_post_command(&h, MENU_ID_ABOUT); // About: its box runs a nested message loop
    ASSERT_EQ(e2e_wait_box(&h, &box), 1);
    int boxes = e2e_box_count(&h);
    EXPECT_EQ(harness_field_number(harness_cmd(&h, "ncpaint"), "result", -1), 1)
        << "the nested loop hands the repaint to the hook";
    harness_cmd(&h, "command 40001");
    EXPECT_TRUE(wait_host_saw(&h, 40001)) << "the nested loop dispatched the host command";
    // The high word makes this an accelerator message, so it must reach the host without pausing
    // anything or opening a box.
    harness_cmd(&h, "wmcommand " + std::to_string(0x10000 | MENU_ID_PAUSE_RESUME));
    EXPECT_TRUE(wait_host_saw(&h, 0x10000 | MENU_ID_PAUSE_RESUME));
    EXPECT_EQ(e2e_menu_text(&h), complete) << "nothing changed while the box was open";
    EXPECT_EQ(e2e_box_count(&h), boxes) << "no other box";
    ASSERT_EQ(e2e_answer(&h, box, "ok"), 1);
    EXPECT_TRUE(wait_host_saw(&h, MENU_ID_ABOUT));
    EXPECT_EQ(e2e_menu_text(&h), complete);
    EXPECT_EQ(harness_host_close(&h), 1);
}

} // namespace
