/*
 * Drives a modal dialog of this test process from a second thread: waits until
 * the dialog is visible (its controls exist then), clicks, types, reads states,
 * answers a message box, and always closes the dialog when the driving is done.
 */
#ifndef SKYWEAVE_TESTS_DIALOGS_DRIVER_H
#define SKYWEAVE_TESTS_DIALOGS_DRIVER_H

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

/* Waits up to 30 s for a visible dialog window of this process with this
   caption (other test programs' windows may share the desktop). */
inline HWND wait_for_dialog(const char *caption)
{
    for (int i = 0; i < 3000; i++) {
        HWND w = NULL;
        while ((w = FindWindowExA(NULL, w, "#32770", caption)) != NULL) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == GetCurrentProcessId() && IsWindowVisible(w))
                return w;
        }
        Sleep(10);
    }
    return NULL;
}

inline void wait_gone(HWND w)
{
    for (int i = 0; i < 3000 && IsWindow(w); i++)
        Sleep(10);
}

/* Returns once the dialog's thread is back in its message loop. */
inline void barrier(HWND dialog)
{
    SendMessageA(dialog, WM_NULL, 0, 0);
}

inline void click(HWND dialog, int id)
{
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

inline bool checked(HWND dialog, int id)
{
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

inline bool enabled(HWND dialog, int id)
{
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

inline bool visible(HWND dialog, int id)
{
    return (GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

inline std::string text(HWND dialog, int id)
{
    char buf[1024];
    buf[0] = '\0';
    GetDlgItemTextA(dialog, id, buf, sizeof buf);
    return buf;
}

inline void type(HWND dialog, int id, const std::string &s)
{
    SetDlgItemTextA(dialog, id, s.c_str());
}

/* Clicks a button whose handler opens a message box, waits for the box, gives
   back its text and answers it with the button `answer` (IDYES, IDNO, ...). */
inline std::string answer_box(HWND dialog, int id, int answer, std::string *caption = NULL)
{
    PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
    HWND box = wait_for_dialog("Skyweave 2002");
    if (!box)
        return "<no message box>";
    char buf[1024];
    buf[0] = '\0';
    GetDlgItemTextA(box, 0xFFFF, buf, sizeof buf);
    if (caption) {
        char c[256];
        GetWindowTextA(box, c, sizeof c);
        *caption = c;
    }
    PostMessageA(GetDlgItem(box, answer), BM_CLICK, 0, 0);
    wait_gone(box);
    barrier(dialog);
    return buf;
}

/* Runs `command` on this thread (it shows the modal dialog) while `drive`
   works the dialog from another thread; the dialog is closed afterwards in any
   case. */
template <class Command, class Drive>
void with_dialog(const char *caption, Command command, Drive drive)
{
    std::thread driver([&] {
        HWND d = wait_for_dialog(caption);
        if (!d) {
            ADD_FAILURE() << "dialog \"" << caption << "\" did not show";
            return;
        }
        drive(d);
        if (IsWindow(d))
            PostMessageA(d, WM_CLOSE, 0, 0);
    });
    command();
    driver.join();
}

#endif
