// Follow-me control on a client. Not built yet: every hook does nothing.
#include "sync/followme.h"

void followme_start(void) {}
void weather_apply_restart(void) {}
void end_weather_apply(void) {}
DWORD WINAPI force_update_thread_routine(LPVOID) { return 0; }
