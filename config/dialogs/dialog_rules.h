/*
 * The configuration dialog's rules that need no window: which controls are
 * enabled for a role, which settings field each check box stands for, the
 * priority radio buttons, and the values the Defaults button puts in place.
 * The Win32 dialog procedure only moves these between the record and the
 * controls; keeping them here lets the native tree test them.
 */
#ifndef SKYWEAVE_CONFIG_DIALOGS_DIALOG_RULES_H
#define SKYWEAVE_CONFIG_DIALOGS_DIALOG_RULES_H

#include <stdint.h>

#include "module/base/settings_record.h"

/* The rows of the enabled-state rule. Each row governs one or more controls
   and has a server column and a client column. */
enum config_rule_row {
    CONFIG_ROW_UPDATE_RATE, /* 1009 */
    CONFIG_ROW_BLOCKING,    /* 1011 */
    CONFIG_ROW_AUTOSTART,   /* 1020 */
    CONFIG_ROW_FOLLOWME,    /* 1044, 1045, 1046 */
    CONFIG_ROW_FORCE_BOXES, /* 1048, 1047 */
    CONFIG_ROW_FORCE_RAIN,  /* 1049 */
    CONFIG_ROW_COUNT
};

/* The role counts as server only when it equals 1; anything else is a client. */
bool config_role_is_server(int32_t role);

/* The client column of one row: what the row's own handlers (Blocking mode,
   Use SLEW, Use PAUSE, Force updating) apply, without looking at the role. */
bool config_row_enabled_client(enum config_rule_row row, uint32_t non_blocking_mode,
                               uint32_t force_update, uint32_t use_pause);

/* The whole rule: the enabled state of every row for the role, from the
   record's Role, NonBlockingMode, ForceUpdate and UsePause. */
void config_rule_states(int32_t role, uint32_t non_blocking_mode, uint32_t force_update,
                        uint32_t use_pause, bool enabled[CONFIG_ROW_COUNT]);

/* The control ids governed by a row, ended by 0. */
const int *config_row_controls(enum config_rule_row row);

/* The check boxes that stand for one 0/1 field of the record: the thirteen data
   group boxes and the follow-me boxes. */
struct config_flag_box {
    int id;
    uint32_t settings_record::*field;
    bool set_by_click; /* the box's click writes the field (1044-1046 have handlers of their own) */
};
extern const struct config_flag_box config_flag_boxes[];
extern const int config_flag_box_count;

/* The record field of a box whose click simply stores its check state; null
   for every other id. */
uint32_t *config_click_flag(struct settings_record *s, int id);

/* Priority radio buttons: the id for a priority 0-3, and the priority of an
   id (-1 if the id is not one of them). */
extern const int config_priority_buttons[4];
int config_priority_of_control(int id);

/* The Defaults button's values for the three network boxes and the two
   force-update boxes (the record's fields change only when OK saves them). */
enum {
    CONFIG_DEFAULT_SOCKETID = 8000,
    CONFIG_DEFAULT_INTERVAL = 5,
    CONFIG_DEFAULT_MAXQUEUED = 1,
    CONFIG_DEFAULT_FORCEEVERY = 20,
    CONFIG_DEFAULT_FORCERATE = 2000,
    CONFIG_DEFAULT_PRIORITY = 3
};

/* The record's part of the Defaults button: NonBlockingMode by role, Priority
   3, Use SLEW on, Use PAUSE off, rain off, forced updates on. Returns whether
   the Blocking mode box is to be checked (any role but the server). */
bool config_defaults_to_record(struct settings_record *s);

#endif
