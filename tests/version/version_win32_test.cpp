// Both built DLLs carry a version resource that names the version of
// shared/version.h: the numbers, the texts a file's properties show, and the
// file's own name.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "shared/version.h"

#ifndef VERSION_MODULES_RELATIVE
#error "VERSION_MODULES_RELATIVE: the modules folder relative to the test program"
#endif

namespace {

std::string modules_folder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    std::string s(path, n);
    size_t slash = s.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : s.substr(0, slash + 1)) +
           VERSION_MODULES_RELATIVE "\\";
}

struct version_resource {
    std::vector<char> data;
    bool read(const std::string &path)
    {
        DWORD unused = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
        if (size == 0)
            return false;
        data.assign(size, 0);
        return GetFileVersionInfoA(path.c_str(), 0, size, data.data()) != 0;
    }
    const VS_FIXEDFILEINFO *fixed()
    {
        void *p = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(data.data(), "\\", &p, &length) || length < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return (const VS_FIXEDFILEINFO *)p;
    }
    // A text of the first translation the resource names; "(none)" when missing.
    std::string text(const char *name)
    {
        struct translation {
            WORD language, code_page;
        } *t = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", (void **)&t, &length) ||
            length < sizeof *t)
            return "(none)";
        char key[128];
        snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", t->language, t->code_page, name);
        char *value = nullptr;
        if (!VerQueryValueA(data.data(), key, (void **)&value, &length) || !value)
            return "(none)";
        return std::string(value);
    }
};

TEST(Version, BothDllsNameTheVersionOfTheTree)
{
    const DWORD high = MAKELONG(SKYWEAVE_VERSION_MINOR, SKYWEAVE_VERSION_MAJOR);
    const DWORD low = MAKELONG(0, SKYWEAVE_VERSION_PATCH);
    for (const char *file : {"skyweavemod.dll", "skyweavedata.ext"}) {
        SCOPED_TRACE(file);
        version_resource v;
        ASSERT_TRUE(v.read(modules_folder() + file)) << "no version resource, error " << GetLastError();
        const VS_FIXEDFILEINFO *f = v.fixed();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(f->dwFileVersionMS, high);
        EXPECT_EQ(f->dwFileVersionLS, low);
        EXPECT_EQ(f->dwProductVersionMS, high);
        EXPECT_EQ(f->dwProductVersionLS, low);
        EXPECT_EQ(f->dwFileType, (DWORD)VFT_DLL);
        EXPECT_EQ(v.text("FileVersion"), SKYWEAVE_VERSION_STRING);
        EXPECT_EQ(v.text("ProductVersion"), SKYWEAVE_VERSION_STRING);
        EXPECT_EQ(v.text("ProductName"), "Skyweave");
        EXPECT_EQ(v.text("OriginalFilename"), file);
        EXPECT_EQ(v.text("FileDescription").rfind("Skyweave ", 0), 0u) << v.text("FileDescription");
        EXPECT_NE(v.text("LegalCopyright").find("Copyright"), std::string::npos);
    }
}

} // namespace
