// The variables of the IPC server's space that stand for the host's own state
// as outside add-ons read it: the clock's hour and minute (globals 568 and
// 569, set through the host's key events), paused, slew mode (a write turns
// slew on or off through the key events), a tick count that goes on while the
// simulator runs, and the aircraft's title. They exist only when a host is
// there (IpcVars.host); without one these bytes are stored like any other.
// Platform-free; ipc_owned.cpp cuts records at their edges.
#ifndef SKYWEAVE_HOST_IPC_HOSTVARS_H
#define SKYWEAVE_HOST_IPC_HOSTVARS_H
#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
    IPC_VAR_CLOCK = 0x0238,      // 2 bytes: hour, minute
    IPC_VAR_PAUSED = 0x0264,     // 2 bytes: 1 while paused, else 0; read-only
    IPC_VAR_SLEW = 0x05DC,       // 2 bytes: 1 in slew mode, else 0; a write other than 0 turns slew on
    IPC_VAR_TICKS = 0x0310,      // 4 bytes: 18.2 a second since the server attached; read-only
    IPC_VAR_TITLE = 0x3D00,      // 256 bytes: the aircraft's title, 0-padded; read-only
    IPC_VAR_TITLE_SIZE = 256
};

// What the server asks of its host. All may be called under the server's lock.
struct IpcHost {
    void *ctx;
    uint32_t (*paused)(void *ctx);   // 0/1
    uint32_t (*slewed)(void *ctx);   // 0/1
    // One key event, as a module sends it through the panels service.
    void (*key_event)(void *ctx, uint32_t event, uint32_t param);
    uint32_t (*ticks)(void *ctx);
    const char *title;               // null: empty
    const unsigned char *globals;    // the globals block (hour and minute at 568, 569)
};

struct IpcHostVar {
    uint32_t offset, size;
    const char *what;
    // The whole variable now (size bytes).
    void (*get)(const IpcHost *h, unsigned char *out);
    // After a record wrote bytes [from, to) of the variable, `value` being the
    // whole variable with them in; null for a read-only one, whose written
    // bytes are dropped.
    void (*put)(const IpcHost *h, const unsigned char *value, uint32_t from, uint32_t to);
};
extern const IpcHostVar ipc_host_vars[];
extern const size_t ipc_host_var_count;

// The longest variable (for a buffer of a whole one).
enum { IPC_HOST_VAR_MOST = IPC_VAR_TITLE_SIZE };

// Ticks of 18.2 a second in `ms` milliseconds.
uint32_t ipc_ticks_of_ms(uint64_t ms);

#endif
