// Both DLLs load on Windows XP SP3: every function they import, in the test
// build and in the Release build, is one that the system DLL it comes from
// exports on XP. A DLL importing anything newer (Wine exports it, so nothing
// else here would notice) fails to load there with error 127. The export
// lists are in winxp-exports/ beside this test (its README says how they
// were made), one file per system DLL.
#include <gtest/gtest.h>

#include <ctype.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/toolchain/built_dlls.h"

namespace {

std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

/* What one system DLL exports on XP, from its list; *found when there is one. */
std::set<std::string> xp_exports(const std::string &dll, bool *found)
{
    std::string base = lower(dll);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0)
        base.resize(base.size() - 4);
    std::ifstream in(std::string(SKYWEAVE_XP_EXPORTS_DIR) + "/" + base + ".txt");
    *found = (bool)in;
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            names.insert(line);
    }
    return names;
}

/* The imported functions of a PE file, by the DLL they come from, as
   objdump -p prints its import tables. An import by ordinal has the name
   "#<ordinal>". */
std::map<std::string, std::set<std::string>> imports_of(const std::string &objdump_p)
{
    std::map<std::string, std::set<std::string>> out;
    std::istringstream in(objdump_p);
    std::string line, dll;
    while (std::getline(in, line)) {
        size_t at = line.find("DLL Name: ");
        if (at != std::string::npos) {
            dll = line.substr(at + 10);
            while (!dll.empty() && isspace((unsigned char)dll.back()))
                dll.pop_back();
            out[dll];
            continue;
        }
        if (dll.empty())
            continue;
        std::istringstream fields(line);
        std::string vma, hint, name;
        if (!(fields >> vma >> hint) || vma.find_first_not_of("0123456789abcdef") != std::string::npos ||
            hint.find_first_not_of("0123456789") != std::string::npos) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                dll.clear(); // a blank line ends the DLL's entries
            continue;
        }
        if (!(fields >> name) || name == "<none>")
            name = "#" + hint;
        out[dll].insert(name);
    }
    return out;
}

TEST(XpImports, TheListsKnowWhatXpLacks)
{
    const struct {
        const char *dll, *function;
        bool on_xp;
    } cases[] = {
        {"KERNEL32.dll", "CloseHandle", true},
        {"KERNEL32.dll", "GetTickCount", true},
        {"KERNEL32.dll", "GetTickCount64", false},
        {"KERNEL32.dll", "InitializeSRWLock", false},
        {"KERNEL32.dll", "InitializeConditionVariable", false},
        {"KERNEL32.dll", "FlsAlloc", false},
        {"KERNEL32.dll", "WaitOnAddress", false},
        {"WS2_32.dll", "inet_ntop", false},
        {"WS2_32.dll", "sendto", true},
        {"USER32.dll", "SendMessageTimeoutA", true},
        {"WINMM.dll", "timeBeginPeriod", true},
    };
    for (const auto &c : cases) {
        bool found = false;
        std::set<std::string> names = xp_exports(c.dll, &found);
        ASSERT_TRUE(found) << "no XP export list for " << c.dll;
        EXPECT_EQ(names.count(c.function) == 1, c.on_xp) << c.dll << "!" << c.function;
    }
}

TEST(XpImports, EveryImportExistsOnXp)
{
    for (const built_dll &d : built_dlls()) {
        bool ran = false;
        std::string text = output_of("i686-w64-mingw32-objdump -p '" + d.path + "'", &ran);
        ASSERT_TRUE(ran) << "objdump could not read " << d.path
                         << " (tools/build.sh builds both trees)";
        std::map<std::string, std::set<std::string>> imports = imports_of(text);
        ASSERT_TRUE(imports.count("KERNEL32.dll")) << label_of(d) << ": no import table read";
        EXPECT_GT(imports["KERNEL32.dll"].size(), 10u) << label_of(d) << ": no import read";
        for (const auto &dll : imports) {
            bool found = false;
            std::set<std::string> xp = xp_exports(dll.first, &found);
            EXPECT_TRUE(found) << label_of(d) << " imports from " << dll.first
                               << ", which has no XP export list";
            if (!found)
                continue;
            for (const std::string &function : dll.second)
                EXPECT_TRUE(xp.count(function))
                    << label_of(d) << " imports " << dll.first << "!" << function
                    << ", which Windows XP SP3 does not export";
        }
    }
}

} // namespace
