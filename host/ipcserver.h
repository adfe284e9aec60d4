// What the files of ipcserver.dll share: the lock and the variable space
// every exchange and every ipcsrv_* call works under, the options (set from
// the command line or ipcsrv_option, read by the windows and the exchange),
// and the calls between the windows (ipcserver.cpp), the exchange
// (ipcserver_exchange.cpp) and the options (ipcserver_options.cpp).
#ifndef SKYWEAVE_HOST_IPCSERVER_H
#define SKYWEAVE_HOST_IPCSERVER_H
#include <windows.h>
#include <stdint.h>
#include <vector>
#include "host/ipc_hostvars.h"
#include "host/ipc_space.h"

enum { VERSION_QUERY = 0x480, DEFAULT_LATE_MS = 3000, POLL_MS = 200 };

// ipcserver.cpp: the DLL's state and its windows.
extern CRITICAL_SECTION lock;
extern IpcSpace *space;
extern HWND main_window;       // the host's main window, once attached
void uipc_create(void);        // "UIPCMAIN", when the uipc option allows it
void uipc_destroy(void);

// ipcserver_exchange.cpp: the variables and the exchange of one block.
extern "C" uint32_t ImportTable[6];
extern char title[];           // the aircraft's title at 0x3D00 (the title option)
extern volatile LONG exchanges;
int vars_read(void *, uint32_t offset, uint32_t size, unsigned char *out);
int vars_write(void *, uint32_t offset, uint32_t size, const unsigned char *in);
// Carries out the block of the mapping named by the atom wp; the answer.
LRESULT exchange(WPARAM wp);

// ipcserver_options.cpp: the options and the version words they set.
extern volatile LONG opt_version, opt_build, opt_simulator, opt_late_ms, opt_answer, opt_uipc;
extern std::vector<HANDLE> precreated;   // mappings of the precreate option, closed at detach
void store_words(void);
void read_command_line(void);

#endif
