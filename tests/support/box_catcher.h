/*
 * Catches the message boxes a test's thread shows: a thread-local CBT hook
 * records each box's caption, text and icon as it opens and answers it at once
 * (OK, or the answer the test chose), so that code under test that shows
 * modal boxes runs to its end inside a unit test.
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_BOX_CATCHER_H
#define SKYWEAVE_TESTS_SUPPORT_BOX_CATCHER_H

#include <windows.h>
#include <string>
#include <vector>

enum box_icon { ICON_NONE, ICON_ERROR, ICON_EXCLAMATION, ICON_INFORMATION, ICON_QUESTION };

struct caught_box {
    std::string caption;
    std::string text;
    box_icon icon;
    HWND owner;
};

struct box_catcher {
    box_catcher();  /* installs the hook on the calling thread */
    ~box_catcher(); /* removes it */
    std::vector<caught_box> boxes;
    int answer; /* the button each box is answered with (IDOK by default) */
    std::vector<std::string> texts() const;
};

#endif
