// The module's process-wide state (one instance of each item) and the one way
// it shows a message: a modal "Skyweave 2002" box owned by the main window.
#include "module/module_state.h"

#include "module/modal_loops.h"

HINSTANCE module_instance;
HWND main_window;
UINT_PTR menu_timer;
UINT_PTR startup_timer;
char settings_directory[MODULE_PATH_SIZE];
char settings_file_path[MODULE_PATH_SIZE];
char library_path[MODULE_PATH_SIZE];
HMODULE library_handle;

struct worker sync_worker;
struct worker force_update_worker;

std::atomic<uint32_t> ready_flag(1);
std::atomic<uint32_t> paused_state(0);

int module_message_box(const char *text, UINT type)
{
    modal_loop_enter();
    int answer = MessageBoxA(main_window, text, "Skyweave 2002", type);
    modal_loop_leave();
    return answer;
}
