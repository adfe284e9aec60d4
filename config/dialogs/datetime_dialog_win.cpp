// Update remote date/time...: dialog 2000 edits the host's clock and the PC's
// date, and OK broadcasts them in a date/time datagram (type 112) while the
// sync thread is held, so the buffer and the socket are the dialog's alone;
// with the Local box checked it applies them here too (sync/datetime_apply.h).
#include "config/dialogs/dialogs.h"

#include <time.h>

#include "config/date_rules.h"
#include "config/dialogs/dialog_ids.h"
#include "module/base/host_interface.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "sync/datetime_apply.h"
#include "sync/transport.h"

static void set_box(HWND dialog, int id, uint8_t value)
{
    char text[DATETIME_BOX_TEXT_SIZE];
    datetime_box_text(value, text);
    SetDlgItemTextA(dialog, id, text);
}

static uint8_t box_byte(HWND dialog, int id)
{
    /* text that is not a number reads as 0 */
    return datetime_byte(GetDlgItemInt(dialog, id, NULL, FALSE));
}

static void init_dialog(HWND dialog)
{
    uint8_t hour = 0, minute = 0, day = 0, month = 0;
    const uint8_t *globals = host_globals();
    if (globals) {
        hour = globals[GLOBALS_CLOCK_HOUR];
        minute = globals[GLOBALS_CLOCK_MINUTE];
    }
    time_t now = time(NULL);
    const struct tm *local = localtime(&now);
    if (local) {
        day = (uint8_t)local->tm_mday;
        month = (uint8_t)(local->tm_mon + 1);
    }
    set_box(dialog, IDC_DT_HOUR, hour);
    set_box(dialog, IDC_DT_MINUTE, minute);
    set_box(dialog, IDC_DT_DAY, day);
    set_box(dialog, IDC_DT_MONTH, month);
    SendMessageA(GetDlgItem(dialog, IDC_DT_LOCAL), BM_SETCHECK, BST_CHECKED, 0);
}

static void send_and_close(HWND dialog)
{
    sys.Sleep(100);
    /* The command holds the sync thread for the whole dialog; this nested hold
       also covers a sync thread that a start-up still due (re-armed by a
       Config... just before) created while the dialog was open, so the buffer
       and the socket are the dialog's alone whatever happened meanwhile. */
    worker_hold(&sync_worker);
    datagram_buffer[DATAGRAM_TYPE] = PACKET_DATETIME;
    datagram_buffer[1] = box_byte(dialog, IDC_DT_HOUR);
    datagram_buffer[2] = box_byte(dialog, IDC_DT_MINUTE);
    datagram_buffer[3] = box_byte(dialog, IDC_DT_MONTH);
    datagram_buffer[4] = box_byte(dialog, IDC_DT_DAY);
    transport_send(); /* a failed send is not reported */
    worker_release(&sync_worker);
    if (SendMessageA(GetDlgItem(dialog, IDC_DT_LOCAL), BM_GETCHECK, 0, 0) == BST_CHECKED)
        apply_datetime();
    sys.Sleep(100);
    EndDialog(dialog, 1);
}

static INT_PTR CALLBACK datetime_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (LOWORD(message)) {
    case WM_INITDIALOG:
        init_dialog(dialog);
        return 0; /* no focus set by the dialog manager */
    case WM_COMMAND:
        if (LOWORD(wparam) == IDC_DT_OK) {
            send_and_close(dialog);
            return 1;
        }
        return 0; /* Esc (id 2) and everything else: nothing happens */
    case WM_CLOSE:
        EndDialog(dialog, 1); /* nothing is sent */
        return 1;
    case WM_DESTROY:
        return 1;
    default:
        return 0;
    }
}

void datetime_command(HWND window)
{
    worker_hold(&sync_worker);
    modal_loop_enter();
    DialogBoxParamA(module_instance, MAKEINTRESOURCEA(IDD_DATETIME), window, datetime_dialog_proc,
                    0);
    modal_loop_leave();
    worker_release(&sync_worker);
}
