// The configuration dialog's window-free rules: the enabled-state rule by role,
// the check-box-to-field table, the priority buttons and the Defaults values.
#include "config/dialogs/dialog_rules.h"

#include <stddef.h>

#include "config/dialogs/dialog_ids.h"

// Holds the configuration dialog's decisions as plain functions and tables, so the window code
// only carries them out. The role picks between a fixed server column and a client column computed
// from three record fields, and config_row_controls turns a row into the control ids to switch.
// Two further tables link check boxes to record fields and radio buttons to priorities. Nothing
// here keeps state: record values come in as arguments, and changes go through the caller's record
// pointer.
bool config_role_is_server(int32_t role)
{
    return role == 1;
}

bool config_row_enabled_client(enum config_rule_row row, uint32_t non_blocking_mode,
                               uint32_t force_update, uint32_t use_pause)
{
    // There is no default label, so a compiler that checks enum switches can point out a new row
    // without a case. A value outside the enum falls through to false, meaning disabled.
    switch (row) {
    case CONFIG_ROW_UPDATE_RATE:
        return non_blocking_mode != 0;
    case CONFIG_ROW_BLOCKING:
        return true;
    case CONFIG_ROW_AUTOSTART:
        return false;
    case CONFIG_ROW_FOLLOWME:
        return true;
    case CONFIG_ROW_FORCE_BOXES:
        return force_update != 0;
    case CONFIG_ROW_FORCE_RAIN:
        return use_pause != 0;
    case CONFIG_ROW_COUNT:
        break;
    }
    return false;
}

/* The server column does not depend on the record. */
static const bool server_column[CONFIG_ROW_COUNT] = {
    true,  /* update rate */
    false, /* blocking mode */
    true,  /* autostart */
    false, /* follow-me buttons and force updating */
    false, /* every / for boxes */
    false, /* force slew in case of rain */
};

void config_rule_states(int32_t role, uint32_t non_blocking_mode, uint32_t force_update,
                        uint32_t use_pause, bool enabled[CONFIG_ROW_COUNT])
{
    bool server = config_role_is_server(role);
    // server_column is read by row number, so its entries must stay in the order of enum
    // config_rule_row. A new row needs an entry there as well as a case in the client function.
    for (int r = 0; r < CONFIG_ROW_COUNT; r++)
        enabled[r] = server ? server_column[r]
                            : config_row_enabled_client((enum config_rule_row)r, non_blocking_mode,
                                                        force_update, use_pause);
}

// Callers walk these lists until they meet 0, so each must end with it and no control in them may
// have the id 0.
static const int row_update_rate[] = {IDC_CFG_INTERVAL, 0};
static const int row_blocking[] = {IDC_CFG_BLOCKING, 0};
static const int row_autostart[] = {IDC_CFG_AUTOSTART, 0};
static const int row_followme[] = {IDC_CFG_USESLEW, IDC_CFG_USEPAUSE, IDC_CFG_FORCEUPDATE, 0};
static const int row_force_boxes[] = {IDC_CFG_FORCEEVERY, IDC_CFG_FORCERATE, 0};
static const int row_force_rain[] = {IDC_CFG_FORCERAIN, 0};
static const int row_none[] = {0};

const int *config_row_controls(enum config_rule_row row)
{
    switch (row) {
    case CONFIG_ROW_UPDATE_RATE:
        return row_update_rate;
    case CONFIG_ROW_BLOCKING:
        return row_blocking;
    case CONFIG_ROW_AUTOSTART:
        return row_autostart;
    case CONFIG_ROW_FOLLOWME:
        return row_followme;
    case CONFIG_ROW_FORCE_BOXES:
        return row_force_boxes;
    case CONFIG_ROW_FORCE_RAIN:
        return row_force_rain;
    case CONFIG_ROW_COUNT:
        break;
    }
    // An empty list instead of null lets callers loop without a check.
    return row_none;
}

// Each entry pairs a control id with a pointer to a record member, so one loop can serve all the
// boxes. An entry with false is still shown from its field when the dialog opens, but its click is
// handled separately.
const struct config_flag_box config_flag_boxes[] = {
    {IDC_CFG_POSITION, &settings_record::Position, true},
    {IDC_CFG_ALLMETEO, &settings_record::AllMeteo, true},
    {IDC_CFG_LANDINGLIGHTS, &settings_record::LandingLights, true},
    {IDC_CFG_FREQUENCIES, &settings_record::Frequencies, true},
    {IDC_CFG_AUTOPILOT, &settings_record::Autopilot, true},
    {IDC_CFG_ENGINE1, &settings_record::Engine1, true},
    {IDC_CFG_CLOUDS, &settings_record::Clouds, true},
    {IDC_CFG_TIME, &settings_record::Time, true},
    {IDC_CFG_CONTROLSURFACES, &settings_record::ControlSurfaces, true},
    {IDC_CFG_SPEEDS, &settings_record::Speeds, true},
    {IDC_CFG_ENGINE2, &settings_record::Engine2, true},
    {IDC_CFG_ENGINE4, &settings_record::Engine4, true},
    {IDC_CFG_ENGINE3, &settings_record::Engine3, true},
    {IDC_CFG_USESLEW, &settings_record::UseSlew, false},
    {IDC_CFG_USEPAUSE, &settings_record::UsePause, false},
    {IDC_CFG_FORCEUPDATE, &settings_record::ForceUpdate, false},
    {IDC_CFG_FORCERAIN, &settings_record::ForceRain, true},
};
// The header declares the array without a size, so other files cannot use sizeof on it and need
// this count.
const int config_flag_box_count = (int)(sizeof config_flag_boxes / sizeof config_flag_boxes[0]);

uint32_t *config_click_flag(struct settings_record *s, int id)
{
    // Both tests must hold: 1044 is in the table, but its set_by_click is false, so the search
    // goes on and ends in null.
    for (int i = 0; i < config_flag_box_count; i++)
        if (config_flag_boxes[i].id == id && config_flag_boxes[i].set_by_click)
            return &(s->*config_flag_boxes[i].field);
    return NULL;
}

// The position in this array is the priority itself, so the order matters: 1028 stands at index 2
// and means priority 2.
const int config_priority_buttons[4] = {IDC_CFG_PRIORITY0, IDC_CFG_PRIORITY1, IDC_CFG_PRIORITY2,
                                        IDC_CFG_PRIORITY3};

int config_priority_of_control(int id)
{
    for (int p = 0; p < 4; p++)
        if (config_priority_buttons[p] == id)
            return p;
    return -1;
}

bool config_defaults_to_record(struct settings_record *s)
{
    // A client (Role 0) gets 0 and a checked Blocking box; a server (Role 1) gets 1 and an
    // unchecked one.
    s->NonBlockingMode = s->Role != 0 ? 1 : 0;
    s->Priority = CONFIG_DEFAULT_PRIORITY;
    s->UseSlew = 1;
    s->UsePause = 0;
    s->ForceRain = 0;
    s->ForceUpdate = 1;
    return s->Role != 1;
}
