/*
 * The module's own message boxes and dialogs are modal: each runs a nested
 * message loop on the user-interface thread, and whatever reaches that thread
 * meanwhile is dispatched inside it - a menu command posted to the main
 * window, the start-up timer's tick. Every box and dialog of the module is
 * shown between modal_loop_enter and modal_loop_leave (module_message_box and
 * module_dialog_box do it), so that what must not run inside one of them can
 * ask whether the user-interface thread is in one.
 */
#ifndef SKYWEAVE_MODULE_MODAL_LOOPS_H
#define SKYWEAVE_MODULE_MODAL_LOOPS_H

#include <windows.h>

void modal_loop_enter(void);
void modal_loop_leave(void);

/* Whether one of the module's own boxes or dialogs is open (they nest). */
bool inside_module_modal_loop(void);

/* A modal dialog of the module from its template resource, owned by the
   window; its result, or -1 when it cannot be shown. */
INT_PTR module_dialog_box(WORD resource, HWND owner, DLGPROC procedure);

#endif
