// The main window hook on a real window: what is passed on and what it
// returns, menu upkeep after repaints and commands, the close sequence, and
// hook calls that arrive while a message box is open.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "module/base/process_state.h"
#include "module/menu.h"
#include "tests/menu/menu_fakes.h"
#include "tests/menu/menu_test_window.h"
#include "tests/support/menu_ids.h"

namespace {

// The hook is installed once per process, so every test here shares one window.
HWND hooked_window(void)
{
    static HWND window;
    if (!window) {
        window = make_test_window();
        main_window = window;
        hook_installation();
    }
    return window;
}

std::string installed(const std::vector<item_desc> &bar, const char *modules_state = "")
{
    std::string seven = seven_commands();
    return dump_desc(bar) + ",&Modules#" + std::to_string(MENU_ID_MODULES) + modules_state +
           "[&Skyweave#" + std::to_string(MENU_ID_SKYWEAVE) + "[" + seven + "]]";
}

class MainWindowHook : public ::testing::Test {
protected:
    HWND window = NULL;
    void SetUp() override
    {
        fake_reset();
        window = hooked_window();
        main_window = window;
        menu_allowed_flag = 1;
        menu_installation_guard = 1;
        settings.Role = 1;
        replace_bar(plain_bar(6));
        clear_window_log();
    }
    void TearDown() override
    {
        replace_bar({});
        menu_allowed_flag = 1;
    }
    void replace_bar(const std::vector<item_desc> &items)
    {
        HMENU old = GetMenu(window);
        SetMenu(window, items.empty() ? NULL : build_bar(items));
        if (old)
            DestroyMenu(old);
    }
    std::string bar(void)
    {
        return dump_menu(GetMenu(window));
    }
};

TEST_F(MainWindowHook, InstalledOnce)
{
    EXPECT_EQ((WNDPROC)(LONG_PTR)GetWindowLongA(window, GWL_WNDPROC), main_window_hook);
    WNDPROC before = previous_window_procedure;
    ASSERT_TRUE(before != NULL);
    hook_installation();
    EXPECT_EQ(previous_window_procedure, before) << "a second installation changes nothing";
    EXPECT_EQ(SendMessageA(window, WM_USER + 5, 0, 0), 1234) << "no loop through the hook";
    EXPECT_EQ(count_logged(WM_USER + 5), 1u);
}

TEST_F(MainWindowHook, PassesOnAndReturns)
{
    struct {
        const char *name;
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        LRESULT result;
        size_t boxes; /* About boxes shown */
    } cases[] = {
        {"other message: the previous result", WM_USER + 5, 11, 22, 1234, 0},
        {"frame repaint", WM_NCPAINT, 1, 0, 1, 0},
        {"own command, passed on as well", WM_COMMAND, MENU_ABOUT, 0, 1, 1},
        {"accelerator with the About id", WM_COMMAND, MAKEWPARAM(MENU_ABOUT, 1), 0, 1, 0},
        {"control notification with the About id", WM_COMMAND, MAKEWPARAM(MENU_ABOUT, 0x300),
         (LPARAM)window, 1, 0},
        {"the host's own command", WM_COMMAND, 40001, 0, 1, 0},
        {"a container id is no command", WM_COMMAND, MENU_SKYWEAVE, 0, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake_reset();
        clear_window_log();
        EXPECT_EQ(SendMessageA(window, c.message, c.wparam, c.lparam), c.result);
        std::vector<logged_message> log = window_log();
        bool passed = false;
        for (const logged_message &m : log)
            passed |= m.message == c.message && m.wparam == c.wparam && m.lparam == c.lparam;
        EXPECT_TRUE(passed) << "the message reached the previous procedure unchanged";
        EXPECT_EQ(fake_boxes().size(), c.boxes) << "only the exact id is a command";
    }
}

TEST_F(MainWindowHook, UpkeepPutsTheMenuBack)
{
    SendMessageA(window, WM_NCPAINT, 1, 0);
    EXPECT_EQ(bar(), installed(plain_bar(6))) << "enabled when it comes from upkeep";

    // The host rebuilds its bar without the menu: five items are left alone...
    replace_bar(plain_bar(5));
    SendMessageA(window, WM_NCPAINT, 1, 0);
    SendMessageA(window, WM_COMMAND, 40001, 0);
    EXPECT_EQ(bar(), dump_desc(plain_bar(5)));
    // ...six get it back at the next command or repaint.
    replace_bar(plain_bar(6));
    SendMessageA(window, WM_COMMAND, 40001, 0);
    EXPECT_EQ(bar(), installed(plain_bar(6)));
    SendMessageA(window, WM_NCPAINT, 1, 0);
    EXPECT_EQ(bar(), installed(plain_bar(6))) << "in place: nothing more";
}

TEST_F(MainWindowHook, UpkeepComparesTheTwoStateWords)
{
    // "&Modules" first: its state word and the first item's are the same
    // word, so upkeep does not run the installation.
    std::vector<item_desc> items = plain_bar(5);
    items.insert(items.begin(), popup_item("&Modules", MENU_MODULES, {}));
    replace_bar(items);
    SendMessageA(window, WM_NCPAINT, 1, 0);
    EXPECT_EQ(bar(), dump_desc(items)) << "equal words: no installation";
    menu_installation(0);
    EXPECT_NE(bar(), dump_desc(items)) << "the installation itself would have added Skyweave";
}

TEST_F(MainWindowHook, CloseSequence)
{
    /* Whether a thread exists decides the stop, whatever the ready flag says. */
    struct {
        const char *name;
        bool thread;
        uint32_t ready;
        std::vector<std::string> calls; /* before the message is passed on */
    } cases[] = {
        {"started: threads stopped, then the transport closed", true, 1,
         {"stop_threads", "close_transport", "passed on"}},
        {"not ready, no thread: only the transport closed", false, 0,
         {"close_transport", "passed on"}},
        {"not ready, a thread a failed start-up left: stopped all the same", true, 0,
         {"stop_threads", "close_transport", "passed on"}},
        {"ready before the first start-up, no thread: only the transport closed", false, 1,
         {"close_transport", "passed on"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake_reset();
        menu_allowed_flag = 1;
        set_ready_flag(c.ready);
        fake_set_sync_thread(c.thread);
        replace_bar(plain_bar(6));
        std::vector<std::string> at_pass_on;
        BYTE allowed_at_pass_on = 1;
        set_message_action(WM_CLOSE, [&] {
            at_pass_on = fake_calls();
            at_pass_on.push_back("passed on");
            allowed_at_pass_on = menu_allowed_flag;
        });
        EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 77) << "the previous procedure's result";
        set_message_action(0, nullptr);
        EXPECT_EQ(at_pass_on, c.calls);
        EXPECT_EQ(allowed_at_pass_on, 0) << "menu allowed flag clear before passing on";

        // Closed: repaints and commands no longer touch the menu; commands still run.
        std::string before = bar();
        SendMessageA(window, WM_NCPAINT, 1, 0);
        SendMessageA(window, WM_COMMAND, MENU_ABOUT, 0);
        EXPECT_EQ(bar(), before) << "no installation after the close";
        EXPECT_EQ(fake_boxes().size(), 1u) << "About still answers";
    }
}

TEST_F(MainWindowHook, HookCallsDuringAnOpenMessageBox)
{
    SendMessageA(window, WM_NCPAINT, 1, 0);
    std::string complete = bar();
    std::string during;
    fake_set_while_box_open([&] {
        // What a nested message loop delivers while the box is open.
        SendMessageA(window, WM_NCPAINT, 1, 0);
        SendMessageA(window, WM_COMMAND, 40001, 0);
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(MENU_START, 1), 0);
        during = bar();
    });
    SendMessageA(window, WM_COMMAND, MENU_ABOUT, 0);
    EXPECT_EQ(during, complete) << "nothing changed while the box was open";
    EXPECT_EQ(bar(), complete);
    EXPECT_EQ(fake_calls(), std::vector<std::string>{"box"}) << "no command ran inside";
}

} // namespace
