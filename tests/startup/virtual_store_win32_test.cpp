// The start-up's check for file virtualization, over stand-ins for the
// token's answer: on with the folder where the files really are, off, and a
// system that does not know the question (before Vista), which is off.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>

#include <string>

#include "config/virtual_store_win.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"

namespace {

DWORD answer;
TOKEN_INFORMATION_CLASS asked_for;

BOOL WINAPI answering(HANDLE, TOKEN_INFORMATION_CLASS kind, LPVOID out, DWORD size, PDWORD length)
{
    asked_for = kind;
    if (size < sizeof answer)
        return FALSE;
    memcpy(out, &answer, sizeof answer);
    *length = sizeof answer;
    return TRUE;
}

class Virtualization : public ::testing::Test {
  protected:
    void SetUp() override
    {
        system_calls_reset();
        strcpy(settings_file_path, "C:\\Program Files\\FS98\\skyweavemod.ini");
        SetEnvironmentVariableA("LOCALAPPDATA", "C:\\Users\\pilot\\AppData\\Local");
        asked_for = TokenUser;
    }
    void TearDown() override { system_calls_reset(); }
};

TEST_F(Virtualization, OnItSaysWhereTheFilesAre)
{
    sys.GetTokenInformation = answering;
    answer = 1;
    char text[1000];
    EXPECT_TRUE(process_virtualized());
    EXPECT_EQ(asked_for, TokenVirtualizationEnabled);
    ASSERT_TRUE(virtualization_text(text, sizeof text));
    EXPECT_NE(std::string(text).find(
                  "really lies in C:\\Users\\pilot\\AppData\\Local\\VirtualStore\\Program Files\\FS98,"),
              std::string::npos)
        << text;
}

TEST_F(Virtualization, OffOrUnknownSaysNothing)
{
    char text[1000];
    sys.GetTokenInformation = answering;
    answer = 0;
    EXPECT_FALSE(process_virtualized());
    EXPECT_FALSE(virtualization_text(text, sizeof text));
    EXPECT_STREQ(text, "");
    // Windows XP does not know the class: the call fails
    const char *faults[] = {"GetTokenInformation", "OpenProcessToken"};
    for (const char *fault : faults) {
        system_calls_reset();
        ASSERT_TRUE(system_call_fail(fault, 0));
        EXPECT_FALSE(process_virtualized()) << fault;
        EXPECT_FALSE(virtualization_text(text, sizeof text)) << fault;
    }
}

TEST_F(Virtualization, WithoutTheStoresFolderItStillSaysSo)
{
    sys.GetTokenInformation = answering;
    answer = 1;
    SetEnvironmentVariableA("LOCALAPPDATA", NULL);
    char text[1000];
    ASSERT_TRUE(virtualization_text(text, sizeof text));
    EXPECT_NE(std::string(text).find("the user's VirtualStore folder"), std::string::npos) << text;
}

} // namespace
