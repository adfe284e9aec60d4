// ipc_names.exe: looks for the global atoms and named file mappings that the
// data library's exchanges make, "FsasmLib:IPC:%X:%X" with a process id and
// an instance number, so that a test can tell that none outlived its
// exchange. Run under Wine in the prefix of the hosts (one wineserver: the
// same atom table and object namespace).
//
//   ipc_names PID FROM TO    prints "atoms=N mappings=M" for instances FROM..TO-1
//   ipc_names --selftest     makes one of each under its own id, looks, frees,
//                            looks again; prints "selftest ok" or what failed
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void name_of(char *out, size_t size, unsigned long pid, unsigned long instance)
{
    _snprintf(out, size, "FsasmLib:IPC:%lX:%lX", pid, instance);
    out[size - 1] = 0;
}

static void count(unsigned long pid, unsigned long from, unsigned long to, unsigned long *atoms,
                  unsigned long *mappings)
{
    *atoms = *mappings = 0;
    char name[64];
    for (unsigned long i = from; i < to; i++) {
        name_of(name, sizeof name, pid, i);
        if (GlobalFindAtomA(name) != 0)
            ++*atoms;
        HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
        if (m != NULL) {
            ++*mappings;
            CloseHandle(m);
        }
    }
}

static int selftest(void)
{
    unsigned long pid = GetCurrentProcessId(), atoms, mappings;
    char name[64];
    name_of(name, sizeof name, pid, 5);
    ATOM atom = GlobalAddAtomA(name);
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 0x10000, name);
    count(pid, 0, 10, &atoms, &mappings);
    if (atom == 0 || m == NULL || atoms != 1 || mappings != 1) {
        printf("selftest failed: made atom=%u mapping=%p, found atoms=%lu mappings=%lu\n", atom, m,
               atoms, mappings);
        return 1;
    }
    GlobalDeleteAtom(atom);
    CloseHandle(m);
    count(pid, 0, 10, &atoms, &mappings);
    if (atoms != 0 || mappings != 0) {
        printf("selftest failed: after release atoms=%lu mappings=%lu\n", atoms, mappings);
        return 1;
    }
    printf("selftest ok\n");
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && !strcmp(argv[1], "--selftest"))
        return selftest();
    if (argc != 4) {
        printf("usage: ipc_names PID FROM TO | ipc_names --selftest\n");
        return 2;
    }
    unsigned long pid = strtoul(argv[1], NULL, 0), from = strtoul(argv[2], NULL, 0),
                  to = strtoul(argv[3], NULL, 0), atoms, mappings;
    count(pid, from, to, &atoms, &mappings);
    printf("atoms=%lu mappings=%lu\n", atoms, mappings);
    return 0;
}
