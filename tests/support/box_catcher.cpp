// The message box catcher of the Win32 tests (see box_catcher.h).
#include "tests/support/box_catcher.h"

// A box shown on the hooked thread is recorded and answered from inside its own activation. The
// constructor points current at the catcher and installs cbt, which fills boxes and posts the
// answer; the destructor undoes both. A hook callback gets no user pointer, so these two
// thread-locals are its only way to the catcher: a thread holds one at a time and destroys it
// itself.
static thread_local box_catcher *current;
static thread_local HHOOK hook;

static box_icon icon_of(HWND box)
{
    HWND icon_static = GetDlgItem(box, 0x0440);
    if (!icon_static)
        return ICON_NONE;
    HICON icon = (HICON)SendMessageA(icon_static, STM_GETICON, 0, 0);
    if (!icon)
        return ICON_NONE;
    struct { LPCSTR id; box_icon kind; } known[] = {
        {IDI_HAND, ICON_ERROR}, {IDI_EXCLAMATION, ICON_EXCLAMATION},
        {IDI_ASTERISK, ICON_INFORMATION}, {IDI_QUESTION, ICON_QUESTION}};
    // LoadIconA hands out shared handles for the system icons, so comparing handles identifies the
    // icon.
    for (auto &k : known)
        if (LoadIconA(NULL, k.id) == icon)
            return k.kind;
    return ICON_NONE;
}

static LRESULT CALLBACK cbt(int code, WPARAM wp, LPARAM lp)
{
    if (code == HCBT_ACTIVATE && current && wp) {
        HWND box = (HWND)wp;
        char cls[32] = "";
        GetClassNameA(box, cls, sizeof cls);
        // Only this thread's own boxes: under Wine an activation hook may also
        // hear of windows of other processes, which are none of its business.
        bool own = GetWindowThreadProcessId(box, NULL) == GetCurrentThreadId();
        // Boxes can be activated repeatedly; the property keeps each to one record and one answer.
        if (own && lstrcmpA(cls, "#32770") == 0 && !GetPropA(box, "box_catcher_seen")) {
            SetPropA(box, "box_catcher_seen", (HANDLE)1);
            caught_box b;
            char text[2048] = "";
            GetWindowTextA(box, text, sizeof text);
            b.caption = text;
            text[0] = 0;
            // 0xFFFF is the control id of a message box's text.
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            b.text = text;
            b.icon = icon_of(box);
            b.owner = GetWindow(box, GW_OWNER);
            current->boxes.push_back(b);
            HWND button = GetDlgItem(box, current->answer);
            // Posted, not sent: the box is still being activated, and its own modal loop picks the
            // click up afterwards.
            if (button)
                PostMessageA(button, BM_CLICK, 0, 0);
            else
                PostMessageA(box, WM_COMMAND, MAKEWPARAM(current->answer, BN_CLICKED), 0);
        }
    }
    return CallNextHookEx(hook, code, wp, lp);
}

box_catcher::box_catcher() : answer(IDOK)
{
    current = this;
    hook = SetWindowsHookExA(WH_CBT, cbt, NULL, GetCurrentThreadId());
}

box_catcher::~box_catcher()
{
    UnhookWindowsHookEx(hook);
    hook = NULL;
    current = nullptr;
}

std::vector<std::string> box_catcher::texts() const
{
    std::vector<std::string> out;
    for (const caught_box &b : boxes)
        out.push_back(b.text);
    return out;
}
