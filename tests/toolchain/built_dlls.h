// The two DLLs users install, as the suite builds them: the test build's
// (SKYWEAVE_WIN32_DIR) and the Release tree's, without the test hooks
// (SKYWEAVE_RELEASE_WIN32_DIR; tools/build.sh builds both). And what the
// checks of their files share: a tool's output and a file's bytes.
#ifndef SKYWEAVE_TESTS_TOOLCHAIN_BUILT_DLLS_H
#define SKYWEAVE_TESTS_TOOLCHAIN_BUILT_DLLS_H

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

struct built_dll {
    std::string tree; // "test" or "Release"
    std::string name; // file name
    std::string path;
};

inline std::vector<built_dll> built_dlls(void)
{
    std::vector<built_dll> out;
    const char *trees[][2] = {{"test", "SKYWEAVE_WIN32_DIR"},
                              {"Release", "SKYWEAVE_RELEASE_WIN32_DIR"}};
    for (auto &t : trees) {
        const char *dir = getenv(t[1]);
        for (const char *name : {"skyweavemod.dll", "skyweavedata.ext"})
            out.push_back({t[0], name, std::string(dir ? dir : "") + "/modules/" + name});
    }
    return out;
}

inline std::string label_of(const built_dll &d)
{
    return d.name + " (" + d.tree + " build)";
}

/* The standard output of a command; *ok when it ran and exited 0. */
inline std::string output_of(const std::string &command, bool *ok)
{
    std::string text;
    FILE *p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) {
        *ok = false;
        return text;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        text.append(buffer, n);
    *ok = pclose(p) == 0;
    return text;
}

/* The whole file, or empty when it cannot be read. */
inline std::vector<unsigned char> bytes_of(const std::string &path)
{
    std::vector<unsigned char> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

#endif
