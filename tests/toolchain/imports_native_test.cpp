// The shipped DLLs and the stand-in host import only Windows system DLLs:
// linked statically, they need no MinGW runtime DLL beside them.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>

// Lists the DLLs a Windows binary imports by running objdump and picking the names out of its
// text, then holds each shipped file's list against a fixed set of system DLLs. Success is
// reported apart from the names, because an empty set alone could also mean that the tool failed.
static std::set<std::string> imports_of(const std::string &path, bool *ran)
{
    std::set<std::string> names;
    std::string cmd = "i686-w64-mingw32-objdump -p '" + path + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    *ran = p != nullptr;
    if (!p)
        return names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string s = line;
        size_t at = s.find("DLL Name: ");
        if (at == std::string::npos)
            continue;
        // Skips the 10 characters of "DLL Name: "; a line ending in "KERNEL32.dll" and a newline
        // finally yields "KERNEL32.DLL".
        std::string name = s.substr(at + 10);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' '))
            name.pop_back();
        // Upper case matches the fixed set, however the import table spells the name.
        for (char &c : name)
            c = (char)toupper((unsigned char)c);
        names.insert(name);
    }
    *ran = pclose(p) == 0;
    return names;
}

TEST(Imports, OnlyWindowsSystemDlls)
{
    const std::set<std::string> system = {"KERNEL32.DLL", "USER32.DLL",  "ADVAPI32.DLL",
                                           "WS2_32.DLL",   "WSOCK32.DLL", "GDI32.DLL",
                                           "MSVCRT.DLL",   "IPHLPAPI.DLL", "WINMM.DLL"};
    const char *dir = getenv("SKYWEAVE_WIN32_DIR");
    ASSERT_NE(dir, nullptr);
    const char *files[] = {"modules/skyweavemod.dll", "modules/skyweavedata.ext",
                           "modules/ipcserver.dll", "host/simhost.exe"};
    for (const char *f : files) {
        std::string path = std::string(dir) + "/" + f;
        bool ran = false;
        std::set<std::string> names = imports_of(path, &ran);
        ASSERT_TRUE(ran) << "objdump could not read " << path;
        EXPECT_TRUE(names.count("KERNEL32.DLL")) << f << " should import KERNEL32.dll at least";
        for (const std::string &n : names)
            EXPECT_TRUE(system.count(n)) << f << " imports " << n << ", not a Windows system DLL";
    }
}
