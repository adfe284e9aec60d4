// The IPC server's variable space: 32-bit offsets, kept sparse in 4 KiB pages
// that exist only once written, so that the weather areas far up at 0x540000
// cost nothing until used. Platform-free; the server DLL puts a lock around it.
#ifndef SKYWEAVE_HOST_IPC_SPACE_H
#define SKYWEAVE_HOST_IPC_SPACE_H
#include <stddef.h>
#include <stdint.h>

struct IpcSpace;

enum {
    IPC_PAGE_SIZE = 4096,
    IPC_MAX_PAGES = 16384,            // 64 MiB of written pages at most
    IPC_WEATHER_SPAN = 0x10000        // bytes of each weather write area mirrored
};

IpcSpace *ipc_space_new(void);
void ipc_space_free(IpcSpace *s);

// 1 when [offset, offset+size) lies inside the 32-bit space, else 0.
int ipc_space_range_ok(uint32_t offset, uint32_t size);

// Read: unwritten bytes read as 0. 1/0 (0 only for a range outside the space).
int ipc_space_read(const IpcSpace *s, uint32_t offset, uint32_t size, void *out);

// Write as a client's write record does: bytes that fall into a weather write
// area (0x560000, 0x160000, 0x260000, 0x360000, 0x460000; IPC_WEATHER_SPAN each)
// are stored there and also at the same place of the matching read area
// (0x540000, 0x140000, 0x240000, 0x340000, 0x440000). 1/0 (0: outside the
// space, or the page limit was reached; bytes before the failing page stay written).
int ipc_space_write(IpcSpace *s, uint32_t offset, uint32_t size, const void *in);

// Write without the weather mirroring (the host's own weather goes straight
// into the read areas).
int ipc_space_write_raw(IpcSpace *s, uint32_t offset, uint32_t size, const void *in);

size_t ipc_space_pages(const IpcSpace *s);

// Where a write at `offset` is mirrored to: 1 and *read_offset when offset
// lies in a weather write area, else 0.
int ipc_weather_mirror(uint32_t offset, uint32_t *read_offset);

#endif
