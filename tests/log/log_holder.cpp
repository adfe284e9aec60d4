// log_holder.exe: holds a file open the way a log viewer does (reading,
// sharing read and write but not deletion), for the rotation test.
//
//   log_holder FILE READY RELEASE [MS]
//
// Opens FILE, then makes the file READY and keeps FILE open until the file
// RELEASE exists or MS (60000) have passed. Exit status 0 when it held the
// file, 1 when it could not open it.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: log_holder FILE READY RELEASE [MS]\n");
        return 1;
    }
    DWORD most = argc > 4 ? (DWORD)strtoul(argv[4], NULL, 10) : 60000;
    HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE) {
        printf("cannot open %s: error %lu\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready != INVALID_HANDLE_VALUE)
        CloseHandle(ready);
    DWORD start = GetTickCount();
    while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < most)
        Sleep(50);
    CloseHandle(held);
    printf("held %s\n", argv[1]);
    return 0;
}
