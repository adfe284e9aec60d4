/*
 * Formats the shared memory name of an exchange (see ipc_name.h) without a
 * general formatter: a fixed prefix and two hexadecimal numbers always fit.
 */
#include "datalib/ipc_name.h"

static unsigned put_hex(char *out, uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    char reversed[8];
    unsigned n = 0;
    do {
        reversed[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (unsigned i = 0; i < n; i++)
        out[i] = reversed[n - 1 - i];
    return n;
}

unsigned ipc_name(char out[IPC_NAME_BUFFER], uint32_t process_id, uint32_t instance)
{
    static const char prefix[] = IPC_MESSAGE_NAME ":";
    unsigned n = 0;
    for (unsigned i = 0; prefix[i] != '\0'; i++)
        out[n++] = prefix[i];
    n += put_hex(out + n, process_id);
    out[n++] = ':';
    n += put_hex(out + n, instance);
    out[n] = '\0';
    return n;
}
