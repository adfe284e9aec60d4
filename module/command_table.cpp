// The seven menu commands as data: texts, ids, the ready and role tests, and
// the control datagram each one sends. The Win32 glue only looks them up here.
#include "module/menu_ids.h"

#include <stddef.h>

#include "module/base/datagram.h"

const struct menu_command menu_commands[MENU_COMMAND_COUNT] = {
    {MENU_START, "Sta&rt", true, true, PACKET_START, 2000, false},
    {MENU_STOP, "St&op", true, true, PACKET_STOP, 100, false},
    {MENU_PAUSE_RESUME, "&Pause / resume", true, false, 0, 0, false},
    {MENU_UPDATE_DATETIME, "&Update remote date/time...", true, true, 0, 0, true},
    {MENU_CONFIG, "&Config...", false, false, 0, 0, true},
    {MENU_SHUTDOWN_REMOTES, "&Shutdown remotes", true, true, PACKET_SHUTDOWN, 100, false},
    {MENU_ABOUT, "&About", false, false, 0, 0, false},
};

const char modules_menu_text[] = "&Modules";
const char skyweave_menu_text[] = "&Skyweave";
const char rig_status_menu_text[] = "Rig status...";
const char server_only_text[] = "This function is available only on the server PC.";
const char shutdown_question_text[] = "Shutdown remote PCs. Are you sure ?";
const char about_text[] = "Skyweave 2002 - December 2002\n"
                          "\n"
                          "Keeps the Flight Simulator 2002 of every PC on the network\n"
                          "in step with the server's.\n"
                          "Written by the Skyweave developers.\n"
                          "Contact: see the README that came with Skyweave.";

const struct menu_command *find_menu_command(uint32_t wparam)
{
    for (size_t i = 0; i < MENU_COMMAND_COUNT; i++)
        if (menu_commands[i].id == wparam)
            return &menu_commands[i];
    return NULL;
}

enum command_verdict command_verdict_for(const struct menu_command *command, uint32_t ready_flag,
                                         int32_t role, bool inside_modal_loop)
{
    // Only a posted command gets here while a box of the module owns the
    // main window (the menu cannot be clicked then); dropping it loses
    // nothing a user asked for.
    if (command->own_dialog && inside_modal_loop)
        return COMMAND_DROPPED;
    if (command->needs_ready && ready_flag == 0)
        return COMMAND_NOT_STARTED;
    if (command->server_only && role == 0)
        return COMMAND_SERVER_ONLY;
    return COMMAND_RUNS;
}
