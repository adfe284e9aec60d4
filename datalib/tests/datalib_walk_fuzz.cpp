// Fuzzes the request block: (a) the walk of an arbitrary answered block, with
// a side list of real destinations of the appended sizes, and (b) appends of
// arbitrary records into a small area followed by the walk of what was built.
// The area and every destination are exact-size heap blocks, so any access
// outside them is caught.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "datalib/request_block.h"

static uint32_t take(const uint8_t *&p, size_t &n, unsigned bytes)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes && n > 0; i++, n--)
        v |= (uint32_t)*p++ << (8 * i);
    return v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::unique_ptr<rb_space> space(new rb_space);
    const uint8_t *p = data;
    size_t n = size;
    unsigned mode = take(p, n, 1);
    std::vector<std::vector<unsigned char>> dest;

    if (mode & 1) {
        // (a) a side list of up to 8 reads of small sizes, then the block
        unsigned reads = take(p, n, 1) % 9;
        std::vector<uint32_t> sizes;
        for (unsigned i = 0; i < reads; i++)
            sizes.push_back(take(p, n, 1));
        unsigned char *area = (unsigned char *)malloc(n ? n : 1);
        memcpy(area, p, n);
        rb_init(space.get(), area, (uint32_t)n);
        for (unsigned i = 0; i < reads; i++) {
            dest.push_back(std::vector<unsigned char>(sizes[i]));
            space->read[i].destination = dest[i].data();
            space->read[i].size = sizes[i];
        }
        space->reads = reads;
        rb_walk(space.get(), area);
        free(area);
        return 0;
    }

    // (b) appends into an area of up to 1 KiB, then terminate and walk
    uint32_t area_size = take(p, n, 2) % 1025;
    unsigned char *area = (unsigned char *)malloc(area_size ? area_size : 1);
    memset(area, 0, area_size);
    rb_init(space.get(), area, area_size);
    unsigned char *cursor = area;
    unsigned char source[1100] = {0};
    while (n >= 3) {
        unsigned op = take(p, n, 1);
        uint32_t len = take(p, n, 2) % 1100;
        unsigned char *next;
        if (op & 1) {
            dest.push_back(std::vector<unsigned char>(len));
            next = rb_add_read(space.get(), cursor, op, len, dest.back().data());
        } else {
            next = rb_add_write(space.get(), cursor, op, len, source);
        }
        if (next)
            cursor = next;
    }
    if (rb_terminate(space.get(), cursor)) {
        if (!rb_walk(space.get(), area))
            abort(); // a block the builder made walks to its end
    }
    free(area);
    return 0;
}
