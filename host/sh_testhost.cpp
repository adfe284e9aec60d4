// The host's own message box, dialog and busy spell, so that the control
// channel's box, dialog and busy handling can be tested without a module.
// The control channel asks for them; they run on the UI thread, posted to
// its hidden window, and their results are kept here for "testresult".
#include "host/simhost.h"
#include "host/simhost_res.h"
#include "host/ctl_text.h"
#include <stdio.h>
#include <string>

// WM_APP + 1 is the UI thread's job message (sh_ui.cpp).
enum { WM_TEST_BOX = WM_APP + 2, WM_TEST_DIALOG = WM_APP + 3, WM_TEST_BUSY = WM_APP + 4 };

// Results of the host's own test box and dialog, for the channel's own tests.
static volatile LONG test_box_result, test_dialog_result, test_ask_result, test_disabled_clicks;
static std::string test_dialog_text;
static int test_dialog_check = -1;

struct TestBox {
    UINT type;
    std::string title, text;
};

void host_test_box(UINT type, const std::string &title, const std::string &text)
{
    TestBox *b = new TestBox{type, title, text};
    PostMessageA(g_ctl, WM_TEST_BOX, 0, (LPARAM)b);
}

// Ends a busy spell early: the UI thread then takes what was posted to it
// meanwhile, in the order it was posted.
static HANDLE busy_end;

void host_test_busy(int ms)
{
    ResetEvent(busy_end);
    PostMessageA(g_ctl, WM_TEST_BUSY, (WPARAM)ms, 0);
}

void host_test_busy_end(void)
{
    SetEvent(busy_end);
}

void host_test_dialog(void)
{
    PostMessageA(g_ctl, WM_TEST_DIALOG, 0, 0);
}

std::string host_test_results(void)
{
    char b[256];
    snprintf(b, sizeof b, "box=%ld dialog=%ld ask=%ld disabled_clicks=%ld check=%d text=",
             test_box_result, test_dialog_result, test_ask_result, test_disabled_clicks,
             test_dialog_check);
    return b + ctl_quote(test_dialog_text);
}

static INT_PTR CALLBACK test_dialog_proc(HWND d, UINT m, WPARAM wp, LPARAM)
{
    switch (m) {
    case WM_INITDIALOG:
        SetDlgItemTextA(d, IDC_TEST_EDIT, "initial");
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK: {
            char t[256];
            GetDlgItemTextA(d, IDC_TEST_EDIT, t, sizeof t);
            test_dialog_text = t;
            test_dialog_check = (int)IsDlgButtonChecked(d, IDC_TEST_CHECK);
            EndDialog(d, 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(d, 2);
            return TRUE;
        case IDC_TEST_ASK:
            test_ask_result = MessageBoxA(d, "Really?", "Host question", MB_YESNO | MB_ICONQUESTION);
            return TRUE;
        case IDC_TEST_DISABLED:
            InterlockedIncrement(&test_disabled_clicks);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(d, 3);
        return TRUE;
    }
    return FALSE;
}

void host_test_init(void)
{
    busy_end = CreateEventA(NULL, TRUE, FALSE, NULL);
}

// The test messages of the UI thread's hidden window; *handled 0 for others.
LRESULT host_test_message(UINT m, WPARAM wp, LPARAM lp, int *handled)
{
    *handled = 1;
    if (m == WM_TEST_BOX) {
        TestBox *b = (TestBox *)lp;
        test_box_result = 0;
        test_box_result = MessageBoxA(g_main, b->text.c_str(), b->title.c_str(), b->type);
        slog("test box answered %ld", test_box_result);
        delete b;
        return 0;
    }
    if (m == WM_TEST_BUSY) {
        slog("test busy %d ms", (int)wp);
        // the UI thread answers nothing meanwhile, as in a module's waits
        if (WaitForSingleObject(busy_end, (DWORD)wp) == WAIT_OBJECT_0)
            slog("test busy ended early");
        return 0;
    }
    if (m == WM_TEST_DIALOG) {
        test_dialog_result = 0;
        test_dialog_result = (LONG)DialogBoxParamA(g_inst, MAKEINTRESOURCEA(IDD_HOST_TEST), g_main,
                                                   test_dialog_proc, 0);
        slog("test dialog ended %ld", test_dialog_result);
        return 0;
    }
    *handled = 0;
    return 0;
}
