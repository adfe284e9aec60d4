// The VirtualStore folder of a file's folder (see virtual_store.h).
#include "config/virtual_store.h"

#include <stdio.h>
#include <string.h>

bool virtual_store_folder(const char *local_app_data, const char *file, char *out, size_t size)
{
    if (size)
        out[0] = 0;
    if (!local_app_data || !local_app_data[0] || !file)
        return false;
    char drive = file[0];
    bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    if (!letter || file[1] != ':' || file[2] != '\\')
        return false;
    const char *folder = file + 2;                 // "\Program Files\FS98\skyweavemod.ini"
    const char *last = strrchr(folder, '\\');      // the file's name begins after it
    size_t base = strlen(local_app_data);
    if (base && local_app_data[base - 1] == '\\')
        base--;
    int n = snprintf(out, size, "%.*s\\VirtualStore%.*s", (int)base, local_app_data,
                     (int)(last - folder), folder);
    if (n < 0 || (size_t)n >= size) {
        if (size)
            out[0] = 0;
        return false;
    }
    return true;
}
