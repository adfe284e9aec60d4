/*
 * Making a DLL's system calls fail on purpose, over the rows its table is
 * built of (shared/system_calls.h): by name with a code of the test's, all
 * back to the real calls, and, in test builds only (SKYWEAVE_TEST_HOOKS), from
 * the environment variable SKYWEAVE_FAULTS, a comma-separated list of call
 * names, each optionally with the error code to report:
 * "CreateThread,socket=10047". A name that is not one of the DLL's rows is
 * left to the other DLL; one that is a row of both fails in both. The DLLs users install never read the variable.
 */
#ifndef SKYWEAVE_SHARED_SYSTEM_CALL_FAULTS_WIN_H
#define SKYWEAVE_SHARED_SYSTEM_CALL_FAULTS_WIN_H

#include <windows.h>
#include <stdlib.h>
#include <string.h>

/* A call of the table: its name, where the table keeps it, the real call, the
   failing stand-in, where the stand-in's code lives and the code used when
   none is given. */
struct system_call_row {
    const char *name;
    void **slot;
    void *real;
    void *failing;
    int *code;
    int usual_code;
};

/* Makes the named call fail from now on with the code (0 picks the usual
   one). False when the name is not one of the rows. */
inline bool system_call_rows_fail(const system_call_row *rows, unsigned count, const char *name,
                                  int code)
{
    for (unsigned i = 0; i < count; i++) {
        if (strcmp(rows[i].name, name) == 0) {
            *rows[i].code = code ? code : rows[i].usual_code;
            *rows[i].slot = rows[i].failing;
            return true;
        }
    }
    return false;
}

inline void system_call_rows_reset(const system_call_row *rows, unsigned count)
{
    for (unsigned i = 0; i < count; i++)
        *rows[i].slot = rows[i].real;
}

#if SKYWEAVE_TEST_HOOKS
inline void system_call_rows_from_environment(const system_call_row *rows, unsigned count)
{
    char list[512];
    DWORD n = GetEnvironmentVariableA("SKYWEAVE_FAULTS", list, sizeof list);
    if (n == 0 || n >= sizeof list)
        return;
    char *item = list;
    while (*item) {
        char *end = strchr(item, ',');
        if (end)
            *end = 0;
        int code = 0;
        char *eq = strchr(item, '=');
        if (eq) {
            *eq = 0;
            code = (int)strtol(eq + 1, NULL, 10);
        }
        if (*item)
            system_call_rows_fail(rows, count, item, code);
        if (!end)
            break;
        item = end + 1;
    }
}
#endif

#endif
