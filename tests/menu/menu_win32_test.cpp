// Menu installation on real menu bars: where "&Modules" and "&Skyweave" go,
// which items are left alone, the item state and the redraw, the guard and the
// menu allowed flag.
#include <gtest/gtest.h>

#include "module/base/process_state.h"
#include "module/menu.h"
#include "tests/menu/menu_fakes.h"
#include "tests/menu/menu_test_window.h"
#include "tests/support/menu_ids.h"

namespace {

std::vector<item_desc> with(std::vector<item_desc> items, const item_desc &extra, size_t pos)
{
    items.insert(items.begin() + (long)pos, extra);
    return items;
}

std::string modules_item(void)
{
    return "&Modules#" + std::to_string(MENU_ID_MODULES);
}

std::string skyweave_popup(const std::string &before = "")
{
    return "&Skyweave#" + std::to_string(MENU_ID_SKYWEAVE) + "[" +
           (before.empty() ? "" : before + ",") + seven_commands() + "]";
}

struct install_case {
    const char *name;
    std::vector<item_desc> bar;
    DWORD state;
    std::string expected; /* dump after one installation */
    bool redraw;          /* whether the installation redraws the bar */
};

std::vector<install_case> install_cases(void)
{
    std::string six = dump_desc(plain_bar(6));
    item_desc modules_a = popup_item("&Modules", MENU_ID_MODULES, {string_item("A", 501)});
    item_desc modules_b = popup_item("&Modules", MENU_ID_MODULES, {string_item("B", 502)});
    std::vector<item_desc> two_modules = with(with(plain_bar(4), modules_a, 2), modules_b, 4);
    item_desc greyed_modules =
        popup_item("&Modules", MENU_ID_MODULES, {string_item("A", 501)}, MFS_GRAYED);
    item_desc sky_with_pause = popup_item(
        "&Modules", MENU_ID_MODULES,
        {popup_item("&Skyweave", MENU_ID_SKYWEAVE,
                    {string_item("&Pause / resume", MENU_ID_PAUSE_RESUME)})});
    item_desc sky_without_pause = popup_item(
        "&Modules", MENU_ID_MODULES,
        {popup_item("&Skyweave", MENU_ID_SKYWEAVE, {string_item("X", 600)})});
    item_desc tools_with_sky =
        popup_item("&Tools", 7, {popup_item("&Skyweave", MENU_ID_SKYWEAVE, {})});
    item_desc plain_modules = string_item("&Modules", MENU_ID_MODULES);

    return {
        {"five items get nothing", plain_bar(5), 3, dump_desc(plain_bar(5)), false},
        {"no items get nothing", {}, 3, "", false},
        {"six items, first installation: greyed and redrawn", plain_bar(6), 3,
         six + "," + modules_item() + "/3[" + skyweave_popup() + "]", true},
        {"six items, from upkeep: enabled, no redraw", plain_bar(6), 0,
         six + "," + modules_item() + "[" + skyweave_popup() + "]", false},
        {"seven items: appended at the end", plain_bar(7), 3,
         dump_desc(plain_bar(7)) + "," + modules_item() + "/3[" + skyweave_popup() + "]", true},
        {"another module's Modules is used, Skyweave first in it", with(plain_bar(5), modules_a, 3),
         3,
         dump_desc(plain_bar(3)) + "," + modules_item() + "[" + skyweave_popup() + ",A#501]," +
             "F3#4[I3#103],F4#5[I4#104]",
         false},
        {"two Modules: the higher position is used", two_modules, 3,
         "F0#1[I0#100],F1#2[I1#101]," + modules_item() + "[A#501],F2#3[I2#102]," +
             modules_item() + "[" +
             skyweave_popup() + ",B#502],F3#4[I3#103]",
         false},
        {"an existing item keeps its state", with(plain_bar(5), greyed_modules, 5), 0,
         dump_desc(plain_bar(5)) + "," + modules_item() + "/3[" + skyweave_popup() + ",A#501]",
         false},
        {"Skyweave holding Pause / resume gets nothing", with(plain_bar(5), sky_with_pause, 5), 3,
         dump_desc(with(plain_bar(5), sky_with_pause, 5)), false},
        {"Skyweave without Pause / resume gets the seven", with(plain_bar(5), sky_without_pause, 5),
         3, dump_desc(plain_bar(5)) + "," + modules_item() + "[" + skyweave_popup("X#600") + "]",
         false},
        {"Skyweave outside Modules gets the seven there", with(plain_bar(5), tools_with_sky, 1), 0,
         "F0#1[I0#100],&Tools#7[" + skyweave_popup() +
             "],F1#2[I1#101],F2#3[I2#102],F3#4[I3#103],F4#5[I4#104]," + modules_item() + "[]",
         false},
        {"a Modules item without a submenu is left alone", with(plain_bar(5), plain_modules, 5), 0,
         dump_desc(with(plain_bar(5), plain_modules, 5)), false},
    };
}

class MenuInstallation : public ::testing::Test {
protected:
    HWND window = NULL;
    void SetUp() override
    {
        fake_reset();
        window = make_test_window();
        ASSERT_TRUE(window != NULL);
        main_window = window;
        menu_allowed_flag = 1;
        menu_installation_guard = 1;
    }
    void TearDown() override
    {
        HMENU bar = GetMenu(window);
        SetMenu(window, NULL);
        if (bar)
            DestroyMenu(bar);
        DestroyWindow(window);
        main_window = NULL;
    }
    HMENU bar(void)
    {
        return GetMenu(window);
    }
};

TEST_F(MenuInstallation, CasesOnRealMenuBars)
{
    for (const install_case &c : install_cases()) {
        SCOPED_TRACE(c.name);
        HMENU old = GetMenu(window);
        SetMenu(window, build_bar(c.bar));
        if (old)
            DestroyMenu(old);
        clear_window_log();
        menu_installation(c.state);
        EXPECT_EQ(dump_menu(bar()), c.expected) << "the bar after the first installation";
        EXPECT_EQ(count_logged(WM_NCCALCSIZE) > 0, c.redraw) << "DrawMenuBar exactly when greyed";
        EXPECT_EQ(menu_installation_guard, 1) << "the guard is set again at the end";

        // Everything in place: a later installation, greyed or not, changes nothing.
        menu_installation(0);
        menu_installation(3);
        EXPECT_EQ(dump_menu(bar()), c.expected) << "a repeated installation changes nothing";
    }
}

TEST_F(MenuInstallation, CreatedModulesStateWord)
{
    SetMenu(window, build_bar(plain_bar(6)));
    menu_installation(3);
    // The state word of a popup item: its submenu's item count in the second byte.
    UINT word = GetMenuState(bar(), MENU_ID_MODULES, MF_BYCOMMAND);
    EXPECT_EQ(word & 0xFF, (UINT)(MF_POPUP | MFS_GRAYED)) << "greyed (both low bits) popup";
    EXPECT_EQ((word >> 8) & 0xFF, 1u) << "one item: Skyweave";
    UINT sky = GetMenuState(bar(), MENU_ID_SKYWEAVE, MF_BYCOMMAND);
    EXPECT_EQ((sky >> 8) & 0xFF, (UINT)MENU_COMMAND_COUNT) << "seven commands under Skyweave";
    EXPECT_EQ(GetMenuState(bar(), MENU_START, MF_BYCOMMAND) & 0xFF, (UINT)MF_STRING)
        << "commands are plain enabled strings";
}

TEST_F(MenuInstallation, NothingWithoutGuardFlagOrBar)
{
    struct {
        const char *name;
        BYTE guard, allowed;
        bool has_bar;
    } cases[] = {
        {"guard clear (before the first installation)", 0, 1, true},
        {"menu allowed flag clear (main window closed)", 1, 0, true},
        {"no menu bar", 1, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HMENU old = GetMenu(window);
        SetMenu(window, c.has_bar ? build_bar(plain_bar(6)) : NULL);
        if (old)
            DestroyMenu(old);
        menu_installation_guard = c.guard;
        menu_allowed_flag = c.allowed;
        std::string before = dump_menu(bar());
        menu_installation(3);
        EXPECT_EQ(dump_menu(bar()), before) << "nothing installed";
        EXPECT_EQ(menu_installation_guard, c.guard) << "the guard is left as it was";
    }
}

TEST_F(MenuInstallation, NestedInstallationFindsGuardClear)
{
    SetMenu(window, build_bar(plain_bar(6)));
    int guard_inside = -1;
    std::string inside_before, inside_after;
    // The redraw of the greyed item sends the window messages; one of them
    // runs another installation in the middle of the first.
    set_message_action(WM_NCCALCSIZE, [&] {
        guard_inside = menu_installation_guard;
        inside_before = dump_menu(bar());
        menu_installation(0);
        inside_after = dump_menu(bar());
    });
    menu_installation(3);
    set_message_action(0, nullptr);
    ASSERT_NE(guard_inside, -1) << "the redraw reached the window procedure";
    EXPECT_EQ(guard_inside, 0) << "the guard is clear while an installation runs";
    EXPECT_EQ(inside_after, inside_before) << "the nested installation changed nothing";
    EXPECT_EQ(dump_menu(bar()),
              dump_desc(plain_bar(6)) + "," + modules_item() + "/3[" + skyweave_popup() + "]")
        << "the outer installation completed";
    EXPECT_EQ(menu_installation_guard, 1);
}

TEST_F(MenuInstallation, RebuiltBarGetsFreshPopups)
{
    SetMenu(window, build_bar(plain_bar(6)));
    menu_installation(3);
    HMENU old = bar();
    SetMenu(window, build_bar(plain_bar(6)));
    DestroyMenu(old); // the popups found last time are gone with it
    menu_installation(0);
    EXPECT_EQ(dump_menu(bar()),
              dump_desc(plain_bar(6)) + "," + modules_item() + "[" + skyweave_popup() + "]");
}

// "Rig status..." is the last item only on a server with RigStatus 1, and
// follows the settings at every installation: added, removed, moved last.
TEST_F(MenuInstallation, RigStatusItemFollowsTheSettings)
{
    std::string item = ",Rig status...#" + std::to_string(MENU_ID_RIG_STATUS);
    std::string without = dump_desc(plain_bar(6)) + "," + modules_item() + "/3[" + skyweave_popup() + "]";
    std::string with_item = dump_desc(plain_bar(6)) + "," + modules_item() + "/3[&Skyweave#" +
                            std::to_string(MENU_ID_SKYWEAVE) + "[" + seven_commands() + item + "]]";
    struct {
        int32_t role;
        uint32_t rig_status;
        const char *what;
        bool shown;
    } cases[] = {
        {1, 1, "a server with RigStatus 1", true},
        {1, 1, "again: not twice", true},
        {0, 1, "a client with RigStatus 1", false},
        {1, 1, "a server again", true},
        {1, 0, "a server with RigStatus 0", false},
        {1, 0, "again: nothing to remove", false},
    };
    SetMenu(window, build_bar(plain_bar(6)));
    for (auto &c : cases) {
        settings.Role = c.role;
        settings.RigStatus = c.rig_status;
        menu_installation(3);
        EXPECT_EQ(dump_menu(bar()), c.shown ? with_item : without) << c.what;
    }
    // An item that is no longer last (something appended after it) is moved last.
    settings.Role = 1;
    settings.RigStatus = 1;
    menu_installation(3);
    AppendMenuA(::skyweave_popup, MF_STRING, 777, "Z");
    menu_installation(3);
    EXPECT_EQ(dump_menu(bar()), dump_desc(plain_bar(6)) + "," + modules_item() + "/3[&Skyweave#" +
                                    std::to_string(MENU_ID_SKYWEAVE) + "[" + seven_commands() +
                                    ",Z#777" + item + "]]");
    settings.Role = 0;
    settings.RigStatus = 0;
}

} // namespace
