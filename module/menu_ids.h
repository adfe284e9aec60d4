/*
 * Command ids of the "&Modules" -> "&Skyweave" menu, and the table of its seven
 * commands with the tests each one passes before it acts. Platform-free, so the
 * table and its rules are unit tested in the native tree too.
 */
#ifndef SKYWEAVE_MODULE_MENU_IDS_H
#define SKYWEAVE_MODULE_MENU_IDS_H

#include <stdint.h>

enum menu_id {
    MENU_MODULES = 21007,
    MENU_SKYWEAVE = 26370,
    MENU_PAUSE_RESUME = 26371,
    MENU_CONFIG = 26372,
    MENU_SHUTDOWN_REMOTES = 26376,
    MENU_ABOUT = 26377,
    MENU_STOP = 26378,
    MENU_START = 26379,
    MENU_UPDATE_DATETIME = 26380,
    /* not one of the seven: the last item of the submenu, only on a server
       with RigStatus 1 (module/rig_status.h) */
    MENU_RIG_STATUS = 26381
};

struct menu_command {
    uint32_t id;
    const char *text;       /* item text, with its access key */
    bool needs_ready;       /* refused with the not-started report while the ready flag is clear */
    bool server_only;       /* refused on a client (role 0) */
    uint8_t packet_type;    /* control datagram it sends, 0 for none */
    uint32_t final_wait_ms; /* wait after that datagram's send */
    bool own_dialog;        /* shows a dialog of its own around stopped or held
                               threads: dropped inside the module's modal loops */
};

enum { MENU_COMMAND_COUNT = 7 };

/* The seven commands in the order they are appended to the "&Skyweave" popup. */
extern const struct menu_command menu_commands[MENU_COMMAND_COUNT];

/* The command whose id equals the whole of wparam, or null: a wparam with a
   non-zero high half (accelerator, control notification) is no command. */
const struct menu_command *find_menu_command(uint32_t wparam);

enum command_verdict {
    COMMAND_RUNS,
    COMMAND_DROPPED,     /* a dialog command while a box or dialog of the module
                            is open: nothing is done, nothing is shown */
    COMMAND_NOT_STARTED, /* the ready test failed */
    COMMAND_SERVER_ONLY  /* the role test failed */
};

/* A dialog command inside one of the module's own modal loops is dropped;
   then the ready test, then the role test (role 0 is a client). */
enum command_verdict command_verdict_for(const struct menu_command *command, uint32_t ready_flag,
                                         int32_t role, bool inside_modal_loop);

extern const char modules_menu_text[];  /* "&Modules" */
extern const char skyweave_menu_text[]; /* "&Skyweave" */
extern const char server_only_text[];
extern const char shutdown_question_text[];
extern const char about_text[];
extern const char rig_status_menu_text[]; /* "Rig status..." */

#endif
