// The platform's part of the exchange gates (exchange_gate.h). The marker is
// a WM_NULL sent to the host main window with SendMessageCallbackA: it queues
// behind the exchange that timed out, and its answer - a callback the system
// runs on the sending thread the next time that thread looks at its message
// queue - says that the user-interface thread has got past that exchange and
// is back in its message loop. Sending it does not wait.
#include <windows.h>

#include "module/base/process_state.h"
#include "sync/exchange_gate.h"

struct exchange_gate sync_gate;
struct exchange_gate force_update_gate;
struct exchange_gate weather_apply_gate;

static uint32_t tick_ms(void *)
{
    return (uint32_t)GetTickCount();
}

static VOID CALLBACK marker_answered(HWND, UINT, ULONG_PTR data, LRESULT)
{
    ((struct exchange_gate *)data)->marker = MARKER_BACK;
}

static bool send_marker(struct exchange_gate *g)
{
    return main_window &&
           SendMessageCallbackA(main_window, WM_NULL, 0, 0, marker_answered, (ULONG_PTR)g) != 0;
}

static void poll_marker(struct exchange_gate *)
{
    MSG m;
    PeekMessageA(&m, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

void exchange_gate_on_platform(struct exchange_gate *g)
{
    g->context = NULL;
    g->now_ms = tick_ms;
    g->send_marker = send_marker;
    g->poll_marker = poll_marker;
}
