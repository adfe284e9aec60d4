/*
 * The table of Win32 calls behind the IPC client (see ipc_platform_win.h) and
 * their failing stand-ins. The entries point at forwarders of the library's own
 * rather than at the imports, so that the table is constant data: loading the
 * library runs no code.
 */
#include "datalib/ipc_platform_win.h"

#include "shared/system_call_faults_win.h"

namespace {

struct ipc_platform_codes {
    SKYWEAVE_LIBRARY_CALLS(SKYWEAVE_CALL_CODE)
};
ipc_platform_codes codes;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define FAILING(...) SKYWEAVE_CALL_FAILING(codes, __VA_ARGS__)
SKYWEAVE_LIBRARY_CALLS(FAILING)
#undef FAILING
#pragma GCC diagnostic pop

} // namespace

const ipc_platform ipc_os_default = {SKYWEAVE_LIBRARY_CALLS(SKYWEAVE_CALL_REAL_ENTRY)};
ipc_platform ipc_os = {SKYWEAVE_LIBRARY_CALLS(SKYWEAVE_CALL_REAL_ENTRY)};

namespace {

#define ROW(...) SKYWEAVE_CALL_ROW(ipc_os, codes, __VA_ARGS__)
const system_call_row rows[] = {SKYWEAVE_LIBRARY_CALLS(ROW)};
#undef ROW
const unsigned row_count = sizeof rows / sizeof rows[0];

} // namespace

#if SKYWEAVE_TEST_HOOKS
namespace {

/* 0: not armed yet, 1: one caller is arming, 2: armed. A plain zero-initialised
   word with interlocked steps, not a guarded static, which would bring in the
   threads library's waits. */
volatile LONG environment_state;

} // namespace

void ipc_os_from_environment_once(void)
{
    if (InterlockedCompareExchange(&environment_state, 1, 0) == 0) {
        system_call_rows_from_environment(rows, row_count);
        InterlockedExchange(&environment_state, 2);
        return;
    }
    // another thread's first exchange is arming the table: rare, and short
    while (InterlockedCompareExchange(&environment_state, 2, 2) != 2)
        Sleep(1);
}
#endif
