// How deep the user-interface thread is inside the module's own modal boxes
// and dialogs (see modal_loops.h). Only that thread shows them and asks, but
// the count is an atomic word like the module's other shared state.
#include "module/modal_loops.h"

#include "module/module_state.h"

static volatile LONG modal_depth;

void modal_loop_enter(void)
{
    InterlockedIncrement(&modal_depth);
}

void modal_loop_leave(void)
{
    InterlockedDecrement(&modal_depth);
}

bool inside_module_modal_loop(void)
{
    return InterlockedCompareExchange(&modal_depth, 0, 0) > 0;
}

INT_PTR module_dialog_box(WORD resource, HWND owner, DLGPROC procedure)
{
    modal_loop_enter();
    INT_PTR result = DialogBoxParamA(module_instance, MAKEINTRESOURCEA(resource), owner, procedure, 0);
    modal_loop_leave();
    return result;
}
