// Sparse paged variable space of the stand-in IPC server (see ipc_space.h).
#include "host/ipc_space.h"
#include <string.h>
#include <unordered_map>

// Keeps a 32-bit address space in a map of zero-filled pages, keyed by offset divided by the page
// size. Reads never create pages; raw writes create them on demand up to a limit, and the
// mirroring write is built from several raw ones. The map holds owning raw pointers, so pages live
// until ipc_space_free deletes them.
struct IpcSpace {
    std::unordered_map<uint32_t, unsigned char *> pages;   // page number -> page
};

// The two tables pair up by index, and no read area overlaps a write area, so a mirrored copy
// never needs mirroring again.
static const uint32_t weather_write[5] = {0x560000, 0x160000, 0x260000, 0x360000, 0x460000};
static const uint32_t weather_read[5] = {0x540000, 0x140000, 0x240000, 0x340000, 0x440000};

IpcSpace *ipc_space_new(void)
{
    return new IpcSpace;
}

void ipc_space_free(IpcSpace *s)
{
    if (!s)
        return;
    for (auto &p : s->pages)
        delete[] p.second;
    delete s;
}

int ipc_space_range_ok(uint32_t offset, uint32_t size)
{
    // The 64-bit sum cannot wrap: offset 0xFFFFFFFF passes with size 1 and fails with size 2.
    return (uint64_t)offset + size <= 0x100000000ull;
}

size_t ipc_space_pages(const IpcSpace *s)
{
    return s->pages.size();
}

int ipc_space_read(const IpcSpace *s, uint32_t offset, uint32_t size, void *out)
{
    if (!ipc_space_range_ok(offset, size))
        return 0;
    unsigned char *o = (unsigned char *)out;
    uint64_t pos = offset, end = (uint64_t)offset + size;
    // Each pass stays within one page: 4 bytes at 0x1FFE take 2 from page 1 and 2 from page 2.
    while (pos < end) {
        uint32_t page = (uint32_t)(pos / IPC_PAGE_SIZE);
        uint32_t in = (uint32_t)(pos % IPC_PAGE_SIZE);
        uint64_t n = IPC_PAGE_SIZE - in;
        if (n > end - pos)
            n = end - pos;
        auto it = s->pages.find(page);
        if (it == s->pages.end())
            memset(o, 0, (size_t)n);
        else
            memcpy(o, it->second + in, (size_t)n);
        o += n;
        pos += n;
    }
    return 1;
}

int ipc_space_write_raw(IpcSpace *s, uint32_t offset, uint32_t size, const void *in)
{
    if (!ipc_space_range_ok(offset, size))
        return 0;
    const unsigned char *i = (const unsigned char *)in;
    uint64_t pos = offset, end = (uint64_t)offset + size;
    while (pos < end) {
        uint32_t page = (uint32_t)(pos / IPC_PAGE_SIZE);
        uint32_t at = (uint32_t)(pos % IPC_PAGE_SIZE);
        uint64_t n = IPC_PAGE_SIZE - at;
        if (n > end - pos)
            n = end - pos;
        auto it = s->pages.find(page);
        unsigned char *p;
        if (it == s->pages.end()) {
            // The limit stops only new pages; writes to existing ones still succeed when it is
            // reached.
            if (s->pages.size() >= IPC_MAX_PAGES)
                return 0;
            p = new unsigned char[IPC_PAGE_SIZE];
            memset(p, 0, IPC_PAGE_SIZE);
            s->pages[page] = p;
        } else {
            p = it->second;
        }
        memcpy(p + at, i, (size_t)n);
        i += n;
        pos += n;
    }
    return 1;
}

int ipc_weather_mirror(uint32_t offset, uint32_t *read_offset)
{
    for (int k = 0; k < 5; k++) {
        // The first test keeps the unsigned subtraction from wrapping. Offset 0x160010 gives
        // 0x140010.
        if (offset >= weather_write[k] && offset - weather_write[k] < IPC_WEATHER_SPAN) {
            *read_offset = weather_read[k] + (offset - weather_write[k]);
            return 1;
        }
    }
    return 0;
}

int ipc_space_write(IpcSpace *s, uint32_t offset, uint32_t size, const void *in)
{
    if (!ipc_space_write_raw(s, offset, size, in))
        return 0;
    // Mirror the part of [offset, offset+size) that overlaps each write area.
    uint64_t end = (uint64_t)offset + size;
    // One write can touch several areas, so all five are tried. For 4 bytes at 0x15FFFE, lo is
    // 0x160000 and hi 0x160002, so the last 2 input bytes are copied to 0x140000.
    for (int k = 0; k < 5; k++) {
        uint64_t a = weather_write[k], b = a + IPC_WEATHER_SPAN;
        uint64_t lo = offset > a ? offset : a;
        uint64_t hi = end < b ? end : b;
        if (lo >= hi)
            continue;
        const unsigned char *src = (const unsigned char *)in + (lo - offset);
        if (!ipc_space_write_raw(s, (uint32_t)(weather_read[k] + (lo - a)), (uint32_t)(hi - lo), src))
            return 0;
    }
    return 1;
}
