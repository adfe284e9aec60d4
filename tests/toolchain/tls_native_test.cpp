// Nothing either DLL needs depends on implicit thread-local storage. On
// Windows XP, a DLL loaded with LoadLibrary, as the simulator loads its
// modules, gets none: the loader neither sets up its .tls data nor calls its
// TLS callbacks. So each DLL's TLS directory (test and Release build) has
// no thread-local data of its own (GCC's emulated thread-locals do not use
// it) and no callback but the runtime's ones listed below, each with why
// going without it is safe.
#include <gtest/gtest.h>

#include <stdint.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/toolchain/built_dlls.h"

namespace {

/* Callbacks whose skipping costs nothing; names as nm prints them. */
const struct {
    const char *name, *why_skipping_is_safe;
} skippable_callbacks[] = {
    {"___dyn_tls_init@12",
     "the runtime's: at a thread's start it runs the initialisers of native thread-local data, "
     "and there is none (the template test); at the process's attach it prepares the runtime's "
     "list of thread-end destructors, which nothing fills (the destructors test), and sets a "
     "flag that already holds its value"},
    {"___dyn_tls_dtor@12",
     "the runtime's: at a thread's or the process's end it runs the destructors on that list, "
     "which stays empty"},
};

/* The runtime's markers of the template's ends, which hold no data. */
const char *const template_markers[] = {"__tls_start", "___tls_start__", "__tls_end", "___tls_end__"};

uint32_t u32(const std::vector<unsigned char> &b, size_t at)
{
    if (at + 4 > b.size())
        return 0;
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
           (uint32_t)b[at + 3] << 24;
}

uint16_t u16(const std::vector<unsigned char> &b, size_t at)
{
    return at + 2 > b.size() ? 0 : (uint16_t)(b[at] | b[at + 1] << 8);
}

/* The TLS directory of a 32-bit PE image, in virtual addresses. */
struct tls_directory {
    bool read = false;
    bool present = false;
    uint32_t start = 0, end = 0, zero_fill = 0;
    std::vector<uint32_t> callbacks;
};

tls_directory tls_of(const std::vector<unsigned char> &b)
{
    tls_directory t;
    uint32_t pe = u32(b, 0x3c);
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z' || u32(b, pe) != 0x4550)
        return t;
    unsigned sections = u16(b, pe + 6);
    size_t optional = pe + 24, table = optional + u16(b, pe + 20);
    if (u16(b, optional) != 0x10b || u32(b, optional + 92) <= 9)
        return t;
    uint32_t base = u32(b, optional + 28);
    uint32_t rva = u32(b, optional + 96 + 9 * 8), size = u32(b, optional + 96 + 9 * 8 + 4);
    auto file_offset = [&](uint32_t va) -> size_t {
        uint32_t r = va - base;
        for (unsigned i = 0; i < sections; i++) {
            size_t s = table + 40 * i;
            uint32_t vsize = u32(b, s + 8), vaddr = u32(b, s + 12), raw = u32(b, s + 16);
            uint32_t span = vsize > raw ? vsize : raw;
            if (r >= vaddr && r < vaddr + span)
                return u32(b, s + 20) + (r - vaddr);
        }
        return 0;
    };
    t.read = true;
    if (rva == 0 || size < 24)
        return t;
    size_t dir = file_offset(base + rva);
    if (dir == 0)
        return t;
    t.present = true;
    t.start = u32(b, dir);
    t.end = u32(b, dir + 4);
    t.zero_fill = u32(b, dir + 16);
    uint32_t list = u32(b, dir + 12);
    for (size_t at = list ? file_offset(list) : 0; at != 0 && u32(b, at) != 0; at += 4)
        t.callbacks.push_back(u32(b, at));
    return t;
}

/* The symbols of the image, by address (nm); section symbols left out. */
std::multimap<uint32_t, std::string> symbols_of(const std::string &path, bool *ok)
{
    std::multimap<uint32_t, std::string> out;
    std::istringstream in(output_of("i686-w64-mingw32-nm '" + path + "'", ok));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name && name[0] != '.' &&
            address.find_first_not_of("0123456789abcdef") == std::string::npos)
            out.emplace((uint32_t)strtoul(address.c_str(), nullptr, 16), name);
    }
    return out;
}

std::string name_at(const std::multimap<uint32_t, std::string> &symbols, uint32_t address)
{
    auto at = symbols.find(address);
    if (at != symbols.end())
        return at->second;
    char text[32];
    snprintf(text, sizeof text, "0x%08x", address);
    return text;
}

struct read_dll {
    built_dll dll;
    tls_directory tls;
    std::multimap<uint32_t, std::string> symbols;
};

std::vector<read_dll> read_all(void)
{
    std::vector<read_dll> out;
    for (const built_dll &d : built_dlls()) {
        read_dll r{d, tls_of(bytes_of(d.path)), {}};
        bool ok = false;
        r.symbols = symbols_of(d.path, &ok);
        EXPECT_TRUE(r.tls.read) << label_of(d) << ": not a 32-bit PE image at " << d.path
                                << " (tools/build.sh builds both trees)";
        EXPECT_TRUE(ok && !r.symbols.empty()) << label_of(d) << ": nm read no symbols";
        out.push_back(r);
    }
    return out;
}

TEST(ThreadLocalStorage, NoThreadLocalDataOfTheirOwn)
{
    for (const read_dll &r : read_all()) {
        if (!r.tls.present)
            continue;
        EXPECT_EQ(r.tls.zero_fill, 0u) << label_of(r.dll) << ": zero-filled thread-local data";
        EXPECT_LE(r.tls.end - r.tls.start, 4u)
            << label_of(r.dll) << ": a thread-local data template of " << r.tls.end - r.tls.start
            << " bytes, more than the runtime's start marker";
        for (auto at = r.symbols.lower_bound(r.tls.start); at != r.symbols.end() && at->first < r.tls.end;
             ++at) {
            bool marker = false;
            for (const char *m : template_markers)
                marker = marker || at->second == m;
            EXPECT_TRUE(marker) << label_of(r.dll) << ": native thread-local data " << at->second;
        }
    }
}

TEST(ThreadLocalStorage, OnlyCallbacksThatCanBeSkipped)
{
    size_t seen = 0;
    for (const read_dll &r : read_all()) {
        for (uint32_t address : r.tls.callbacks) {
            std::string name = name_at(r.symbols, address);
            bool listed = false;
            for (const auto &c : skippable_callbacks)
                listed = listed || name == c.name;
            EXPECT_TRUE(listed) << label_of(r.dll) << ": TLS callback " << name
                                << ", which XP's loader never calls for a loaded DLL";
            seen++;
        }
    }
    EXPECT_GT(seen, 0u) << "the runtime's callbacks were not found: is the directory read?";
}

// What makes skipping the runtime's destructor callback safe: nothing hands
// the runtime a destructor to run at a thread's end.
TEST(ThreadLocalStorage, NoThreadEndDestructorsForTheRuntime)
{
    for (const read_dll &r : read_all()) {
        uint32_t add = 0;
        for (const auto &s : r.symbols)
            if (s.second == "____w64_mingwthr_add_key_dtor")
                add = s.first;
        if (add == 0)
            continue;
        bool ok = false;
        std::istringstream in(output_of("i686-w64-mingw32-objdump -d --no-show-raw-insn '" + r.dll.path + "'", &ok));
        ASSERT_TRUE(ok) << label_of(r.dll);
        char target[16];
        snprintf(target, sizeof target, " %x <", add);
        std::string line;
        while (std::getline(in, line)) {
            bool branch = line.find("\tcall ") != std::string::npos || line.find("\tjmp ") != std::string::npos;
            EXPECT_FALSE(branch && line.find(target) != std::string::npos)
                << label_of(r.dll) << " registers a thread-end destructor with the runtime: " << line;
        }
    }
}

} // namespace
