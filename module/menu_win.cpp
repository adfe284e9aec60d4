// The Skyweave menu and the main window hook. Not built yet: nothing is installed.
#include "module/menu.h"

volatile BYTE menu_allowed_flag = 0;
volatile BYTE menu_installation_guard = 0;

void menu_installation(DWORD) {}
void hook_installation(void) {}
