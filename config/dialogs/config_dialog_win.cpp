// The configuration dialog (template 27015), which the Config... command
// (module/config_command_win.cpp) shows while synchronisation is stopped. The
// dialog edits the settings record itself: most clicks write their field at
// once, OK saves the record with the values that live only in the boxes,
// Cancel reloads the record from the file.
#include "config/dialogs/dialogs.h"

#include "config/dialogs/dialog_ids.h"
#include "config/dialogs/dialog_rules.h"
#include "config/settings.h"
#include "module/base/process_state.h"

// Shows the configuration dialog and ties its controls to the shared settings record. init_dialog
// fills the controls, then command handles each click, mostly by writing the record directly and
// enabling or disabling the rows that depend on the changed field. The number boxes, the two
// texts, Autostart and the show-errors box stay in their controls until save_and_close reads them.
// Cancel has to reload the file because clicks have already altered the record.
enum { CONFIG_TEXT_BOX_SIZE = 360 }; /* the Every and for texts: at most 359 characters */

static void set_check(HWND dialog, int id, bool on)
{
    // Setting a check by message raises no click notification, so command does not run for it.
    // Callers must therefore update the record and the dependent rows themselves.
    SendMessageA(GetDlgItem(dialog, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

static bool is_checked(HWND dialog, int id)
{
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

static void enable_row(HWND dialog, enum config_rule_row row, bool on)
{
    // Each row's id list ends with 0, so a row without controls simply does nothing.
    for (const int *id = config_row_controls(row); *id; id++)
        EnableWindow(GetDlgItem(dialog, *id), on ? TRUE : FALSE);
}

/* A row as its own handler applies it: the client column, whatever the role
   (on a server the controls that lead here are disabled). */
static void apply_client_row(HWND dialog, enum config_rule_row row)
{
    enable_row(dialog, row,
               config_row_enabled_client(row, settings.NonBlockingMode, settings.ForceUpdate,
                                         settings.UsePause));
}

/* Rows of the rule for the record's role; all of them when rows is null. */
static void apply_rule(HWND dialog, const enum config_rule_row *rows, int count)
{
    // One state per row, indexed by the row's enum value, so a caller's short list can pick out
    // just the rows it wants.
    bool on[CONFIG_ROW_COUNT];
    config_rule_states(settings.Role, settings.NonBlockingMode, settings.ForceUpdate,
                       settings.UsePause, on);
    if (!rows) {
        for (int r = 0; r < CONFIG_ROW_COUNT; r++)
            enable_row(dialog, (enum config_rule_row)r, on[r]);
        return;
    }
    for (int i = 0; i < count; i++)
        enable_row(dialog, rows[i], on[rows[i]]);
}

static void init_dialog(HWND dialog)
{
    SetDlgItemInt(dialog, IDC_CFG_SOCKETID, settings.SocketID, FALSE);
    SetDlgItemInt(dialog, IDC_CFG_INTERVAL, settings.Interval, FALSE);
    SetDlgItemInt(dialog, IDC_CFG_MAXQUEUED, settings.MaxQueuedPackets, FALSE);
    /* these four come from the file, not from the record */
    SetDlgItemInt(dialog, IDC_CFG_FORCEEVERY, read_settings_file_int("Settings", "ForceEvery", 0),
                  FALSE);
    SetDlgItemInt(dialog, IDC_CFG_FORCERATE, read_settings_file_int("Settings", "ForceRate", 0),
                  FALSE);
    set_check(dialog, IDC_CFG_AUTOSTART, read_settings_file_int("Settings", "Autostart", 0) == 1);
    set_check(dialog, IDC_CFG_SHOWERRORS, read_settings_file_int("Settings", "ShowErrors", 0) == 1);

    // The box shows the opposite of the field: NonBlockingMode 0 means Blocking is checked.
    set_check(dialog, IDC_CFG_BLOCKING, settings.NonBlockingMode == 0);
    for (int i = 0; i < config_flag_box_count; i++)
        set_check(dialog, config_flag_boxes[i].id, settings.*config_flag_boxes[i].field != 0);
    set_check(dialog, IDC_CFG_SERVER, settings.Role == 1);
    // Any role other than 1 shows as client, the same test that the enabled-state rule uses.
    set_check(dialog, IDC_CFG_CLIENT, settings.Role != 1);
    // At most one button matches; a Priority outside 0 to 3 leaves all four unchecked.
    for (int p = 0; p < 4; p++)
        set_check(dialog, config_priority_buttons[p], settings.Priority == p);

    // The row states come from the record, not from the checks set above. Null asks for every row.
    apply_rule(dialog, NULL, 0);
}

static void save_and_close(HWND dialog)
{
    char every[CONFIG_TEXT_BOX_SIZE];
    char rate[CONFIG_TEXT_BOX_SIZE];
    // With no success flag asked for, an empty or non-numeric box reads as 0, just like a typed 0.
    UINT socket_id = GetDlgItemInt(dialog, IDC_CFG_SOCKETID, NULL, FALSE);
    UINT interval = GetDlgItemInt(dialog, IDC_CFG_INTERVAL, NULL, FALSE);
    UINT max_queued = GetDlgItemInt(dialog, IDC_CFG_MAXQUEUED, NULL, FALSE);
    // Both texts start empty, so a failed read passes an empty string on instead of uninitialised
    // memory.
    every[0] = rate[0] = '\0';
    GetDlgItemTextA(dialog, IDC_CFG_FORCEEVERY, every, CONFIG_TEXT_BOX_SIZE);
    GetDlgItemTextA(dialog, IDC_CFG_FORCERATE, rate, CONFIG_TEXT_BOX_SIZE);
    every[CONFIG_TEXT_BOX_SIZE - 1] = rate[CONFIG_TEXT_BOX_SIZE - 1] = '\0';
    // Only the values that live in controls are passed. The flags, role and priority are already
    // in the record from their clicks.
    save_settings(socket_id, interval, max_queued, is_checked(dialog, IDC_CFG_AUTOSTART),
                  is_checked(dialog, IDC_CFG_SHOWERRORS), every, rate);
    EndDialog(dialog, 1);
}

static void defaults(HWND dialog)
{
    // Any answer but Yes leaves both the record and the controls as they were.
    if (MessageBoxA(dialog, "Are you sure ?", "Skyweave 2002", MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    SetDlgItemInt(dialog, IDC_CFG_SOCKETID, CONFIG_DEFAULT_SOCKETID, FALSE);
    SetDlgItemInt(dialog, IDC_CFG_INTERVAL, CONFIG_DEFAULT_INTERVAL, FALSE);
    SetDlgItemInt(dialog, IDC_CFG_MAXQUEUED, CONFIG_DEFAULT_MAXQUEUED, FALSE);

    // This changes the record at once, while the number boxes above wait for OK. Role is not
    // touched, and it decides the returned state of the Blocking box.
    bool blocking = config_defaults_to_record(&settings);
    set_check(dialog, IDC_CFG_BLOCKING, blocking);
    for (int p = 0; p < 4; p++)
        set_check(dialog, config_priority_buttons[p], p == CONFIG_DEFAULT_PRIORITY);
    set_check(dialog, IDC_CFG_USESLEW, true);
    set_check(dialog, IDC_CFG_USEPAUSE, false);
    set_check(dialog, IDC_CFG_FORCERAIN, false);
    set_check(dialog, IDC_CFG_FORCEUPDATE, true);

    SetDlgItemInt(dialog, IDC_CFG_FORCEEVERY, CONFIG_DEFAULT_FORCEEVERY, FALSE);
    SetDlgItemInt(dialog, IDC_CFG_FORCERATE, CONFIG_DEFAULT_FORCERATE, FALSE);

    // The autostart and follow-me rows are left out because their state depends on the role alone,
    // which Defaults does not change.
    static const enum config_rule_row rows[] = {CONFIG_ROW_UPDATE_RATE, CONFIG_ROW_BLOCKING,
                                                CONFIG_ROW_FORCE_BOXES, CONFIG_ROW_FORCE_RAIN};
    apply_rule(dialog, rows, (int)(sizeof rows / sizeof rows[0]));
}

static void command(HWND dialog, int id)
{
    // Handles the boxes whose click only stores 0 or 1, through a pointer straight into the
    // record. Use SLEW, Use PAUSE and Force updating return null here and reach the switch below,
    // because they also affect other fields or rows.
    uint32_t *flag = config_click_flag(&settings, id);
    if (flag) {
        *flag = is_checked(dialog, id) ? 1 : 0;
        return;
    }
    int priority = config_priority_of_control(id);
    if (priority >= 0) {
        // The priority buttons each form their own group, so Windows does not clear the others
        // when one is clicked; this loop does. Clicking the third button, for example, clears
        // buttons 0, 1 and 3 and stores 2.
        for (int p = 0; p < 4; p++)
            if (p != priority)
                set_check(dialog, config_priority_buttons[p], false);
        settings.Priority = (uint8_t)priority;
        return;
    }
    switch (id) {
    case IDC_CFG_OK:
        save_and_close(dialog);
        break;
    case IDC_CFG_CANCEL:
        // Clicks have already changed the record, so closing alone would not undo them; reading
        // the file again does.
        load_settings();
        EndDialog(dialog, 1);
        break;
    case IDC_CFG_DEFAULTS:
        defaults(dialog);
        break;
    case IDC_CFG_BLOCKING:
        // The inverse of the box again. Unchecking Blocking stores 1, which makes the update rate
        // row editable on a client.
        settings.NonBlockingMode = is_checked(dialog, IDC_CFG_BLOCKING) ? 0 : 1;
        apply_client_row(dialog, CONFIG_ROW_UPDATE_RATE);
        break;
    case IDC_CFG_SERVER:
        // The two role buttons are separate groups too, so the other one is cleared by hand. Since
        // the role selects the whole column of the rule, every row is applied again.
        set_check(dialog, IDC_CFG_CLIENT, false);
        settings.Role = 1;
        apply_rule(dialog, NULL, 0);
        break;
    case IDC_CFG_CLIENT:
        set_check(dialog, IDC_CFG_SERVER, false);
        settings.Role = 0;
        apply_rule(dialog, NULL, 0);
        break;
    case IDC_CFG_USESLEW:
        // The two fields are kept opposite: checking Use SLEW stores UseSlew 1 and UsePause 0. The
        // rain row follows UsePause, so it is then disabled.
        settings.UseSlew = is_checked(dialog, IDC_CFG_USESLEW) ? 1 : 0;
        settings.UsePause = settings.UseSlew ? 0 : 1;
        set_check(dialog, IDC_CFG_USEPAUSE, false);
        apply_client_row(dialog, CONFIG_ROW_FORCE_RAIN);
        break;
    case IDC_CFG_USEPAUSE:
        settings.UsePause = is_checked(dialog, IDC_CFG_USEPAUSE) ? 1 : 0;
        settings.UseSlew = settings.UsePause ? 0 : 1;
        set_check(dialog, IDC_CFG_USESLEW, false);
        apply_client_row(dialog, CONFIG_ROW_FORCE_RAIN);
        break;
    case IDC_CFG_FORCEUPDATE:
        settings.ForceUpdate = is_checked(dialog, IDC_CFG_FORCEUPDATE) ? 1 : 0;
        // The Every and for boxes can be edited on a client only while forced updating is on.
        apply_client_row(dialog, CONFIG_ROW_FORCE_BOXES);
        break;
    default: /* the edit boxes, Autostart, Don't show IPX errors */
        break;
    }
}

static INT_PTR CALLBACK config_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        init_dialog(dialog);
        return 0; /* no focus set by the dialog manager */
    case WM_COMMAND:
        // The low word is the control's id; the notification code in the high word is not passed
        // on.
        command(dialog, LOWORD(wparam));
        return 0;
    case WM_CLOSE:
        /* neither saves nor reloads: the record keeps the clicks until the
           start-up that follows reloads the file */
        EndDialog(dialog, 1);
        return 1;
    case WM_DESTROY:
        return 1;
    default:
        return 0;
    }
}

void config_dialog(HWND window)
{
    modal_loop_enter();
    // Returns only after EndDialog, so the enter and leave calls enclose the dialog's whole life.
    // The result is ignored, as each way of closing ends it with 1 and what matters is already in
    // the record or the file.
    DialogBoxParamA(module_instance, MAKEINTRESOURCEA(IDD_CONFIGURATION), window,
                    config_dialog_proc, 0);
    modal_loop_leave();
}
