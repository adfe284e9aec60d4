// The recording stand-in data library of the engine tests (see engine_fakes.h).
#include "tests/engine/engine_fakes.h"

#include <string.h>

#include "module/base/datagram.h"
#include "module/base/library_table.h"
#include "module/base/process_state.h"

// Lets the sync engine run in tests without a real data library. bind_fake_library points the
// library table at recorders; when the engine calls an entry, its recorder appends the operation,
// buffer offsets, numbers and window to fake_calls, and then fill stamps the areas of a read.
// Tests look at fake_calls directly or through call_summary. The list is shared and keeps growing
// in call order until someone clears it, and both binding and unbinding empty it, so results must
// be read before either.
std::vector<fake_call> fake_calls;

uint8_t fill_byte(const std::string &op)
{
    // A small rolling hash kept to 8 bits: for the name "a" it computes 90 * 31 + 97 = 2887 and
    // keeps the low byte, 0x47.
    uint8_t h = 0x5A;
    for (char c : op)
        h = (uint8_t)(h * 31 + (uint8_t)c);
    // Zero is replaced by 1, so a filled area can be told from a buffer that was cleared to zeros.
    return h ? h : 1;
}

static long at(void *p)
{
    // A pointer outside the buffer gives a negative or too large offset, which is recorded as it
    // is so that a test can see it.
    return (long)((uint8_t *)p - datagram_buffer);
}

// Every area must lie inside the buffer, below the weather byte.
static void fill(const char *op, void *p, uint32_t size)
{
    // An area outside bytes 1 to 797 is left unwritten, which protects the type byte at 0 and the
    // weather byte. The call is already in fake_calls by then, so the bad offset still shows. An
    // area at 345 of 400 bytes ends at 745 and passes.
    long o = at(p);
    if (o < 1 || o + (long)size > 798)
        return;
    // Write operations go through the same path but leave the buffer alone, since their areas are
    // input.
    if (strncmp(op, "read", 4) == 0)
        memset(p, fill_byte(op), size);
}

// The caller passes no size for these operations, so the recorder supplies the group's fixed size
// itself. Recording comes before filling, so a refused area is listed too.
#define GROUP_FAKE(name, size)                                      \
    static int SKYWEAVE_OP fake_##name(sw_window w, void *area)     \
    {                                                               \
        fake_calls.push_back({#name, {at(area)}, {size}, w});       \
        fill(#name, area, size);                                    \
        return 1;                                                   \
    }
GROUP_FAKE(readengine1, SW_ENGINE1_SIZE)
GROUP_FAKE(writeengine1, SW_ENGINE1_SIZE)
GROUP_FAKE(readengine2, SW_ENGINE_SIZE)
GROUP_FAKE(writeengine2, SW_ENGINE_SIZE)
GROUP_FAKE(readengine3, SW_ENGINE_SIZE)
GROUP_FAKE(writeengine3, SW_ENGINE_SIZE)
GROUP_FAKE(readengine4, SW_ENGINE_SIZE)
GROUP_FAKE(writeengine4, SW_ENGINE_SIZE)
GROUP_FAKE(readautopilot, SW_AUTOPILOT_SIZE)
GROUP_FAKE(writeautopilot, SW_AUTOPILOT_SIZE)
GROUP_FAKE(readcontrolsurfaces, SW_CONTROLSURFACES_SIZE)
GROUP_FAKE(writecontrolsurfaces, SW_CONTROLSURFACES_SIZE)
#undef GROUP_FAKE

#define BLOCK_FAKE(name)                                                              \
    static int SKYWEAVE_OP fake_##name(sw_window w, uint32_t offset, uint32_t size, void *area) \
    {                                                                                 \
        fake_calls.push_back({#name, {at(area)}, {offset, size}, w});                 \
        fill(#name, area, size);                                                      \
        return 1;                                                                     \
    }
BLOCK_FAKE(readblock)
BLOCK_FAKE(writeblock)
#undef BLOCK_FAKE

#define CLOUDS_FAKE(name)                                                                   \
    static int SKYWEAVE_OP fake_##name(sw_window w, void *c, void *v, uint32_t cs, uint32_t vs) \
    {                                                                                       \
        fake_calls.push_back({#name, {at(c), at(v)}, {cs, vs}, w});                         \
        fill(#name, c, cs);                                                                 \
        fill(#name, v, vs);                                                                 \
        return 1;                                                                           \
    }
CLOUDS_FAKE(readcloudsvisibility)
CLOUDS_FAKE(writecloudsvisibility)
#undef CLOUDS_FAKE

#define PTW_FAKE(name)                                                                     \
    static int SKYWEAVE_OP fake_##name(sw_window w, void *p, void *t, void *wi, uint32_t ps, \
                                       uint32_t ts, uint32_t ws)                           \
    {                                                                                      \
        fake_calls.push_back({#name, {at(p), at(t), at(wi)}, {ps, ts, ws}, w});            \
        fill(#name, p, ps);                                                                \
        fill(#name, t, ts);                                                                \
        fill(#name, wi, ws);                                                               \
        return 1;                                                                          \
    }
PTW_FAKE(readpresstempwind)
PTW_FAKE(writepresstempwind)
#undef PTW_FAKE

static int SKYWEAVE_OP fake_itsraining(sw_window w, uint32_t altitude)
{
    // With no area to list, this call appears in call_summary as "@-1".
    fake_calls.push_back({"itsraining", {}, {altitude}, w});
    return 0;
}

void bind_fake_library(void)
{
// The operation list drives the binding, so an operation added to SKYWEAVE_OPS without a recorder
// of the same name fails to compile here.
#define BIND(name, type) library_entries.name = fake_##name;
    SKYWEAVE_OPS(BIND)
#undef BIND
    fake_calls.clear();
}

void unbind_library(void)
{
    // A value-initialised table holds null entries, which the engine treats as operations to skip.
    library_entries = library_entry_table{};
    fake_calls.clear();
}

std::string call_summary(void)
{
    // Only the first area is shown, and every call starts with a space: two calls give "
    // readblock@37 readengine4@38", none gives an empty string.
    std::string s;
    for (const fake_call &c : fake_calls)
        s += " " + c.op + "@" + std::to_string(c.areas.empty() ? -1 : c.areas[0]);
    return s;
}

// The order matters to the fuzz target, where bit i of the input sets entry i: bit 0 is Position,
// bit 12 is Time.
uint32_t settings_record::*const data_switches[DATA_SWITCH_COUNT] = {
    &settings_record::Position, &settings_record::LandingLights,
    &settings_record::ControlSurfaces, &settings_record::Frequencies,
    &settings_record::Autopilot, &settings_record::Engine1, &settings_record::Engine2,
    &settings_record::Engine3, &settings_record::Engine4, &settings_record::Clouds,
    &settings_record::Speeds, &settings_record::AllMeteo, &settings_record::Time};
