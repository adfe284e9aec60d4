/*
 * The module's system calls that can fail in ways worth testing go through one
 * table, `sys` (its one instance is process state, process_state.h), so that a
 * test can make any of them fail on purpose: the Winsock calls of the
 * transport, thread creation, the library load, the platform version
 * query, the list of this PC's addresses (LocalAddress), the process's
 * token (whether its files are virtualized), the settings file's writes, the
 * log file's open and rename, the look-up of the module that has the wait on an
 * address (a system without it: module/base/worker.h), the waits (Sleep, the
 * waits on objects, select), the system timer's period, CryptoAPI's calls
 * of the rig key (sync/rig_key.h) and the IPC server's version query. The
 * calls are the MODULE rows of shared/system_calls.h. In test builds, the
 * table is armed at attach from the environment variable SKYWEAVE_FAULTS
 * (shared/system_call_faults_win.h).
 */
#ifndef SKYWEAVE_MODULE_BASE_SYSTEM_CALLS_WIN_H
#define SKYWEAVE_MODULE_BASE_SYSTEM_CALLS_WIN_H

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <mmsystem.h>
#include <wincrypt.h>

#include "shared/system_calls.h"

#define SKYWEAVE_MODULE_CALLS(X) SKYWEAVE_SYSTEM_CALLS(X, SKYWEAVE_CALL_SKIP)

struct system_call_table {
    SKYWEAVE_MODULE_CALLS(SKYWEAVE_CALL_FIELD)
};

/* The error code each failing stand-in reports. */
struct system_call_codes {
    SKYWEAVE_MODULE_CALLS(SKYWEAVE_CALL_CODE)
};

SKYWEAVE_MODULE_CALLS(SKYWEAVE_CALL_REAL)

/* The real calls: what the table holds at load and after a reset. */
#define SYSTEM_CALL_TABLE_REAL {SKYWEAVE_MODULE_CALLS(SKYWEAVE_CALL_REAL_ENTRY)}

/* Makes the named call fail from now on with the given error code (0 picks a
   usual code for that call). False when the name is not one of the table's. */
bool system_call_fail(const char *name, int code);

/* Puts every call back to the real one (under the model of the system
   timer, the model's; module/base/timer_model_win.h). */
void system_calls_reset(void);

#if SKYWEAVE_TEST_HOOKS
/* Arms the faults listed in SKYWEAVE_FAULTS, if it is set. */
void system_calls_from_environment(void);
#endif

#endif
