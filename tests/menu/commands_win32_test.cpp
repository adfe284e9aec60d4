// The seven commands: the ready test, then the role test, with their texts;
// the control datagrams sent only while the sync thread is held, and the flag
// steps around letting it go; the commands before the first start-up.
#include <gtest/gtest.h>

#include <string.h>

#include "config/settings.h"
#include "module/base/datagram.h"
#include "module/base/process_state.h"
#include "module/menu.h"
#include "tests/menu/menu_fakes.h"
#include "tests/menu/menu_test_window.h"

namespace {

typedef std::vector<std::string> calls;

const char not_ready_only[] = "not_started_report";

struct command_case {
    const char *name;
    WPARAM wparam;
    uint32_t ready;
    int32_t role;
    bool thread;         /* a sync thread exists */
    bool open;           /* the transport is open */
    uint32_t paused;     /* paused state before */
    uint32_t started;    /* started flag before */
    int answer;          /* what a message box answers */
    calls expected;      /* the calls, in order */
    const char *box;     /* the text of the one box shown, or null */
    UINT box_type;
    uint8_t type_after;  /* byte 0 of the buffer afterwards */
    uint32_t started_after, resend_after, paused_after;
};

const uint8_t untouched = 7; // byte 0 as the last data datagram left it

std::vector<command_case> cases(void)
{
    const char *server_only = "This function is available only on the server PC.";
    const char *question = "Shutdown remote PCs. Are you sure ?";
    const UINT error = MB_OK | MB_ICONERROR;
    return {
        // Server, started up.
        {"Start", MENU_START, 1, 1, true, true, 0, 0, IDOK,
         {"hold", "send 105 open held", "release started=1 resend=0"}, NULL, 0, PACKET_START, 1, 1, 0},
        {"Stop", MENU_STOP, 1, 1, true, true, 0, 1, IDOK,
         {"hold", "send 104 open held", "release started=0 resend=0"}, NULL, 0, PACKET_STOP, 0, 0, 0},
        {"Shutdown remotes, Yes", MENU_SHUTDOWN_REMOTES, 1, 1, true, true, 0, 1, IDYES,
         {"box", "hold", "send 100 open held", "release started=1 resend=0"}, question,
         MB_YESNO | MB_ICONQUESTION, PACKET_SHUTDOWN, 1, 0, 0},
        {"Shutdown remotes, No", MENU_SHUTDOWN_REMOTES, 1, 1, true, true, 0, 1, IDNO, {"box"},
         question, MB_YESNO | MB_ICONQUESTION, untouched, 1, 0, 0},
        {"Pause", MENU_PAUSE_RESUME, 1, 1, true, true, 0, 0, IDOK, {"pause(message)"}, NULL, 0,
         untouched, 0, 0, 1},
        {"Resume", MENU_PAUSE_RESUME, 1, 1, true, true, 1, 0, IDOK, {"resume(message)"}, NULL, 0,
         untouched, 0, 0, 0},
        {"Update remote date/time", MENU_UPDATE_DATETIME, 1, 1, true, true, 0, 0, IDOK,
         {"datetime_command(main)"}, NULL, 0, untouched, 0, 0, 0},
        {"Config", MENU_CONFIG, 1, 1, true, true, 0, 0, IDOK, {"config_command(main)"}, NULL, 0,
         untouched, 0, 0, 0},
        {"About", MENU_ABOUT, 1, 1, true, true, 0, 0, IDOK, {"box"}, "", MB_OK | MB_ICONQUESTION,
         untouched, 0, 0, 0},

        // A client: the four server-only commands are refused, the rest work.
        {"client Start", MENU_START, 1, 0, true, true, 0, 0, IDOK, {"box"}, server_only, error,
         untouched, 0, 0, 0},
        {"client Stop", MENU_STOP, 1, 0, true, true, 0, 1, IDOK, {"box"}, server_only, error,
         untouched, 1, 0, 0},
        {"client Update", MENU_UPDATE_DATETIME, 1, 0, true, true, 0, 0, IDOK, {"box"}, server_only,
         error, untouched, 0, 0, 0},
        {"client Shutdown", MENU_SHUTDOWN_REMOTES, 1, 0, true, true, 0, 1, IDYES, {"box"},
         server_only, error, untouched, 1, 0, 0},
        {"client Pause", MENU_PAUSE_RESUME, 1, 0, true, true, 0, 1, IDOK, {"pause(message)"}, NULL,
         0, untouched, 1, 0, 1},
        {"client Config", MENU_CONFIG, 1, 0, true, true, 0, 1, IDOK, {"config_command(main)"}, NULL,
         0, untouched, 1, 0, 0},
        {"client About", MENU_ABOUT, 1, 0, true, true, 0, 1, IDOK, {"box"}, "",
         MB_OK | MB_ICONQUESTION, untouched, 1, 0, 0},

        // Ready flag clear: the not-started report, before the role test.
        {"not ready Start", MENU_START, 0, 1, false, false, 0, 0, IDOK, {not_ready_only}, NULL, 0,
         untouched, 0, 0, 0},
        {"not ready Stop", MENU_STOP, 0, 1, false, false, 0, 1, IDOK, {not_ready_only}, NULL, 0,
         untouched, 1, 0, 0},
        {"not ready Pause", MENU_PAUSE_RESUME, 0, 1, false, false, 1, 0, IDOK, {not_ready_only},
         NULL, 0, untouched, 0, 0, 1},
        {"not ready Update", MENU_UPDATE_DATETIME, 0, 1, false, false, 0, 0, IDOK,
         {not_ready_only}, NULL, 0, untouched, 0, 0, 0},
        {"not ready Shutdown", MENU_SHUTDOWN_REMOTES, 0, 1, false, false, 0, 0, IDYES,
         {not_ready_only}, NULL, 0, untouched, 0, 0, 0},
        {"not ready client Start: ready test first", MENU_START, 0, 0, false, false, 0, 0, IDOK,
         {not_ready_only}, NULL, 0, untouched, 0, 0, 0},
        {"not ready Config", MENU_CONFIG, 0, 0, false, false, 0, 0, IDOK, {"config_command(main)"},
         NULL, 0, untouched, 0, 0, 0},
        {"not ready About", MENU_ABOUT, 0, 0, false, false, 0, 0, IDOK, {"box"}, "",
         MB_OK | MB_ICONQUESTION, untouched, 0, 0, 0},

        // Before the first start-up: ready, but no thread and a closed transport.
        {"early Start", MENU_START, 1, 1, false, false, 0, 0, IDOK, {"send 105 closed unheld"},
         NULL, 0, PACKET_START, 1, 1, 0},
        {"early Stop", MENU_STOP, 1, 1, false, false, 0, 1, IDOK, {"send 104 closed unheld"}, NULL,
         0, PACKET_STOP, 0, 0, 0},
        {"early Shutdown", MENU_SHUTDOWN_REMOTES, 1, 1, false, false, 0, 0, IDYES,
         {"box", "send 100 closed unheld"}, question, MB_YESNO | MB_ICONQUESTION, PACKET_SHUTDOWN,
         0, 0, 0},

        // No command at all.
        {"between Config and Shutdown", 26374, 1, 1, true, true, 0, 0, IDOK, {}, NULL, 0,
         untouched, 0, 0, 0},
        {"Start id with a high half", MAKEWPARAM(MENU_START, 1), 1, 1, true, true, 0, 0, IDOK, {},
         NULL, 0, untouched, 0, 0, 0},
        {"the Skyweave popup's id", MENU_SKYWEAVE, 1, 1, true, true, 0, 0, IDOK, {}, NULL, 0,
         untouched, 0, 0, 0},
    };
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        main_window = make_test_window();
    }
    void TearDown() override
    {
        DestroyWindow(main_window);
        main_window = NULL;
    }
};

TEST_F(Commands, Table)
{
    for (const command_case &c : cases()) {
        SCOPED_TRACE(c.name);
        fake_reset();
        set_ready_flag(c.ready);
        settings.Role = c.role;
        fake_set_sync_thread(c.thread);
        fake_set_transport_open(c.open);
        set_paused_state(c.paused);
        set_started_flag(c.started);
        fake_set_box_answer(c.answer);
        for (int i = 1; i < DATAGRAM_SIZE; i++)
            datagram_buffer[i] = (uint8_t)(i * 13);
        datagram_buffer[DATAGRAM_TYPE] = untouched;

        menu_command(main_window, c.wparam);

        EXPECT_EQ(fake_calls(), c.expected);
        std::vector<fake_box> boxes = fake_boxes();
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            if (*c.box)
                EXPECT_EQ(boxes[0].text, c.box);
            else
                EXPECT_EQ(boxes[0].text.rfind("Skyweave 2002 - December 2002\n\n", 0), 0u)
                    << "About begins with its line and an empty line: " << boxes[0].text;
            EXPECT_EQ(boxes[0].type, c.box_type);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(datagram_buffer[DATAGRAM_TYPE], c.type_after);
        bool rest_kept = true;
        for (int i = 1; i < DATAGRAM_SIZE; i++)
            rest_kept &= datagram_buffer[i] == (uint8_t)(i * 13);
        EXPECT_TRUE(rest_kept) << "only byte 0 is written";
        EXPECT_EQ(started_flag.load(), c.started_after) << "started flag";
        EXPECT_EQ(weather_resend_flag.load(), c.resend_after) << "weather resend flag";
        EXPECT_EQ(paused_state.load(), c.paused_after) << "paused state";
        EXPECT_EQ(ready_flag.load(), c.ready) << "the ready flag is not touched";
    }
}

TEST_F(Commands, AboutTextFitsAndHasMoreThanItsFirstLine)
{
    menu_command(main_window, MENU_ABOUT);
    ASSERT_EQ(fake_boxes().size(), 1u);
    std::string text = fake_boxes()[0].text;
    size_t lines = 1;
    for (char ch : text)
        lines += ch == '\n';
    EXPECT_GE(lines, 4u) << "title line, empty line, author and contact";
    EXPECT_LT(text.size(), 1024u);
}

} // namespace

namespace {

class CommandsInsideABox : public Commands {};

// A command posted to the main window while one of the module's boxes is open
// is dispatched inside the box's loop: the two commands with a dialog of
// their own are dropped there, with nothing shown or changed; the others run.
TEST_F(CommandsInsideABox, DialogCommandsDroppedOthersRun)
{
    settings.Role = 1;
    set_ready_flag(1);
    fake_set_while_box_open([&] {
        menu_command(main_window, MENU_CONFIG);
        menu_command(main_window, MENU_UPDATE_DATETIME);
        menu_command(main_window, MENU_ABOUT);
    });
    menu_command(main_window, MENU_ABOUT);
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"box", "box"}))
        << "the outer About box, the inner About box, and nothing else";
    EXPECT_EQ(fake_boxes().size(), 2u);

    // Once the box has gone they run.
    menu_command(main_window, MENU_CONFIG);
    menu_command(main_window, MENU_UPDATE_DATETIME);
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"box", "box", "config_command(main)",
                                                      "datetime_command(main)"}));
}

} // namespace
