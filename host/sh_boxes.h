// Message boxes and dialogs seen on the host's UI thread (see sh_boxes.cpp).
#ifndef SKYWEAVE_HOST_SH_BOXES_H
#define SKYWEAVE_HOST_SH_BOXES_H
#include <windows.h>
#include <string>
#include <vector>

enum { BOX_MSGBOX = 1, BOX_DIALOG = 2 };

struct BoxRec {
    int seq;
    int kind;
    HWND hwnd;
    int open;
    std::string title;
    std::string text;           // message boxes only
    std::string icon;           // error, question, warning, information, none, other
    std::vector<int> buttons;   // ids of the visible buttons (message boxes)
    HWND owner;
    std::string answered;       // "", "auto:yes", "channel:no", ...
};

// Copies of the records, oldest first.
std::vector<BoxRec> boxes_snapshot(void);
// The record with this seq, or with seq < 0 the latest open one of this kind. 1/0.
int boxes_find(int seq, int kind, BoxRec *out);
void boxes_mark_answered(int seq, const std::string &how);
std::string box_button_name(int id);
std::string box_line(const BoxRec &b);   // "seq=.. kind=.. open=.. title=.. ..."

#endif
