// The command table: the seven items in their order with their texts and ids,
// the exact-wParam look-up, and the ready test before the role test.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "module/base/datagram.h"
#include "module/menu_ids.h"
#include "tests/support/menu_ids.h"

TEST(CommandTable, ItemsInAppendOrder)
{
    struct {
        uint32_t id;
        const char *text;
        bool needs_ready, server_only;
        uint8_t packet;
        uint32_t final_wait;
        bool own_dialog;
    } expected[] = {
        {MENU_ID_START, "Sta&rt", true, true, 105, 2000, false},
        {MENU_ID_STOP, "St&op", true, true, 104, 100, false},
        {MENU_ID_PAUSE_RESUME, "&Pause / resume", true, false, 0, 0, false},
        {MENU_ID_UPDATE_DATETIME, "&Update remote date/time...", true, true, 0, 0, true},
        {MENU_ID_CONFIG, "&Config...", false, false, 0, 0, true},
        {MENU_ID_SHUTDOWN_REMOTES, "&Shutdown remotes", true, true, 100, 100, false},
        {MENU_ID_ABOUT, "&About", false, false, 0, 0, false},
    };
    ASSERT_EQ((int)(sizeof expected / sizeof expected[0]), (int)MENU_COMMAND_COUNT);
    for (int i = 0; i < MENU_COMMAND_COUNT; i++) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(menu_commands[i].id, expected[i].id);
        EXPECT_STREQ(menu_commands[i].text, expected[i].text);
        EXPECT_EQ(menu_commands[i].needs_ready, expected[i].needs_ready);
        EXPECT_EQ(menu_commands[i].server_only, expected[i].server_only);
        EXPECT_EQ(menu_commands[i].packet_type, expected[i].packet);
        EXPECT_EQ(menu_commands[i].final_wait_ms, expected[i].final_wait);
        EXPECT_EQ(menu_commands[i].own_dialog, expected[i].own_dialog);
    }
    EXPECT_STREQ(modules_menu_text, "&Modules");
    EXPECT_STREQ(skyweave_menu_text, "&Skyweave");
    EXPECT_EQ((uint32_t)MENU_MODULES, (uint32_t)MENU_ID_MODULES);
    EXPECT_EQ((uint32_t)MENU_SKYWEAVE, (uint32_t)MENU_ID_SKYWEAVE);
}

TEST(CommandTable, LookUpByWholeWparam)
{
    std::set<uint32_t> ids;
    for (int i = 0; i < MENU_COMMAND_COUNT; i++) {
        uint32_t id = menu_commands[i].id;
        ids.insert(id);
        EXPECT_EQ(find_menu_command(id), &menu_commands[i]);
        // Accelerators (high half 1) and control notifications are no commands.
        for (uint32_t high : {1u, 0x300u, 0xFFFFu})
            EXPECT_EQ(find_menu_command(high << 16 | id), nullptr) << id << " high " << high;
    }
    EXPECT_EQ(ids.size(), (size_t)MENU_COMMAND_COUNT) << "ids are distinct";
    // the two popups, the gap between Config and Shutdown remotes, and past the last
    for (uint32_t other : {0u, (uint32_t)MENU_ID_MODULES, (uint32_t)MENU_ID_SKYWEAVE,
                           MENU_ID_CONFIG + 1u, MENU_ID_CONFIG + 2u, MENU_ID_CONFIG + 3u,
                           MENU_ID_UPDATE_DATETIME + 1u, 0xFFFFFFFFu})
        EXPECT_EQ(find_menu_command(other), nullptr) << other;
}

TEST(CommandTable, ModalLoopTestThenReadyTestThenRoleTest)
{
    struct {
        uint32_t id, ready;
        int32_t role;
        bool modal; /* one of the module's boxes or dialogs is open */
        command_verdict verdict;
    } cases[] = {
        {MENU_START, 1, 1, false, COMMAND_RUNS},
        {MENU_START, 1, 0, false, COMMAND_SERVER_ONLY},
        {MENU_START, 0, 0, false, COMMAND_NOT_STARTED},
        {MENU_START, 0, 1, false, COMMAND_NOT_STARTED},
        {MENU_START, 1, 5, false, COMMAND_RUNS}, // any role but 0 counts as a server
        {MENU_STOP, 1, 0, false, COMMAND_SERVER_ONLY},
        {MENU_UPDATE_DATETIME, 1, 0, false, COMMAND_SERVER_ONLY},
        {MENU_SHUTDOWN_REMOTES, 1, 0, false, COMMAND_SERVER_ONLY},
        {MENU_SHUTDOWN_REMOTES, 0, 0, false, COMMAND_NOT_STARTED},
        {MENU_PAUSE_RESUME, 1, 0, false, COMMAND_RUNS},
        {MENU_PAUSE_RESUME, 0, 1, false, COMMAND_NOT_STARTED},
        {MENU_CONFIG, 0, 0, false, COMMAND_RUNS},
        {MENU_ABOUT, 0, 0, false, COMMAND_RUNS},
        {MENU_ABOUT, 1, 0, false, COMMAND_RUNS},
        // Inside a modal loop of the module the two dialog commands are
        // dropped before any test that would show a box; the others go on.
        {MENU_CONFIG, 1, 1, true, COMMAND_DROPPED},
        {MENU_CONFIG, 0, 0, true, COMMAND_DROPPED},
        {MENU_UPDATE_DATETIME, 1, 1, true, COMMAND_DROPPED},
        {MENU_UPDATE_DATETIME, 0, 0, true, COMMAND_DROPPED},
        {MENU_START, 1, 1, true, COMMAND_RUNS},
        {MENU_START, 0, 1, true, COMMAND_NOT_STARTED},
        {MENU_PAUSE_RESUME, 1, 0, true, COMMAND_RUNS},
        {MENU_SHUTDOWN_REMOTES, 1, 0, true, COMMAND_SERVER_ONLY},
        {MENU_ABOUT, 1, 0, true, COMMAND_RUNS},
    };
    for (const auto &c : cases)
        EXPECT_EQ(command_verdict_for(find_menu_command(c.id), c.ready, c.role, c.modal), c.verdict)
            << "id " << c.id << " ready " << c.ready << " role " << c.role << " modal " << c.modal;
}

TEST(CommandTable, MessageTexts)
{
    EXPECT_STREQ(server_only_text, "This function is available only on the server PC.");
    EXPECT_STREQ(shutdown_question_text, "Shutdown remote PCs. Are you sure ?");
    EXPECT_EQ(std::string(about_text).rfind("Skyweave 2002 - December 2002\n\n", 0), 0u);
}
