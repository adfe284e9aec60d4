// Catches every message box and dialog of the UI thread with a thread-local
// WH_CBT hook (HCBT_ACTIVATE on a window of class #32770), records what a
// person would see (title, text, icon, buttons, owner) and, when a policy is
// set, answers a message box at once by clicking one of its buttons.
#include "host/simhost.h"
#include "host/sh_boxes.h"
#include "host/ctl_text.h"
#include <stdio.h>

// Records each dialog-class window the UI thread activates and marks it closed when it is
// destroyed. cbt_proc passes activations to record, which fills a BoxRec and may post a click
// chosen by the policy, and passes destruction to closed. The records, the policy and the sequence
// counter are shared under one lock, so other threads can query or change them. boxes_install must
// come first and on the UI thread, because it creates that lock and hooks the calling thread.
enum { BOXES_MAX = 512, ID_ICON = 0x0440, ID_TEXT = 0xFFFF };

static HHOOK hook;
static CRITICAL_SECTION lock;
static std::vector<BoxRec> recs;
static int next_seq = 1;
// Button ids in order of preference; empty means no box is answered automatically.
static std::vector<int> policy;

// The index is the Windows id of the standard button (IDOK is 1, IDCONTINUE is 11), so the order
// must not change.
static const char *button_names[] = {"", "ok", "cancel", "abort", "retry", "ignore", "yes", "no",
                                     "close", "help", "tryagain", "continue"};

std::string box_button_name(int id)
{
    if (id >= 1 && id <= 11)
        return button_names[id];
    char b[16];
    snprintf(b, sizeof b, "%d", id);
    return b;
}

// Names are tried first, ignoring case, then a decimal id from 1 to 65535, so "Yes" gives 6 and
// "1001" gives 1001. Anything else gives -1.
int box_button_id(const std::string &name)
{
    for (int i = 1; i <= 11; i++)
        if (lstrcmpiA(name.c_str(), button_names[i]) == 0)
            return i;
    int64_t v;
    if (ctl_number(name, &v) && v > 0 && v < 65536)
        return (int)v;
    return -1;
}

// Tells a message box by its two control ids and by the icon control being a static of icon type.
// A window that fails any test is recorded as a plain dialog, without text, icon or buttons.
static int is_message_box(HWND w)
{
    HWND icon = GetDlgItem(w, ID_ICON);
    HWND text = GetDlgItem(w, ID_TEXT);
    if (!icon || !text)
        return 0;
    char cls[32];
    GetClassNameA(icon, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") != 0)
        return 0;
    return (GetWindowLongA(icon, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
}

// LoadIconA with a NULL instance returns shared system icons, so comparing handles is enough to
// tell the kind.
static std::string icon_kind(HWND box)
{
    HICON h = (HICON)SendMessageA(GetDlgItem(box, ID_ICON), STM_GETICON, 0, 0);
    if (!h)
        return "none";
    if (h == LoadIconA(NULL, IDI_HAND))
        return "error";
    if (h == LoadIconA(NULL, IDI_QUESTION))
        return "question";
    if (h == LoadIconA(NULL, IDI_EXCLAMATION))
        return "warning";
    if (h == LoadIconA(NULL, IDI_ASTERISK))
        return "information";
    return "other";
}

static std::string window_text(HWND w)
{
    char b[4096];
    b[0] = 0;
    GetWindowTextA(w, b, sizeof b);
    return b;
}

static void record(HWND w)
{
    EnterCriticalSection(&lock);
    for (const BoxRec &r : recs)
        if (r.open && r.hwnd == w) {
            LeaveCriticalSection(&lock);
            return;   // activated again, e.g. after a box it owned closed
        }
    LeaveCriticalSection(&lock);

    // The window is queried with the lock released, so other threads are not held up while its
    // window procedures run.
    BoxRec r;
    r.kind = is_message_box(w) ? BOX_MSGBOX : BOX_DIALOG;
    r.hwnd = w;
    r.open = 1;
    r.title = window_text(w);
    r.owner = GetWindow(w, GW_OWNER);
    if (r.kind == BOX_MSGBOX) {
        char b[8192];
        b[0] = 0;
        GetDlgItemTextA(w, ID_TEXT, b, sizeof b);
        r.text = b;
        r.icon = icon_kind(w);
        for (int id = 1; id <= 11; id++) {
            HWND btn = GetDlgItem(w, id);
            // Tests the button's own style bit; IsWindowVisible would also require its parents to
            // be visible at this moment.
            if (btn && (GetWindowLongA(btn, GWL_STYLE) & WS_VISIBLE))
                r.buttons.push_back(id);
        }
    }
    EnterCriticalSection(&lock);
    r.seq = next_seq++;
    if (r.kind == BOX_MSGBOX) {
        // The policy's order decides, not the box's: with "no,ok" a box offering ok and cancel
        // skips no and gets ok.
        for (int want : policy) {
            int has = 0;
            for (int id : r.buttons)
                has |= id == want;
            if (has) {
                // Posted rather than sent, so the click is handled by the box's message loop after
                // this activation has finished.
                PostMessageA(GetDlgItem(w, want), BM_CLICK, 0, 0);
                r.answered = "auto:" + box_button_name(want);
                break;
            }
        }
    }
    recs.push_back(r);
    // The oldest record goes first, even if its box is still open. Sequence numbers are not reused
    // for the ones that follow.
    if (recs.size() > BOXES_MAX)
        recs.erase(recs.begin());
    LeaveCriticalSection(&lock);
    slog("%s %d opened: %s%s", r.kind == BOX_MSGBOX ? "msgbox" : "dialog", r.seq,
         ctl_quote(r.title).c_str(), r.answered.empty() ? "" : (" " + r.answered).c_str());
}

static void closed(HWND w)
{
    int seq = 0, kind = 0;
    EnterCriticalSection(&lock);
    for (BoxRec &r : recs)
        if (r.open && r.hwnd == w) {
            r.open = 0;
            seq = r.seq;
            kind = r.kind;
        }
    LeaveCriticalSection(&lock);
    // Sequence numbers start at 1, so 0 means the destroyed window was never recorded, as with
    // ordinary child controls.
    if (seq)
        slog("%s %d closed", kind == BOX_MSGBOX ? "msgbox" : "dialog", seq);
}

// Under Wine a thread-local CBT hook can also hear activations of other
// threads' and processes' windows; only this thread's windows count.
static int ours(HWND w)
{
    return GetWindowThreadProcessId(w, NULL) == g_ui_thread;
}

static LRESULT CALLBACK cbt_proc(int code, WPARAM wp, LPARAM lp)
{
    if (!wp || !ours((HWND)wp))
        return CallNextHookEx(hook, code, wp, lp);
    if (code == HCBT_ACTIVATE) {
        char cls[16];
        if (GetClassNameA((HWND)wp, cls, sizeof cls) && strcmp(cls, "#32770") == 0)
            record((HWND)wp);
    } else if (code == HCBT_DESTROYWND) {
        closed((HWND)wp);
    }
    // The next hook's result is returned unchanged, so this hook itself does not block an
    // activation or a destruction.
    return CallNextHookEx(hook, code, wp, lp);
}

void boxes_install(void)
{
    InitializeCriticalSection(&lock);
    hook = SetWindowsHookExA(WH_CBT, cbt_proc, NULL, GetCurrentThreadId());
    if (!hook)
        slog("boxes: WH_CBT hook failed, error %lu", (unsigned long)GetLastError());
}

void boxes_uninstall(void)
{
    if (hook)
        UnhookWindowsHookEx(hook);
    hook = NULL;
}

// The whole list is parsed before the policy is replaced, so one bad name returns 0 and leaves the
// old policy in force. "yes,ok" becomes 6, 1.
int boxes_set_policy(const std::string &list)
{
    std::vector<int> ids;
    if (list != "off" && !list.empty()) {
        size_t i = 0;
        while (i <= list.size()) {
            size_t j = list.find(',', i);
            if (j == std::string::npos)
                j = list.size();
            int id = box_button_id(list.substr(i, j - i));
            if (id < 0)
                return 0;
            ids.push_back(id);
            i = j + 1;
        }
    }
    EnterCriticalSection(&lock);
    policy = ids;
    LeaveCriticalSection(&lock);
    return 1;
}

std::string boxes_policy(void)
{
    EnterCriticalSection(&lock);
    std::string s;
    for (int id : policy)
        s += (s.empty() ? "" : ",") + box_button_name(id);
    LeaveCriticalSection(&lock);
    return s.empty() ? "off" : s;
}

std::vector<BoxRec> boxes_snapshot(void)
{
    EnterCriticalSection(&lock);
    std::vector<BoxRec> v = recs;
    LeaveCriticalSection(&lock);
    // Corrects only the copy, for windows that are gone without closed having seen them; the
    // stored records keep their flag.
    for (BoxRec &r : v)
        if (r.open && !IsWindow(r.hwnd))
            r.open = 0;
    return v;
}

int boxes_find(int seq, int kind, BoxRec *out)
{
    std::vector<BoxRec> v = boxes_snapshot();
    for (size_t i = v.size(); i-- > 0;) {
        const BoxRec &r = v[i];
        // A given seq also matches a closed box, while the search by kind takes open ones only.
        // Walking backwards makes the newest win.
        if (seq >= 0 ? r.seq == seq : (r.open && r.kind == kind)) {
            *out = r;
            return 1;
        }
    }
    return 0;
}

void boxes_mark_answered(int seq, const std::string &how)
{
    EnterCriticalSection(&lock);
    for (BoxRec &r : recs)
        if (r.seq == seq)
            r.answered = how;
    LeaveCriticalSection(&lock);
}

std::string box_line(const BoxRec &b)
{
    std::string owner;
    char h[32];
    if (!b.owner)
        owner = "none";
    else if (b.owner == g_main)
        owner = "main";
    else {
        snprintf(h, sizeof h, "0x%lx", (unsigned long)(uintptr_t)b.owner);
        owner = h;
        // An owner that is a recorded dialog is named by its seq.
        EnterCriticalSection(&lock);
        // The scan runs to the end, so if a handle was reused the newest dialog gives the name.
        for (const BoxRec &r : recs)
            if (r.hwnd == b.owner && r.kind == BOX_DIALOG) {
                snprintf(h, sizeof h, "dialog:%d", r.seq);
                owner = h;
            }
        LeaveCriticalSection(&lock);
    }
    std::string buttons;
    for (int id : b.buttons)
        buttons += (buttons.empty() ? "" : ",") + box_button_name(id);
    snprintf(h, sizeof h, "0x%lx", (unsigned long)(uintptr_t)b.hwnd);
    char head[128];
    snprintf(head, sizeof head, "seq=%d kind=%s open=%d hwnd=%s", b.seq,
             b.kind == BOX_MSGBOX ? "msgbox" : "dialog", b.open, h);
    std::string s = head;
    s += " title=" + ctl_quote(b.title);
    if (b.kind == BOX_MSGBOX) {
        s += " text=" + ctl_quote(b.text);
        s += " icon=" + b.icon;
        s += " buttons=" + (buttons.empty() ? std::string("none") : buttons);
    }
    s += " owner=" + owner;
    s += " answered=" + (b.answered.empty() ? std::string("no") : b.answered);
    return s;
}
