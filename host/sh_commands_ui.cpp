// The control channel's commands that look at or act on windows of the UI
// thread: the menu bar, message boxes and dialogs. Reads and changes run on
// the UI thread through ui_run; clicks are posted (BM_CLICK), as a click may
// open another modal loop, so the channel never waits for what a click does.
#include "host/simhost.h"
#include "host/sh_boxes.h"
#include "host/sh_commands.h"
#include "host/ctl_text.h"
#include <stdio.h>
#include <functional>

// ui_run takes a plain function pointer and one void *, so the std::function travels as that
// pointer and is called here.
static void call_fn(void *p)
{
    (*(std::function<void()> *)p)();
}

// Runs f on the UI thread. 1 when it ran.
static int on_ui(std::function<void()> f)
{
    return ui_run(call_fn, &f, 5000);
}

// ---- menu bar

static void dump_menu(HMENU m, const std::string &path, std::string *out)
{
    int n = GetMenuItemCount(m);
    for (int i = 0; i < n; i++) {
        char text[256];
        // An item that yields no string must still print as empty text, not as stack contents.
        text[0] = 0;
        MENUITEMINFOA mi = {};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        mi.dwTypeData = text;
        mi.cch = sizeof text - 1;
        GetMenuItemInfoA(m, (UINT)i, TRUE, &mi);
        // For an item with a submenu the high byte holds the number of its items: a popup with
        // three items and no other flags gives 0x310, MF_POPUP (0x10) plus 3 << 8.
        UINT state = GetMenuState(m, (UINT)i, MF_BYPOSITION);
        // Positions count from 0 at each level, so the third item of the second top-level menu is
        // "1.2".
        std::string p = path.empty() ? std::to_string(i) : path + "." + std::to_string(i);
        char b[200];
        snprintf(b, sizeof b, "| path=%s id=%u state=0x%x type=0x%x sub=%d text=", p.c_str(), mi.wID,
                 state, mi.fType, mi.hSubMenu ? GetMenuItemCount(mi.hSubMenu) : -1);
        *out += b + ctl_quote(text) + "\n";
        // sub=-1 above means no submenu, while 0 is an empty one. The children follow their
        // parent's line, depth first.
        if (mi.hSubMenu)
            dump_menu(mi.hSubMenu, p, out);
    }
}

static void cmd_menu(const std::vector<std::string> &w, std::string *a)
{
    if (w.size() == 2 && w[1] == "dump") {
        std::string lines;
        // -1 stands for a window without a menu bar, which is still an ok answer.
        int count = -2;
        if (!on_ui([&] {
                HMENU bar = GetMenu(g_main);
                count = bar ? GetMenuItemCount(bar) : -1;
                if (bar)
                    dump_menu(bar, "", &lines);
            }))
            return fin(a, "err busy the UI thread did not answer");
        *a += lines;
        return count < 0 ? fin(a, "ok items=-1 nomenu") : fin(a, "ok items=%d", count);
    }
    int64_t n, k = 0;
    if ((w.size() == 3 || w.size() == 4) && w[1] == "rebuild" && num(w, 2, &n) &&
        (w.size() == 3 || num(w, 3, &k))) {
        // Checked as 64-bit values, before the casts to int below could cut a large number down
        // into the range.
        if (n < 0 || n > 30 || k < 0 || k > 4)
            return fin(a, "err range at most 30 items and 4 \"&Modules\" items");
        if (!on_ui([&] { main_menu_rebuild((int)n, (int)k); }))
            return fin(a, "err busy the UI thread did not answer");
        return fin(a, "ok");
    }
    fin(a, "err syntax menu dump | menu rebuild N [MODULES]");
}

// ---- message boxes

static void cmd_msgbox(const std::vector<std::string> &w, std::string *a)
{
    // A bare "msgbox" returns from this branch, so w[1] exists in the tests below.
    if (w.size() == 1 || (w.size() == 2 && (w[1] == "list" || w[1] == "all"))) {
        int all = w.size() == 2 && w[1] == "all";
        int n = 0;
        for (const BoxRec &b : boxes_snapshot())
            if (b.kind == BOX_MSGBOX && (all || b.open)) {
                *a += "| " + box_line(b) + "\n";
                n++;
            }
        return fin(a, "ok count=%d", n);
    }
    int64_t ms = 30000;
    // An MS that is not a number makes this test fail and ends at the syntax line at the bottom.
    if (w[1] == "wait" && (w.size() == 2 || num(w, 2, &ms))) {
        DWORD start = GetTickCount();
        BoxRec b;
        // An answered box can still be on screen, since its click is only posted. Skipping it
        // keeps a wait right after an answer from reporting the same box again.
        while (!boxes_find(-1, BOX_MSGBOX, &b) || !b.answered.empty()) {
            // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
            // is 32 ms. The box is looked for first, so "wait 0" still gets one look.
            if (GetTickCount() - start > (DWORD)ms)
                return fin(a, "err timeout no unanswered message box open");
            Sleep(10);
        }
        return fin(a, "ok %s", box_line(b).c_str());
    }
    if (w[1] == "answer" && (w.size() == 3 || w.size() == 4)) {
        // Without SEQ the look-up gets -1, as in wait, and so names no particular box.
        int64_t seq = -1;
        if (w.size() == 4 && !num(w, 3, &seq))
            return fin(a, "err syntax msgbox answer BUTTON [SEQ]");
        int id = box_button_id(w[2]);
        BoxRec b;
        if (id < 0)
            return fin(a, "err syntax unknown button %s", w[2].c_str());
        if (!boxes_find((int)seq, BOX_MSGBOX, &b) || !b.open)
            return fin(a, "err nobox no such open message box");
        // The recorded buttons decide whether the click can go out, so that a valid button name
        // the box does not offer gets an error of its own.
        int has = 0;
        for (int x : b.buttons)
            has |= x == id;
        if (!has)
            return fin(a, "err nobutton the box has no %s button", box_button_name(id).c_str());
        PostMessageA(GetDlgItem(b.hwnd, id), BM_CLICK, 0, 0);
        // Marks the box for wait above, and records that the answer came through the channel.
        boxes_mark_answered(b.seq, "channel:" + box_button_name(id));
        return fin(a, "ok seq=%d", b.seq);
    }
    if (w[1] == "auto" && w.size() == 3) {
        if (!boxes_set_policy(w[2]))
            return fin(a, "err syntax msgbox auto off | msgbox auto BUTTON[,BUTTON...]");
        return fin(a, "ok auto=%s", boxes_policy().c_str());
    }
    fin(a, "err syntax msgbox [list|all] | msgbox wait [MS] | msgbox answer BUTTON [SEQ] | msgbox auto LIST");
}

// ---- dialogs

static int is_check_kind(HWND c)
{
    char cls[32];
    GetClassNameA(c, cls, sizeof cls);
    // The low style bits mean something else in other window classes, so the class must be settled
    // before they are read.
    if (lstrcmpiA(cls, "Button") != 0)
        return 0;
    // The button type is a number, not a set of flags: BS_AUTOCHECKBOX is 3, which contains the
    // bits of BS_CHECKBOX (2) and BS_DEFPUSHBUTTON (1). Hence the mask and the comparisons for
    // equality.
    LONG t = GetWindowLongA(c, GWL_STYLE) & BS_TYPEMASK;
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON ||
           t == BS_3STATE || t == BS_AUTO3STATE;
}

// One control's line; runs on the UI thread.
static std::string control_line(HWND c)
{
    char cls[64], text[1024];
    GetClassNameA(c, cls, sizeof cls);
    text[0] = 0;
    GetWindowTextA(c, text, sizeof text);
    LONG style = GetWindowLongA(c, GWL_STYLE);
    char b[256];
    // "-" marks a control without a check state; otherwise the number is 0 unchecked, 1 checked or
    // 2 indeterminate.
    char check[8] = "-";
    if (is_check_kind(c))
        snprintf(check, sizeof check, "%d", (int)SendMessageA(c, BM_GETCHECK, 0, 0));
    // visible is the control's own style bit, so it can be 1 inside a hidden parent. The cast to
    // short prints an id of 65535 as -1, the usual id of static text.
    snprintf(b, sizeof b, "id=%d class=%s visible=%d enabled=%d check=%s text=",
             (int)(short)GetDlgCtrlID(c), cls, (style & WS_VISIBLE) != 0, (style & WS_DISABLED) == 0,
             check);
    return b + ctl_quote(text);
}

static BOOL CALLBACK collect_child(HWND c, LPARAM p)
{
    ((std::vector<HWND> *)p)->push_back(c);
    return TRUE;
}

// The open dialog: the latest recorded, still visible dialog.
static int open_dialog(BoxRec *b)
{
    std::vector<BoxRec> v = boxes_snapshot();
    // Counts down with an unsigned index: the test comes before the decrement takes effect, so an
    // empty list never enters the loop. *b is written only when a dialog is found.
    for (size_t i = v.size(); i-- > 0;)
        if (v[i].kind == BOX_DIALOG && v[i].open && IsWindowVisible(v[i].hwnd)) {
            *b = v[i];
            return 1;
        }
    return 0;
}

static HWND control_of(HWND d, int64_t id)
{
    return GetDlgItem(d, (int)id);
}

static void cmd_dialog(const std::vector<std::string> &w, std::string *a)
{
    BoxRec d;
    int64_t id, ms = 30000;
    if (w.size() >= 2 && w[1] == "wait") {
        if (w.size() >= 3 && !num(w, 2, &ms))
            return fin(a, "err syntax dialog wait [MS] [CAPTION]");
        DWORD start = GetTickCount();
        for (;;) {
            // The caption must match exactly, and only the latest visible dialog is compared: an
            // older one beneath it does not end the wait.
            if (open_dialog(&d) && (w.size() < 4 || d.title == w[3]))
                break;
            if (GetTickCount() - start > (DWORD)ms)
                return fin(a, "err timeout no such dialog open");
            Sleep(10);
        }
        return fin(a, "ok %s", box_line(d).c_str());
    }
    // This comes before the operation is looked at, so with no dialog open even an unknown
    // operation answers nodialog.
    if (!open_dialog(&d))
        return fin(a, "err nodialog no dialog open");
    HWND h = d.hwnd;
    if (w.size() == 1)
        return fin(a, "ok %s", box_line(d).c_str());
    const std::string &op = w[1];
    if (op == "controls" && w.size() == 2) {
        std::string lines;
        if (!on_ui([&] {
                std::vector<HWND> kids;
                EnumChildWindows(h, collect_child, (LPARAM)&kids);
                // EnumChildWindows also delivers deeper descendants, such as the edit field inside
                // a combo box; the parent test keeps the direct children.
                for (HWND c : kids)
                    if (GetParent(c) == h)
                        lines += "| " + control_line(c) + "\n";
            }))
            return fin(a, "err busy the UI thread did not answer");
        *a += lines;
        return fin(a, "ok");
    }
    if (op == "get" && w.size() == 3 && num(w, 2, &id)) {
        std::string line;
        // Tells a missing control from a UI thread that did not answer: the two get different
        // errors.
        int found = 0;
        if (!on_ui([&] {
                HWND c = control_of(h, id);
                if (c) {
                    found = 1;
                    line = control_line(c);
                }
            }))
            return fin(a, "err busy the UI thread did not answer");
        return found ? fin(a, "ok %s", line.c_str()) : fin(a, "err nocontrol no control %lld", (long long)id);
    }
    if (op == "settext" && w.size() == 4 && num(w, 2, &id)) {
        int found = 0;
        std::string text = w[3];
        if (!on_ui([&] {
                HWND c = control_of(h, id);
                if (c) {
                    found = 1;
                    SetWindowTextA(c, text.c_str());
                }
            }))
            return fin(a, "err busy the UI thread did not answer");
        return found ? fin(a, "ok") : fin(a, "err nocontrol no control %lld", (long long)id);
    }
    if (op == "click" && (w.size() == 3 || (w.size() == 4 && w[3] == "force")) && num(w, 2, &id)) {
        // The look-up and the style read send no message, so they work from this thread while the
        // UI thread is busy.
        HWND c = control_of(h, id);
        if (!c)
            return fin(a, "err nocontrol no control %lld", (long long)id);
        LONG style = GetWindowLongA(c, GWL_STYLE);
        // "force" makes four words and so skips this test. A control both hidden and disabled is
        // reported as hidden.
        if (w.size() == 3 && (!(style & WS_VISIBLE) || (style & WS_DISABLED)))
            return fin(a, "err disabled control %lld is %s", (long long)id,
                       (style & WS_VISIBLE) ? "disabled" : "hidden");
        PostMessageA(c, BM_CLICK, 0, 0);
        return fin(a, "ok posted");
    }
    int64_t code = BN_CLICKED;
    if (op == "command" && (w.size() == 3 || w.size() == 4) && num(w, 2, &id) &&
        (w.size() == 3 || num(w, 3, &code))) {
        // The id goes in the low word and the code in the high word: id 100 with code 1 gives
        // 0x10064. The control need not exist; lParam is then null.
        PostMessageA(h, WM_COMMAND, MAKEWPARAM((WORD)id, (WORD)code), (LPARAM)control_of(h, id));
        return fin(a, "ok posted");
    }
    if ((op == "enter" || op == "esc") && w.size() == 2) {
        // What the dialog manager does for the two keys: the default button
        // (DM_GETDEFID, else IDOK) or IDCANCEL.
        int target = IDCANCEL;
        if (op == "enter") {
            DWORD_PTR r = 0;
            target = IDOK;
            // The reply carries DC_HASDEFID in the high word and the button id in the low word.
            // This message needs its answer at once, so it is sent, with a time limit instead of
            // an open-ended wait.
            if (SendMessageTimeoutA(h, DM_GETDEFID, 0, 0, SMTO_NORMAL, 5000, &r) && HIWORD(r) == DC_HASDEFID)
                target = LOWORD(r);
        }
        PostMessageA(h, WM_COMMAND, MAKEWPARAM((WORD)target, BN_CLICKED), (LPARAM)control_of(h, target));
        return fin(a, "ok posted id=%d", target);
    }
    if (op == "close" && w.size() == 2) {
        PostMessageA(h, WM_CLOSE, 0, 0);
        return fin(a, "ok posted");
    }
    fin(a, "err syntax dialog [wait|controls|get|settext|click|command|enter|esc|close] ...");
}

// ---- any other window of the UI thread (a module's modeless window)

struct caption_search {
    const std::string *caption;
    HWND found;
};

static BOOL CALLBACK find_caption(HWND h, LPARAM p)
{
    caption_search *s = (caption_search *)p;
    char text[256];
    text[0] = 0;
    GetWindowTextA(h, text, sizeof text);
    if (*s->caption == text) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

static void cmd_window(const std::vector<std::string> &w, std::string *a)
{
    if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "close"))
        return fin(a, "err syntax window CAPTION [close]");
    std::string lines;
    HWND found = NULL;
    if (!on_ui([&] {
            caption_search s = {&w[1], NULL};
            EnumThreadWindows(g_ui_thread, find_caption, (LPARAM)&s);
            found = s.found;
            if (!found)
                return;
            std::vector<HWND> kids;
            EnumChildWindows(found, collect_child, (LPARAM)&kids);
            for (HWND c : kids)
                if (GetParent(c) == found)
                    lines += "| " + control_line(c) + "\n";
        }))
        return fin(a, "err busy the UI thread did not answer");
    if (!found)
        return fin(a, "err nowindow no window of the UI thread has that caption");
    if (w.size() == 3) {
        PostMessageA(found, WM_CLOSE, 0, 0);
        return fin(a, "ok posted");
    }
    *a += lines;
    char owner[32];
    HWND o = GetWindow(found, GW_OWNER);
    snprintf(owner, sizeof owner, "%s", o == g_main ? "main" : o ? "other" : "none");
    fin(a, "ok visible=%d owner=%s", IsWindowVisible(found) ? 1 : 0, owner);
}

int command_ui(const std::string &verb, const std::vector<std::string> &w, std::string *a)
{
    if (verb == "window") {
        cmd_window(w, a);
        return 1;
    }
    if (verb == "menu") {
        cmd_menu(w, a);
        return 1;
    }
    if (verb == "msgbox") {
        cmd_msgbox(w, a);
        return 1;
    }
    if (verb == "dialog") {
        cmd_dialog(w, a);
        return 1;
    }
    return 0;
}
