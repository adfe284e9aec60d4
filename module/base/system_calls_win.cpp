// The failing stand-ins of the module's system calls and the fault injection
// that tests use on the table (see system_calls_win.h).
#include "module/base/system_calls_win.h"

#include "module/base/process_state.h"
#include "module/base/timer_model_win.h"
#include "shared/system_call_faults_win.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define FAILING(...) SKYWEAVE_CALL_FAILING(system_call_fault_codes, __VA_ARGS__)
SKYWEAVE_MODULE_CALLS(FAILING)
#undef FAILING
#pragma GCC diagnostic pop

#define ROW(...) SKYWEAVE_CALL_ROW(sys, system_call_fault_codes, __VA_ARGS__)
const system_call_row rows[] = {SKYWEAVE_MODULE_CALLS(ROW)};
#undef ROW
const unsigned row_count = sizeof rows / sizeof rows[0];

} // namespace

bool system_call_fail(const char *name, int code)
{
    return system_call_rows_fail(rows, row_count, name, code);
}

void system_calls_reset(void)
{
    system_call_rows_reset(rows, row_count);
    timer_model_restore();
}

#if SKYWEAVE_TEST_HOOKS
void system_calls_from_environment(void)
{
    system_call_rows_from_environment(rows, row_count);
}
#endif
