/*
 * The Win32 calls an IPC exchange makes that can fail, reached through one
 * table so that a test can make a single one of them fail (the atom, the
 * mapping, the view) and watch the client release what it had taken. The
 * calls are the LIBRARY rows of shared/system_calls.h; the library itself
 * changes the table only in test builds, for the faults SKYWEAVE_FAULTS names,
 * once, at its first exchange (shared/system_call_faults_win.h).
 */
#ifndef SKYWEAVE_DATALIB_IPC_PLATFORM_WIN_H
#define SKYWEAVE_DATALIB_IPC_PLATFORM_WIN_H

#include <windows.h>

#include "shared/system_calls.h"

#define SKYWEAVE_LIBRARY_CALLS(X) SKYWEAVE_SYSTEM_CALLS(SKYWEAVE_CALL_SKIP, X)

struct ipc_platform {
    SKYWEAVE_LIBRARY_CALLS(SKYWEAVE_CALL_FIELD)
};

SKYWEAVE_LIBRARY_CALLS(SKYWEAVE_CALL_REAL)

/* The table in use; starts out with the real calls. */
extern ipc_platform ipc_os;

/* The real calls, for a test to restore what it replaced. */
extern const ipc_platform ipc_os_default;

#if SKYWEAVE_TEST_HOOKS
/* Arms the faults of SKYWEAVE_FAULTS that name the table's calls; the first
   call does it, later ones nothing. Thread-safe. */
void ipc_os_from_environment_once(void);
#endif

#endif
