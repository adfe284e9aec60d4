// The host's variables (see ipc_hostvars.h): each read from, and where it
// can be written, written to the host through what a module would use.
#include "host/ipc_hostvars.h"
#include "host/keystate.h"
#include <string.h>

static void put16(unsigned char *out, uint32_t v)
{
    out[0] = (unsigned char)(v & 0xFF);
    out[1] = (unsigned char)(v >> 8 & 0xFF);
}

static void clock_get(const IpcHost *h, unsigned char *out)
{
    out[0] = h->globals ? h->globals[GLOB_HOUR] : 0;
    out[1] = h->globals ? h->globals[GLOB_MINUTE] : 0;
}

// Only the bytes written are set: an hour alone leaves the minute.
static void clock_put(const IpcHost *h, const unsigned char *value, uint32_t from, uint32_t to)
{
    if (!h->key_event)
        return;
    if (from == 0)
        h->key_event(h->ctx, KEV_CLOCK_HOUR, value[0]);
    if (to == 2)
        h->key_event(h->ctx, KEV_CLOCK_MINUTE, value[1]);
}

static void paused_get(const IpcHost *h, unsigned char *out)
{
    put16(out, h->paused && h->paused(h->ctx) ? 1 : 0);
}

static void slew_get(const IpcHost *h, unsigned char *out)
{
    put16(out, h->slewed && h->slewed(h->ctx) ? 1 : 0);
}

static void slew_put(const IpcHost *h, const unsigned char *value, uint32_t, uint32_t)
{
    if (h->key_event)
        h->key_event(h->ctx, value[0] || value[1] ? KEV_SLEW_ON : KEV_SLEW_OFF, 0);
}

static void ticks_get(const IpcHost *h, unsigned char *out)
{
    uint32_t t = h->ticks ? h->ticks(h->ctx) : 0;
    memcpy(out, &t, 4);
}

static void title_get(const IpcHost *h, unsigned char *out)
{
    memset(out, 0, IPC_VAR_TITLE_SIZE);
    if (h->title)
        strncpy((char *)out, h->title, IPC_VAR_TITLE_SIZE - 1);
}

const IpcHostVar ipc_host_vars[] = {
    {IPC_VAR_CLOCK, 2, "hour and minute", clock_get, clock_put},
    {IPC_VAR_PAUSED, 2, "paused", paused_get, nullptr},
    {IPC_VAR_TICKS, 4, "tick count", ticks_get, nullptr},
    {IPC_VAR_SLEW, 2, "slew mode", slew_get, slew_put},
    {IPC_VAR_TITLE, IPC_VAR_TITLE_SIZE, "aircraft title", title_get, nullptr},
};
const size_t ipc_host_var_count = sizeof ipc_host_vars / sizeof ipc_host_vars[0];

uint32_t ipc_ticks_of_ms(uint64_t ms)
{
    return (uint32_t)(ms * 182 / 10000);
}
