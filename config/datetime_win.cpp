// Update remote date/time... and apply date/time. Not built yet: both do nothing.
#include "config/dialogs.h"

void datetime_command(HWND) {}
void apply_datetime(void) {}
