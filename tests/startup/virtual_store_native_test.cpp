// Where a virtualized process's files really are: the user's VirtualStore
// followed by the folder's path without its drive.
#include <gtest/gtest.h>

#include <string.h>

#include "config/virtual_store.h"

TEST(VirtualStore, TheFolderIsTheStorePlusThePathWithoutItsDrive)
{
    const char *const local = "C:\\Users\\pilot\\AppData\\Local";
    struct {
        const char *local, *file, *folder; // folder null: none
    } cases[] = {
        {local, "C:\\Program Files\\FS98\\skyweavemod.ini",
         "C:\\Users\\pilot\\AppData\\Local\\VirtualStore\\Program Files\\FS98"},
        {local, "d:\\Games\\Flight Simulator 2002\\skyweavemod.ini",
         "C:\\Users\\pilot\\AppData\\Local\\VirtualStore\\Games\\Flight Simulator 2002"},
        {"C:\\Users\\pilot\\AppData\\Local\\", "C:\\FS\\skyweavemod.ini",
         "C:\\Users\\pilot\\AppData\\Local\\VirtualStore\\FS"},
        {local, "C:\\skyweavemod.ini", "C:\\Users\\pilot\\AppData\\Local\\VirtualStore"},
        {local, "\\\\server\\share\\FS\\skyweavemod.ini", nullptr}, // a share: not virtualized
        {local, "skyweavemod.ini", nullptr},
        {local, "C:skyweavemod.ini", nullptr},
        {"", "C:\\Program Files\\FS98\\skyweavemod.ini", nullptr},
        {nullptr, "C:\\Program Files\\FS98\\skyweavemod.ini", nullptr},
    };
    for (const auto &c : cases) {
        char out[300] = "untouched";
        bool given = virtual_store_folder(c.local, c.file, out, sizeof out);
        EXPECT_EQ(given, c.folder != nullptr) << c.file;
        EXPECT_STREQ(out, c.folder ? c.folder : "") << c.file;
    }
}

TEST(VirtualStore, AFolderThatDoesNotFitIsNone)
{
    const char *const file = "C:\\Program Files\\FS98\\skyweavemod.ini";
    const char *const want = "C:\\L\\VirtualStore\\Program Files\\FS98";
    char out[64];
    size_t fits = strlen(want) + 1;
    EXPECT_TRUE(virtual_store_folder("C:\\L", file, out, fits));
    EXPECT_STREQ(out, want);
    EXPECT_FALSE(virtual_store_folder("C:\\L", file, out, fits - 1));
    EXPECT_STREQ(out, "");
}
