/*
 * Helpers for the menu's end-to-end tests: stand-in hosts with the module and
 * a settings file of a given role and port, the module's menu as the host's
 * menu dump shows it, message boxes waited for and answered, and the
 * datagrams a native receiver sees on the sync port.
 */
#ifndef SKYWEAVE_TESTS_MENU_E2E_H
#define SKYWEAVE_TESTS_MENU_E2E_H

#include <stdint.h>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/support/menu_ids.h"

enum { E2E_TIMEOUT_MS = 60000 };

/* SocketIDs: every host or receiver of these tests that opens a port has an id
   of its own, 6201-6299 in menu_e2e_test and 6301-6399 in the command tests,
   so that the programs can run side by side. */

/* A settings file: role 1 server / 0 client, its SocketID, loopback broadcast,
   Interval 20, non-blocking; extra lines go into [Settings]. */
std::string e2e_ini(int role, uint16_t socket_id, const std::string &extra_settings = "",
                    const std::string &data_to_handle = "Position=1\nClouds=1\n");

/* Makes a host folder (all modules, the ini unless null) in a fresh test
   directory of that name (so each host of a test needs its own name) and
   starts the host with the extra arguments. 1/0. */
int e2e_start(HarnessHost *h, const std::string &test, const std::string &name, const char *ini,
              const std::vector<std::string> &args = {});

/* Waits until the module's hook answers WM_NCPAINT (it returns 1), which
   follows its first menu installation. 1/0. */
int e2e_wait_hook(HarnessHost *h);

struct e2e_item {
    std::string path; /* "6", "6.0", "6.0.3" */
    unsigned id;
    unsigned state; /* GetMenuState's word */
    int sub;        /* item count of its submenu, -1 for none */
    std::string text;
};
std::vector<e2e_item> e2e_menu(HarnessHost *h);
/* Compact dump: "path:text#id/state-low-byte" per item, one per line. */
std::string e2e_menu_text(HarnessHost *h);
/* Paths of the top-level items carrying this id. */
std::vector<std::string> e2e_top_paths(const std::vector<e2e_item> &items, unsigned id);
/* The items directly below a path, in order. */
std::vector<e2e_item> e2e_children(const std::vector<e2e_item> &items, const std::string &path);

struct e2e_box {
    int seq = -1;
    std::string title, text, icon, buttons, owner;
};
/* Waits for an unanswered message box (1/0) and reads its line. */
int e2e_wait_box(HarnessHost *h, e2e_box *box, int timeout_ms = E2E_TIMEOUT_MS);
/* Answers it with a button ("ok", "yes", "no"). 1/0. */
int e2e_answer(HarnessHost *h, const e2e_box &box, const std::string &button);
/* Message boxes ever opened (open or not). */
int e2e_box_count(HarnessHost *h);

/* The datagrams that arrive within the wait (each waits up to timeout_ms for
   the next one), until `until` returns true for the collected list. */
std::vector<std::vector<uint8_t>> e2e_collect(int fd, int timeout_ms,
                                              bool (*until)(const std::vector<std::vector<uint8_t>> &));

/* The command's text answer to a posted command, with the host's status. */
std::string e2e_post_command(HarnessHost *h, unsigned id);

/* gtest helpers (failures are reported in the calling test): */
/* Starts a host whose start-up ends with the version warning (the stand-in
   IPC server answers an old version), answers it and waits for the hook:
   start-up is then complete. */
void e2e_start_up(HarnessHost *h, const std::string &test, const std::string &name,
                  const std::string &ini);
/* Posts the command, waits for its dialog (by caption), then from now on has
   the host answer message boxes with OK, ends the dialog without sending
   anything ("dialog esc" or "dialog close") and waits until it is gone. */
void e2e_dialog_opens(HarnessHost *h, unsigned id, const char *caption, const char *ending);
/* Expects exactly this box next (text, or its beginning when prefix is set),
   titled "Skyweave 2002" and owned by the main window, and answers it. */
void e2e_expect_box(HarnessHost *h, const char *text, const char *icon, const char *buttons,
                    const char *answer, bool prefix = false);

#endif
