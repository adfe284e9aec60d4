// simhost.exe under Wine, driven through its control channel by the harness:
// start-up order, every command, message boxes and dialogs (also while a
// modal loop runs), the IPC server module through the channel, key events
// from several threads of a module, the recorded shutdown request, separate
// desktops for separate hosts, the scripted flight and the shared clock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "tests/harness/harness.h"

static const int T = 60000;   // generous: the machine may be loaded

// mods is a bit mask of the modules to copy in; 0 gives a host without modules. The check is an
// EXPECT because ASSERT can't be used in a function that returns a value, so the caller goes on
// with dir as it is.
static std::string folder(const char *name, unsigned mods)
{
    std::string dir;
    EXPECT_EQ(harness_make_folder(harness_test_dir(name), "host", mods, nullptr, &dir), 1);
    return dir;
}

// True only for a result of exactly 1. The answer is handed over in either case, so a test can
// look at the text of a refusal as well.
static bool ok(HarnessHost *h, const std::string &cmd, std::string *answer = nullptr)
{
    std::string a;
    int r = harness_host_command(h, cmd, &a);
    if (answer)
        *answer = a;
    return r == 1;
}

// Time stamp (ms) of the first simhost.log line containing text, or -1.
static double log_time(const std::string &log, const std::string &text)
{
    // Finds the text, goes back to the line break before it and reads the number at the start of
    // that line. On the first line there is no break, and reading starts at byte 0.
    size_t at = log.find(text);
    if (at == std::string::npos)
        return -1;
    size_t start = log.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return atof(log.c_str() + start);
}

TEST(SimHost, EmptyFolderStartsInOrderAnswersEverythingAndExits0)
{
    std::string dir = folder("empty", 0);
    HarnessHost h;
    ASSERT_EQ(harness_host_start(&h, dir, {"--menu-delay", "800", "--view-delay", "1600"}), 1)
        << harness_read_file(dir + "/simhost.out");
    std::string a;
    // The view window has the longer delay, so once it is there the menu bar must be there as
    // well.
    ASSERT_TRUE(ok(&h, "wait view 60000", &a)) << a;
    ASSERT_TRUE(ok(&h, "state", &a));
    EXPECT_EQ(harness_field_number(a, "menu", -1), 1);
    EXPECT_EQ(harness_field_number(a, "view", -1), 1);

    std::string log = harness_read_file(dir + "/simhost.log");
    double t_main = log_time(log, "main window created"), t_ctl = log_time(log, "control: listening");
    double t_menu = log_time(log, "menu bar:"), t_view = log_time(log, "view window created");
    ASSERT_GT(t_main, 0) << log;
    EXPECT_LE(t_main, t_ctl);
    // Ten milliseconds less than the delay asked for, as the two log lines are stamped separately
    // from the timer.
    EXPECT_GE(t_menu - t_ctl, 790) << "menu bar after --menu-delay";
    EXPECT_GE(t_view - t_ctl, 1590) << "view window after --view-delay";
    EXPECT_GT(t_view, t_menu);

    ASSERT_TRUE(ok(&h, "menu dump", &a));
    std::vector<std::string> lines = harness_data_lines(a);
    int top = 0;
    for (const std::string &l : lines) {
        std::string path, sub;
        ASSERT_EQ(ctl_field(l, "path", &path), 1) << l;
        // A path without a dot is a top-level item; items in submenus have one.
        if (path.find('.') == std::string::npos) {
            top++;
            ASSERT_EQ(ctl_field(l, "sub", &sub), 1);
            EXPECT_EQ(sub, "3") << "every top-level item opens a submenu: " << l;
        }
    }
    EXPECT_EQ(top, 7) << "default menu bar";
    EXPECT_EQ(harness_field_number(a, "items", -1), 7);

    // Five items and two "&Modules" make 7 again, the same number as the default bar. The total
    // can't show that the bar changed, so the loop below counts the items with id 21007.
    ASSERT_TRUE(ok(&h, "menu rebuild 5 2"));
    ASSERT_TRUE(ok(&h, "menu dump", &a));
    EXPECT_EQ(harness_field_number(a, "items", -1), 7);
    lines = harness_data_lines(a);
    int modules = 0;
    for (const std::string &l : lines) {
        std::string id, text;
        ctl_field(l, "id", &id);
        ctl_field(l, "text", &text);
        if (id == "21007") {
            modules++;
            EXPECT_EQ(text, "&Modules");
        }
    }
    EXPECT_EQ(modules, 2) << "two \"&Modules\" items as another module would add them";

    // Every command gives an answer of the expected kind.
    struct {
        const char *cmd;
        int ok;
    } table[] = {
        {"ping", 1}, {"help", 1}, {"clock", 1}, {"modules", 1}, {"wait modules 1000", 1},
        {"globals read 568 2", 1}, {"globals write 1206 3f", 1}, {"globals read 2047 2", 0},
        {"globals write 2047 0102", 0}, {"globals write 0 xyz", 0},
        {"ipc read 0 4", 0}, {"uipc", 1}, {"keylog", 1}, {"keylog clear", 1}, {"poslog", 1},
        {"poslog clear", 1}, {"cmdlog", 1}, {"pos", 1}, {"pos set 1 2 3 4 5 6", 1}, {"pos set a b c d e f", 0},
        {"flight on", 1}, {"flight off", 1}, {"weather raise", 1}, {"weather clouds 1 100 1", 0},
        {"key 65794", 1}, {"key 65795 0", 1}, {"command 40001", 1}, {"wmcommand 0x10009c41", 1},
        {"ncpaint", 1}, {"post 0x400 1 2", 1}, {"send 0 0 0", 1}, {"msgbox", 1}, {"msgbox all", 1},
        {"msgbox answer ok", 0}, {"msgbox wait 100", 0}, {"msgbox auto off", 1}, {"msgbox auto maybe", 0},
        {"dialog", 0}, {"dialog wait 100", 0}, {"testresult", 1}, {"menu", 0}, {"nosuch", 0},
        {"state \"open", 0},
    };
    for (const auto &c : table) {
        // The result must match exactly, so a broken channel doesn't pass for a refusal. The loop
        // below the table then needs a host that still answers, which makes ASSERT the right
        // check.
        ASSERT_EQ(harness_host_command(&h, c.cmd, &a), c.ok) << c.cmd << " -> " << a;
        std::string s = harness_status_line(a);
        EXPECT_TRUE(s.compare(0, 2, "ok") == 0 || s.compare(0, 3, "err") == 0) << c.cmd;
    }
    ASSERT_TRUE(ok(&h, "globals read 1206 2", &a));
    EXPECT_EQ(harness_status_line(a), "ok 3f01") << "1206 as written, 1207 raised by weather raise";
    ASSERT_TRUE(ok(&h, "cmdlog", &a));
    std::string cmds;
    for (const std::string &l : harness_data_lines(a)) {
        std::string wp;
        ctl_field(l, "wparam", &wp);
        // The blank after each value lets the searches below match its end, so "0x9c41 " isn't
        // found in a longer number. 40001 is 0x9c41.
        cmds += wp + " ";
    }
    EXPECT_NE(cmds.find("0x9c41 "), std::string::npos) << "command 40001 reached the window: " << cmds;
    EXPECT_NE(cmds.find("0x10009c41 "), std::string::npos) << "the raw wParam kept its high half";

    int status = -1;
    ASSERT_TRUE(ok(&h, "close"));
    ASSERT_EQ(harness_host_wait_exit(&h, T, &status), 1);
    EXPECT_EQ(status, 0);
    // Read again because the copy taken near the start ends before the host's last lines.
    log = harness_read_file(dir + "/simhost.log");
    EXPECT_NE(log.find("exit 0"), std::string::npos) << log;
}

TEST(SimHost, MessageBoxAndDialogThroughTheChannel)
{
    std::string dir = folder("boxes", 0);
    HarnessHost h;
    ASSERT_EQ(harness_host_start(&h, dir, {"--menu-delay", "100", "--view-delay", "200"}), 1);
    std::string a;
    // 0x24 is MB_YESNO (4) plus MB_ICONQUESTION (0x20). The command answers while the box is still
    // open. The doubled backslash sends a backslash and an n, which the host turns into a line
    // break.
    ASSERT_TRUE(ok(&h, "testbox 0x24 \"Skyweave 2002\" \"Line one\\nLine two\"", &a));   // yes/no, question
    ASSERT_TRUE(ok(&h, "msgbox wait 60000", &a)) << a;
    std::string v;
    ASSERT_EQ(harness_field(a, "title", &v), 1);
    EXPECT_EQ(v, "Skyweave 2002");
    harness_field(a, "text", &v);
    EXPECT_EQ(v, "Line one\nLine two");
    harness_field(a, "icon", &v);
    EXPECT_EQ(v, "question");
    harness_field(a, "buttons", &v);
    EXPECT_EQ(v, "yes,no");
    harness_field(a, "owner", &v);
    EXPECT_EQ(v, "main");

    // The channel keeps working while the box's modal loop runs.
    EXPECT_TRUE(ok(&h, "menu dump", &a)) << a;
    EXPECT_TRUE(ok(&h, "state", &a));
    // A refused answer must leave the box as it was, because the next line still answers it.
    EXPECT_FALSE(ok(&h, "msgbox answer ok", &a)) << "the box has no OK button";
    ASSERT_TRUE(ok(&h, "msgbox answer no", &a)) << a;
    // The result appears once the UI thread has come back from MessageBox, so it is polled for,
    // not read once.
    EXPECT_EQ(harness_wait_field(&h, "testresult", "box", "7"), 1) << "MessageBox returned IDNO";

    // A policy answers the next boxes on its own.
    ASSERT_TRUE(ok(&h, "msgbox auto yes,ok"));
    ASSERT_TRUE(ok(&h, "testbox 0x10 Err Boom"));
    EXPECT_EQ(harness_wait_field(&h, "testresult", "box", "1"), 1) << "OK clicked by the policy";
    ASSERT_TRUE(ok(&h, "msgbox all", &a));
    std::vector<std::string> boxes = harness_data_lines(a);
    // Closed boxes stay in the list, oldest first, so the second entry is the one that the policy
    // answered.
    ASSERT_EQ(boxes.size(), 2u) << a;
    ctl_field(boxes[1], "answered", &v);
    EXPECT_EQ(v, "auto:ok");
    ctl_field(boxes[1], "icon", &v);
    EXPECT_EQ(v, "error");
    ctl_field(boxes[1], "open", &v);
    EXPECT_EQ(v, "0");
    // The dialog below opens a yes/no box that the test answers itself; with the policy still on,
    // it would be gone before the test could look at its owner.
    ASSERT_TRUE(ok(&h, "msgbox auto off"));

    // The host's own dialog: edit, check, a disabled and a hidden control,
    // a button that opens a box owned by the dialog.
    ASSERT_TRUE(ok(&h, "testdialog"));
    ASSERT_TRUE(ok(&h, "dialog wait 60000 \"Host test dialog\"", &a)) << a;
    ASSERT_TRUE(ok(&h, "dialog get 101", &a));
    harness_field(a, "text", &v);
    EXPECT_EQ(v, "initial") << "WM_INITDIALOG has run before the dialog is reported";
    ASSERT_TRUE(ok(&h, "dialog controls", &a));
    EXPECT_EQ(harness_data_lines(a).size(), 7u) << a;
    ASSERT_TRUE(ok(&h, "dialog get 104", &a));
    EXPECT_EQ(harness_field_number(a, "enabled", -1), 0);
    EXPECT_FALSE(ok(&h, "dialog click 104", &a)) << "a disabled button cannot be clicked";
    EXPECT_FALSE(ok(&h, "dialog click 105", &a)) << "nor a hidden control";
    ASSERT_TRUE(ok(&h, "dialog get 105", &a));
    EXPECT_EQ(harness_field_number(a, "visible", -1), 0);
    ASSERT_TRUE(ok(&h, "dialog settext 101 \"typed text\""));
    ASSERT_TRUE(ok(&h, "dialog click 102"));
    // The click takes effect on the UI thread, so the check state is polled.
    EXPECT_EQ(harness_wait_field(&h, "dialog get 102", "check", "1"), 1);
    ASSERT_TRUE(ok(&h, "dialog click 103"));
    ASSERT_TRUE(ok(&h, "msgbox wait 60000", &a)) << a;
    harness_field(a, "owner", &v);
    // Compares just the seven characters of the prefix, as what follows depends on the dialog.
    EXPECT_EQ(v.compare(0, 7, "dialog:"), 0) << "the question belongs to the dialog: " << v;
    ASSERT_TRUE(ok(&h, "dialog", &a)) << "the dialog is still the open dialog under its box";
    ASSERT_TRUE(ok(&h, "msgbox answer yes"));
    EXPECT_EQ(harness_wait_field(&h, "testresult", "ask", "6"), 1);
    // Esc asks for IDCANCEL; the test dialog ends with 2 for it. Reopen for Enter.
    ASSERT_TRUE(ok(&h, "dialog esc", &a));
    EXPECT_EQ(harness_field_number(a, "id", -1), 2);
    EXPECT_EQ(harness_wait_field(&h, "testresult", "dialog", "2"), 1);
    // The dialog has ended with 2, so the Enter key needs a new one. Results 2, 1 and 3 then tell
    // Esc, Enter and WM_CLOSE apart.
    ASSERT_TRUE(ok(&h, "testdialog"));
    ASSERT_TRUE(ok(&h, "dialog wait 60000"));
    ASSERT_TRUE(ok(&h, "dialog settext 101 second"));
    ASSERT_TRUE(ok(&h, "dialog enter", &a));
    EXPECT_EQ(harness_field_number(a, "id", -1), 1) << "the default button is OK";
    EXPECT_EQ(harness_wait_field(&h, "testresult", "dialog", "1"), 1);
    ASSERT_TRUE(ok(&h, "testresult", &a));
    harness_field(a, "text", &v);
    EXPECT_EQ(v, "second");
    // The refused click on the disabled button must not have reached it at all.
    EXPECT_EQ(harness_field_number(a, "disabled_clicks", -1), 0);
    ASSERT_TRUE(ok(&h, "testdialog"));
    ASSERT_TRUE(ok(&h, "dialog wait 60000"));
    ASSERT_TRUE(ok(&h, "dialog close"));
    EXPECT_EQ(harness_wait_field(&h, "testresult", "dialog", "3"), 1) << "WM_CLOSE ends it with 3";
    EXPECT_EQ(harness_host_close(&h), 1);
}

TEST(SimHost, IpcServerThroughTheChannel)
{
    // The words are given as bytes in memory order, low byte first: 0x27650000 is 00006527 and
    // 0xFADE0006 is 0600defa. Build 3 in the last row changes the first byte to 03.
    struct {
        std::vector<std::string> args;
        const char *version;   // "none": no UIPCMAIN window
        const char *words;     // variables 0x3304 and 0x3308
    } cases[] = {
        {{}, "10085", "000065270600defa"},
        {{"--ipc-version", "10084"}, "10084", "000064270600defa"},
        {{"--no-uipc", "--ipc-build", "3", "--ipc-simulator", "0xFADE0005"}, "none", "030065270500defa"},
    };
    for (const auto &c : cases) {
        std::string dir = folder("ipc", HARNESS_MOD_IPC);
        HarnessHost h;
        ASSERT_EQ(harness_host_start(&h, dir, c.args), 1) << harness_read_file(dir + "/simhost.log");
        std::string a;
        ASSERT_TRUE(ok(&h, "uipc", &a)) << a;
        if (std::string(c.version) == "none")
            EXPECT_EQ(harness_status_line(a), "ok none");
        else
            EXPECT_EQ(std::to_string(harness_field_number(a, "version", -1)), c.version);
        // Goes to the server through the channel, so it also works in the row that has no UIPCMAIN
        // window.
        ASSERT_TRUE(ok(&h, "ipc read 0x3304 8", &a));
        EXPECT_EQ(harness_status_line(a), std::string("ok ") + c.words) << "the version words";
        ASSERT_TRUE(ok(&h, "ipc write 0x330a 3412", &a)) << a;
        ASSERT_TRUE(ok(&h, "ipc read 0x3304 8", &a));
        EXPECT_EQ(harness_status_line(a), std::string("ok ") + c.words) << "are read-only";
        ASSERT_TRUE(ok(&h, "ipc option simulator 0", &a)) << a;
        ASSERT_TRUE(ok(&h, "ipc read 0x3308 4", &a));
        EXPECT_EQ(harness_status_line(a), "ok 00000000") << "the simulator word is an option";
        // 36 bytes from a0 to a9, repeated, written as hex digits.
        std::string block;
        for (int i = 0; i < 36; i++)
            block += "a" + std::to_string(i % 10);
        ASSERT_TRUE(ok(&h, "ipc write 0x560 " + block, &a)) << a;
        ASSERT_TRUE(ok(&h, "globals read 1376 36", &a));
        EXPECT_EQ(harness_status_line(a), "ok " + block) << "the position variables are the globals";
        // 1396 in the globals is variable 0x574, 20 bytes into the position block, so a change
        // made on the host's side must show in the variable.
        ASSERT_TRUE(ok(&h, "globals write 1396 2a000000", &a));
        ASSERT_TRUE(ok(&h, "ipc read 0x574 4", &a));
        EXPECT_EQ(harness_status_line(a), "ok 2a000000") << "both ways";
        ASSERT_TRUE(ok(&h, "ipc write 0x560000 00000200e803", &a)) << a;
        ASSERT_TRUE(ok(&h, "ipc read 0x540000 6", &a));
        EXPECT_EQ(harness_status_line(a), "ok 00000200e803") << "clouds write area feeds the read area";
        ASSERT_TRUE(ok(&h, "weather clouds 1 1000 1 3000 0", &a)) << a;
        ASSERT_TRUE(ok(&h, "ipc read 0x540000 48", &a));
        std::vector<unsigned char> b;
        ASSERT_EQ(harness_answer_bytes(a, &b), 1);
        // The values are 16 bits wide with the low byte first. The raw write above left a 2 in
        // byte 2, so the 1 here can only come from the weather command.
        EXPECT_EQ(b[2] | b[3] << 8, 1);
        EXPECT_EQ(b[4] | b[5] << 8, 1000);
        EXPECT_EQ(b[22] | b[23] << 8, 1);
        EXPECT_EQ(b[28] | b[29] << 8, 3000);
        EXPECT_EQ(b[46] | b[47] << 8, 0);
        ASSERT_TRUE(ok(&h, "globals read 1207 1", &a));
        EXPECT_EQ(harness_status_line(a), "ok 01") << "weather change raised";
        /* answers longer than any fixed line buffer come back whole */
        ASSERT_TRUE(ok(&h, "ipc read 0x540000 600", &a));
        // 600 bytes are 1200 hex digits and the 2048 below are 4096, so a cut-off answer would
        // show in the size.
        ASSERT_EQ(harness_answer_bytes(a, &b), 1) << a.size();
        EXPECT_EQ(b.size(), 600u);
        ASSERT_TRUE(ok(&h, "globals read 0 2048", &a));
        ASSERT_EQ(harness_answer_bytes(a, &b), 1) << a.size();
        EXPECT_EQ(b.size(), 2048u);
        ASSERT_TRUE(ok(&h, "ipc option answer 3"));
        EXPECT_FALSE(ok(&h, "ipc option nosuch 1"));
        ASSERT_TRUE(ok(&h, "ipc count", &a));
        // The channel's own reads and writes are not exchanges and don't add to the count.
        EXPECT_EQ(harness_field_number(a, "count", -1), 0);
        EXPECT_EQ(harness_host_close(&h), 1);
    }
}

// The window class options: the main window takes the class asked for (the
// IPC server, which looks for "FS98MAIN" else "MSCFSMAIN", finds it or not),
// the view window too, and one name for both is refused.
TEST(SimHost, WindowClassOptions)
{
    struct {
        const char *main_class, *view_class;
        bool ipc_attached;
    } cases[] = {
        {"MSCFSMAIN", "MSCFSCHILD", true},
        {"OTHERMAIN", "OTHERCHILD", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.main_class);
        std::string dir = folder("classes", HARNESS_MOD_IPC);
        HarnessHost h;
        ASSERT_EQ(harness_host_start(&h, dir, {"--view-delay", "200", "--main-class", c.main_class,
                                               "--view-class", c.view_class}),
                  1);
        std::string a;
        ASSERT_TRUE(ok(&h, "wait view 60000", &a)) << a;
        std::string log = harness_read_file(dir + "/simhost.log");
        // Checks what the host understood from its options, apart from whether the windows came
        // up.
        EXPECT_NE(log.find(std::string("main_class=") + c.main_class + " view_class=" + c.view_class),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("view window created"), std::string::npos) << log;
        // the IPC server attaches at once or on one of its 200 ms polls
        for (double until = harness_clock_ms() + 10000;;) {
            ASSERT_TRUE(ok(&h, "uipc", &a)) << a;
            if (!c.ipc_attached || harness_status_line(a) != "ok none" || harness_clock_ms() > until)
                break;
            harness_sleep_ms(100);
        }
        EXPECT_EQ(harness_status_line(a) != "ok none", c.ipc_attached) << a;
        EXPECT_EQ(harness_host_close(&h), 1);
    }
    std::string dir = folder("classes-same", 0);
    HarnessHost h;
    // The result is ignored because this start is meant to fail; what counts is the exit status.
    harness_host_start(&h, dir, {"--main-class", "SAMECLASS", "--view-class", "SAMECLASS"}, 20000);
    int status = -1;
    ASSERT_EQ(harness_host_wait_exit(&h, 30000, &status), 1);
    EXPECT_EQ(status, 2) << "bad options";
}

TEST(SimHost, ModuleKeyEventsFromThreadsAndRecordedShutdown)
{
    std::string dir = folder("testmod", 0);
    // The module must be in the folder before the host starts, as it is loaded during start-up.
    ASSERT_EQ(harness_add_module(dir, harness_win32_dir() + "/host/tests/testmod.dll"), 1);
    std::string other_dir = folder("bystander", 0);
    HarnessHost h, other;
    // A second host that takes no part. It is asked again at the end, to show that the module's
    // shutdown request reached no other process.
    ASSERT_EQ(harness_host_start(&other, other_dir, {}), 1);
    ASSERT_EQ(harness_host_start(&h, dir, {}), 1);
    std::string a;
    // The events come from the module's threads after start-up, so the count is waited for. The
    // checks below rely on all 1000 having arrived.
    ASSERT_EQ(harness_wait_field(&h, "state", "keyevents", "1000"), 1) << harness_cmd(&h, "state");
    ASSERT_TRUE(ok(&h, "state", &a));
    EXPECT_EQ(harness_field_number(a, "slot24", -1), 1);
    EXPECT_EQ(harness_field_number(a, "slot24_last", -1), 0x1234);
    EXPECT_EQ(harness_field_number(a, "paused", -1), 0) << "every thread ended with pause off";
    ASSERT_TRUE(ok(&h, "globals read 0x5ff 1", &a));
    EXPECT_EQ(harness_status_line(a), "ok a5") << "the module got the globals block";
    ASSERT_TRUE(ok(&h, "modules", &a));
    ASSERT_EQ(harness_data_lines(a).size(), 1u);
    std::string m = harness_data_lines(a)[0];
    int64_t n;
    EXPECT_TRUE(ctl_field_number(m, "imports", &n) && n == 2) << m;
    EXPECT_TRUE(ctl_field_number(m, "exitwindowsex_slots", &n) && n == 1) << m;
    // The thread list: once the hammers have ended, the lingering thread is
    // the module's one; the UI thread is the host's.
    int of_module = -1, ui = 0;
    for (int i = 0; i < 100 && of_module != 1; i++) {
        if (i)
            harness_sleep_ms(100);
        ASSERT_TRUE(ok(&h, "threads", &a));
        of_module = ui = 0;
        for (const std::string &l : harness_data_lines(a)) {
            // Each comparison gives 0 or 1, so adding it counts the lines that match.
            of_module += l.find("module=testmod.dll") != std::string::npos;
            ui += l.find("ui=1") != std::string::npos && l.find("module=simhost.exe") != std::string::npos;
        }
    }
    EXPECT_EQ(of_module, 1) << a;
    EXPECT_EQ(ui, 1) << a;
    EXPECT_EQ(harness_field_number(a, "threads", -1), (int64_t)harness_data_lines(a).size());

    // Asks for up to 2000 events from the first one on, so that more than 1000 would be noticed.
    ASSERT_TRUE(ok(&h, "keylog 0 2000", &a));
    std::vector<std::string> ev = harness_data_lines(a);
    ASSERT_EQ(ev.size(), 1000u);
    // Per thread, the parameters arrive in order; four threads; times ascend.
    std::vector<int64_t> last(4, -1);
    std::vector<std::string> tids;
    double prev_t = 0;
    for (const std::string &l : ev) {
        int64_t param, event;
        std::string tid, t;
        ASSERT_TRUE(ctl_field_number(l, "param", &param) && ctl_field_number(l, "event", &event)) << l;
        ctl_field(l, "tid", &tid);
        ctl_field(l, "t", &t);
        int k = (int)(param / 1000);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 4);
        EXPECT_EQ(param % 1000, last[k] + 1) << "thread " << k << " events in order";
        last[k] = param % 1000;
        EXPECT_EQ(event, (param % 2) ? 65795 : 65794);
        if (std::find(tids.begin(), tids.end(), tid) == tids.end())
            tids.push_back(tid);
        // Events of different threads mix in the log, but their times must not go backwards, so
        // time stamp and place in the log have to be taken together.
        EXPECT_GE(atof(t.c_str()), prev_t);
        prev_t = atof(t.c_str());
    }
    EXPECT_EQ(tids.size(), 4u);

    int status = -1;
    ASSERT_TRUE(ok(&h, "close"));
    ASSERT_EQ(harness_host_wait_exit(&h, T, &status), 1);
    EXPECT_EQ(status, 0);
    std::string log = harness_read_file(dir + "/simhost.log");
    // The request is written to the log with its arguments and not passed on, so the host can
    // still end in its normal way with status 0.
    EXPECT_NE(log.find("exitwindowsex flags=0x1 reason=0x0"), std::string::npos) << log;
    EXPECT_LT(log.find("exitwindowsex"), log.find("exit 0"));
    EXPECT_NE(log.find("module testmod.dll: 1 of its threads still running"), std::string::npos)
        << log;
    EXPECT_TRUE(ok(&other, "ping")) << "the other host survived the shutdown request";
    EXPECT_EQ(harness_host_close(&other), 1);
}

TEST(SimHost, HostsDoNotSeeEachOthersWindows)
{
    std::string d1 = folder("desk1", HARNESS_MOD_IPC), d2 = folder("desk2", HARNESS_MOD_IPC);
    HarnessHost with, without;
    ASSERT_EQ(harness_host_start(&with, d1, {}), 1);
    // Started while the first host has its UIPCMAIN window open. On a shared desktop this host
    // would find that window and report a version instead of "none".
    ASSERT_EQ(harness_host_start(&without, d2, {"--no-uipc"}), 1);
    std::string a;
    ASSERT_TRUE(ok(&with, "uipc", &a));
    EXPECT_EQ(harness_field_number(a, "version", -1), 10085);
    ASSERT_TRUE(ok(&without, "uipc", &a));
    EXPECT_EQ(harness_status_line(a), "ok none") << "the other host's UIPCMAIN is not visible";
    EXPECT_EQ(harness_host_close(&with), 1);
    EXPECT_EQ(harness_host_close(&without), 1);
}

TEST(SimHost, FlightMovesUnlessPausedOrSlewedAndClockIsShared)
{
    std::string dir = folder("flight", 0);
    HarnessHost h;
    ASSERT_EQ(harness_host_start(&h, dir, {"--flight"}), 1);
    std::string a;
    PosDeg p0, p1;
    // The circuit has a radius of 2 km, about 0.02 to 0.03 degrees here, so 0.05 holds anywhere on
    // it.
    ASSERT_EQ(harness_host_position(&h, &p0), 1);
    EXPECT_NEAR(p0.lat, 47.449, 0.05);
    EXPECT_NEAR(p0.lon, -122.309, 0.05);
    ASSERT_EQ(harness_wait_field(&h, "state", "flight", "1"), 1);
    double end = harness_clock_ms() + T;
    do {
        harness_sleep_ms(100);
        ASSERT_EQ(harness_host_position(&h, &p1), 1);
    } while (p1.heading == p0.heading && harness_clock_ms() < end);
    EXPECT_NE(p1.heading, p0.heading) << "the aircraft turns";

    ASSERT_TRUE(ok(&h, "key 65794"));   // pause on
    harness_sleep_ms(200);              // let a write that was under way land
    ASSERT_TRUE(ok(&h, "state", &a));
    // Two looks at the write counter half a second apart. Equal numbers mean that the flight
    // didn't write, which a comparison of positions alone wouldn't prove.
    int64_t w1 = harness_field_number(a, "poswrites", -1);
    harness_sleep_ms(500);
    ASSERT_TRUE(ok(&h, "state", &a));
    EXPECT_EQ(harness_field_number(a, "poswrites", -1), w1) << "paused: no new position";
    // Pause goes off before slew goes on, so the second half shows that slew stops the flight by
    // itself.
    ASSERT_TRUE(ok(&h, "key 65795"));
    ASSERT_TRUE(ok(&h, "key 65731"));   // slew on
    harness_sleep_ms(200);
    ASSERT_TRUE(ok(&h, "state", &a));
    w1 = harness_field_number(a, "poswrites", -1);
    harness_sleep_ms(500);
    ASSERT_TRUE(ok(&h, "state", &a));
    EXPECT_EQ(harness_field_number(a, "poswrites", -1), w1) << "slewed: no new position";
    ASSERT_TRUE(ok(&h, "key 65730"));

    // Timestamps: the host's clock is this process's CLOCK_MONOTONIC_RAW.
    double before = harness_clock_ms();
    ASSERT_TRUE(ok(&h, "clock", &a));
    double after = harness_clock_ms();
    std::string ms;
    harness_field(a, "ms", &ms);
    // The host's reading must fall between the two taken around the command, give or take a
    // millisecond for rounding.
    EXPECT_GE(atof(ms.c_str()), before - 1.0);
    EXPECT_LE(atof(ms.c_str()), after + 1.0);

    // The flight has to stop before "pos set", or its next write would replace the position.
    // Clearing the log then leaves the entries that belong to this change.
    ASSERT_TRUE(ok(&h, "flight off"));
    ASSERT_TRUE(ok(&h, "poslog clear"));
    ASSERT_TRUE(ok(&h, "state", &a));
    int64_t c0 = harness_field_number(a, "poschanges", -1);
    ASSERT_TRUE(ok(&h, "pos set 10 20 300 1 2 3"));
    end = harness_clock_ms() + T;
    int64_t c1 = c0;
    // The watcher sees the block on its own schedule, so its counter is polled before the log is
    // read.
    while (c1 == c0 && harness_clock_ms() < end) {
        harness_sleep_ms(20);
        ASSERT_TRUE(ok(&h, "state", &a));
        c1 = harness_field_number(a, "poschanges", -1);
    }
    EXPECT_GT(c1, c0) << "the watcher saw the block change";
    ASSERT_EQ(harness_host_position(&h, &p1), 1);
    EXPECT_NEAR(p1.lat, 10, 1e-6);
    EXPECT_NEAR(p1.heading, 3, 1e-6);
    ASSERT_TRUE(ok(&h, "poslog", &a));
    int writes = 0, changes = 0;
    for (const std::string &l : harness_data_lines(a)) {
        std::string k;
        ctl_field(l, "kind", &k);
        writes += k == "write";
        changes += k == "change";
    }
    EXPECT_GE(writes, 1);
    EXPECT_GE(changes, 1) << "the watcher saw the block change";
    // Both kinds carry the FNV-1a 32 hash of the block: the last write and
    // the last change are the block that is there now.
    std::vector<unsigned char> raw;
    ASSERT_EQ(harness_host_position(&h, &p1, &raw), 1);
    // FNV-1a starts from the fixed basis, and for each byte takes the exclusive or first and then
    // multiplies. The 32-bit product is meant to wrap.
    uint32_t want = 2166136261u;
    for (unsigned char byte : raw)
        want = (want ^ byte) * 16777619u;
    std::string last_write, last_change;
    // Each entry overwrites the one before of its kind, so the last hash of each kind is left when
    // the loop ends.
    for (const std::string &l : harness_data_lines(a)) {
        std::string k, hash;
        ctl_field(l, "kind", &k);
        ctl_field(l, "h", &hash);
        (k == "write" ? last_write : last_change) = hash;
    }
    char hex[16];
    // Eight digits with leading zeros, because the hashes are compared as text.
    snprintf(hex, sizeof hex, "%08x", want);
    EXPECT_EQ(last_write, hex) << "the write's hash is the block's";
    EXPECT_EQ(last_change, hex) << "the change's hash is the block's";
    EXPECT_EQ(harness_host_close(&h), 1);
}

// A held flight waits at its first point until `flight on`; the sampler
// writes every look of the watcher (about every 1 ms, moving or not) and
// every block written, whole and on the shared clock.
TEST(SimHost, HeldFlightAndTheSampler)
{
    std::string dir = folder("sampler", 0);
    HarnessHost h;
    double started = harness_clock_ms();
    ASSERT_EQ(harness_host_start(&h, dir, {"--flight", "tour", "--flight-held", "--sample-file", "samples.bin"}), 1);
    std::string a;
    PosDeg p0, p1;
    ASSERT_EQ(harness_host_position(&h, &p0), 1);
    EXPECT_NEAR(p0.lon, 179.99, 1e-6) << "the tour's first point";
    harness_sleep_ms(500);
    ASSERT_EQ(harness_host_position(&h, &p1), 1);
    EXPECT_EQ(p1.lon, p0.lon) << "held: not flying";
    ASSERT_TRUE(ok(&h, "state", &a));
    EXPECT_EQ(harness_field_number(a, "flight", -1), 0);
    ASSERT_TRUE(ok(&h, "flight on"));
    double end = harness_clock_ms() + T;
    do {
        harness_sleep_ms(50);
        ASSERT_EQ(harness_host_position(&h, &p1), 1);
    } while (p1.lon == p0.lon && harness_clock_ms() < end);
    EXPECT_NE(p1.lon, p0.lon) << "flying after flight on";
    harness_sleep_ms(400); // some 20 writes
    ASSERT_TRUE(ok(&h, "flight off"));
    harness_sleep_ms(100);
    ASSERT_TRUE(ok(&h, "pos set 10 20 300 1 2 3"));
    std::vector<unsigned char> set_block;
    ASSERT_EQ(harness_host_position(&h, &p1, &set_block), 1);
    harness_sleep_ms(300);
    double closing = harness_clock_ms();
    EXPECT_EQ(harness_host_close(&h), 1);

    std::vector<HarnessSample> samples;
    ASSERT_EQ(harness_read_samples(dir + "/samples.bin", &samples), 1);
    std::vector<double> looks;
    int writes = 0;
    double set_written = -1, set_seen = -1;
    for (const HarnessSample &s : samples) {
        EXPECT_GE(s.t_ms, started) << "on the harness clock";
        EXPECT_LE(s.t_ms, closing + 5000);
        bool is_set = memcmp(s.block, set_block.data(), POS_SIZE) == 0;
        if (s.kind == 1) {
            writes++;
            if (is_set)
                set_written = s.t_ms;
        } else {
            looks.push_back(s.t_ms);
            if (is_set && set_seen < 0)
                set_seen = s.t_ms;
        }
    }
    EXPECT_GE(writes, 3) << "the flight model's writes";
    ASSERT_GT(set_written, 0) << "pos set is a write too";
    ASSERT_GT(set_seen, 0) << "and the watcher looked at it";
    EXPECT_GE(set_seen, set_written);
    EXPECT_LT(set_seen - set_written, 300.0) << "seen while it stood, before the close";
    ASSERT_GE(looks.size(), 100u);
    std::vector<double> gaps;
    for (size_t i = 1; i < looks.size(); i++)
        gaps.push_back(looks[i] - looks[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GE(gaps.front(), 0.0) << "in time order";
    // A loaded machine stretches some gaps; the shortest tenth still shows
    // the watcher's period.
    EXPECT_LT(gaps[gaps.size() / 10], 3.0) << "a look about every millisecond";
}

TEST(Harness, SocketIdPortAndUdpLoopback)
{
    EXPECT_EQ(harness_socketid_port(5000), 34835);
    EXPECT_EQ(harness_socketid_port(8000), 16415);
    EXPECT_EQ(harness_socketid_port(0x0102), 0x0201);
    // A port of this test's own, not SocketID 5000's: other tests of the
    // suite run beside it in the same namespace and send to the default.
    const uint16_t own = harness_socketid_port(0x5AF1);
    int r1 = harness_udp_receiver(own), r2 = harness_udp_receiver(own);
    ASSERT_GE(r1, 0);
    ASSERT_GE(r2, 0);
    const char msg[] = "sync";
    ASSERT_EQ(harness_udp_send(msg, 4, "127.255.255.255", own, "127.0.0.2"), 4);
    char b[16];
    std::string from;
    uint16_t port = 0;
    EXPECT_EQ(harness_udp_recv(r1, b, sizeof b, 10000, &from, &port), 4);
    EXPECT_EQ(from, "127.0.0.2") << "sent from the chosen source address";
    EXPECT_EQ(harness_udp_recv(r2, b, sizeof b, 10000, nullptr, nullptr), 4) << "both reuse sockets get a broadcast";
    EXPECT_EQ(harness_udp_recv(r1, b, sizeof b, 100, nullptr, nullptr), -1) << "nothing more";
    EXPECT_EQ(harness_udp_send(msg, 4, "255.255.255.255", own), -1) << "never off this machine";
    EXPECT_EQ(harness_udp_send(msg, 4, "10.0.0.1", own), -1);
    harness_udp_close(r1);
    harness_udp_close(r2);
}

// What a test posts while the UI thread is held waits in its queue; "testbusy
// end" lets the thread go long before its time, and the posts are taken in
// the order they were made.
TEST(SimHost, BusySpellEndsOnRequestAndKeepsThePostsInOrder)
{
    std::string dir = folder("busy-end", 0);
    HarnessHost h;
    ASSERT_EQ(harness_host_start(&h, dir, {"--menu-delay", "100", "--view-delay", "200"}), 1);
    ASSERT_TRUE(ok(&h, "wait view"));
    // Taken before the spell starts, so the 30 second limit below is well short of the 60 seconds
    // asked for. If "testbusy end" did nothing, the loop would give up with no lines.
    const double begun = harness_clock_ms();
    ASSERT_TRUE(ok(&h, "testbusy 60000"));
    // The higher number is posted first, so a list sorted by number couldn't pass for one in
    // posting order. 40002 is 0x9c42.
    ASSERT_TRUE(ok(&h, "command 40002"));
    ASSERT_TRUE(ok(&h, "command 40001"));
    std::string a;
    ASSERT_TRUE(ok(&h, "cmdlog", &a));
    EXPECT_TRUE(harness_data_lines(a).empty()) << "held: nothing taken yet: " << a;
    ASSERT_TRUE(ok(&h, "testbusy end"));
    std::vector<std::string> lines;
    // The posts are taken after the UI thread wakes, so the log is polled until both are there.
    while (lines.size() < 2 && harness_clock_ms() - begun < 30000) {
        harness_sleep_ms(20);
        ASSERT_TRUE(ok(&h, "cmdlog", &a));
        lines = harness_data_lines(a);
    }
    ASSERT_EQ(lines.size(), 2u) << "taken once the spell ended, half its time before its end";
    std::string first, second;
    ctl_field(lines[0], "wparam", &first);
    ctl_field(lines[1], "wparam", &second);
    EXPECT_EQ(first, "0x9c42") << "in the order posted";
    EXPECT_EQ(second, "0x9c41");
    EXPECT_NE(harness_read_file(dir + "/simhost.log").find("test busy ended early"), std::string::npos);
    EXPECT_EQ(harness_host_close(&h), 1);
}

TEST(SimHost, BusyUiThreadGivesBusyNotDeadlock)
{
    std::string dir = folder("busy", 0);
    HarnessHost h;
    ASSERT_EQ(harness_host_start(&h, dir, {"--menu-delay", "100", "--view-delay", "200"}), 1);
    ASSERT_TRUE(ok(&h, "wait view"));
    ASSERT_TRUE(ok(&h, "testbusy 12000"));
    // The spell is a posted message: a job sent to the UI thread before the
    // thread has taken it would still be answered, so wait for its start.
    double begun = harness_clock_ms();
    while (harness_read_file(dir + "/simhost.log").find("test busy 12000 ms") == std::string::npos &&
           harness_clock_ms() - begun < 10000)
        harness_sleep_ms(20);
    ASSERT_NE(harness_read_file(dir + "/simhost.log").find("test busy 12000 ms"), std::string::npos)
        << "the spell began";
    std::string a;
    EXPECT_TRUE(ok(&h, "state", &a)) << "memory is read directly, whatever the UI thread does";
    EXPECT_FALSE(ok(&h, "menu dump", &a));
    EXPECT_EQ(harness_status_line(a).compare(0, 8, "err busy"), 0) << a;
    // Once the UI thread is back, the channel works again, and the job that
    // was given up never runs late.
    double end = harness_clock_ms() + T;
    while (!ok(&h, "menu dump", &a) && harness_clock_ms() < end)
        harness_sleep_ms(200);
    EXPECT_EQ(harness_field_number(a, "items", -1), 7);
    EXPECT_EQ(harness_host_close(&h), 1);
}

TEST(Harness, FolderLayout)
{
    std::string parent = harness_test_dir("layout"), dir;
    // The text mixes both kinds of line end on purpose: a plain LF must gain a CR, and a CRLF must
    // not get a second one.
    ASSERT_EQ(harness_make_folder(parent, "pc1", HARNESS_MOD_IPC, "[Settings]\nRole=1\r\nSocketID=5000\n", &dir), 1);
    EXPECT_EQ(dir, parent + "/pc1");
    EXPECT_EQ(harness_read_file(dir + "/skyweavemod.ini"), "[Settings]\r\nRole=1\r\nSocketID=5000\r\n")
        << "LF becomes CRLF, CRLF stays";
    EXPECT_EQ(harness_read_file(dir + "/modules/ipcserver.dll"),
              harness_read_file(harness_modules_dir() + "/ipcserver.dll"));
    // harness_read_file gives an empty string for a file that isn't there, so this comparison
    // shows that it is missing.
    EXPECT_EQ(harness_read_file(dir + "/modules/skyweavemod.dll"), "") << "not chosen, not copied";
    ASSERT_EQ(harness_make_folder(parent, "pc2", 0, nullptr, &dir), 1);
    EXPECT_EQ(harness_read_file(dir + "/skyweavemod.ini"), "") << "no INI asked for";
    // A source that doesn't exist is reported with 0.
    EXPECT_EQ(harness_add_module(dir, parent + "/nosuch.dll"), 0);
}
