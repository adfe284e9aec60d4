/*
 * Stand-ins for the rest of the module, for the Win32 menu test programs only:
 * the module state the menu reads, and a log of every call the commands and
 * the hook make on the threads, the transport, the dialogs and message boxes.
 * The worker is either a stand-in (menu_fake_worker.cpp) or the real one.
 */
#ifndef SKYWEAVE_TESTS_MENU_FAKES_H
#define SKYWEAVE_TESTS_MENU_FAKES_H

#include <windows.h>
#include <functional>
#include <string>
#include <vector>

struct fake_box {
    std::string text;
    UINT type;
};

void fake_reset(void);
std::vector<std::string> fake_calls(void); /* "hold", "send 105 open", "release started=1 resend=0", ... */
std::vector<fake_box> fake_boxes(void);

/* Whether transport_send finds the transport open (it returns -1 when not). */
void fake_set_transport_open(bool open);
/* The answer the next message boxes give, and what runs while one is "open". */
void fake_set_box_answer(int answer);
void fake_set_while_box_open(std::function<void(void)> action);

/* A stand-in sync thread handle: non-null makes the thread "exist"
   (menu_fake_worker.cpp only). */
void fake_set_sync_thread(bool exists);

/* For the two worker variants (stand-in or real): */
void fake_log_call(const std::string &what);
std::string fake_flags_text(void); /* "started=1 resend=0" */
/* Each worker variant of a test program provides these two: */
void fake_worker_reset(void);
bool fake_sync_held(void); /* whether the sync thread is held right now */

#endif
