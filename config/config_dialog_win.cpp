// The Config... command. Not built yet: the command does nothing.
#include "config/dialogs.h"

void config_command(HWND) {}
