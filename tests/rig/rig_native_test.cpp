// Checks that the native tree runs under the sanitizers it is meant to have.
#include <gtest/gtest.h>
#include <cstdlib>

TEST(Rig, NativeTreeKnowsTheWin32Tree)
{
    const char *dir = std::getenv("SKYWEAVE_WIN32_DIR");
    ASSERT_NE(dir, nullptr);
    EXPECT_NE(std::string(dir), "");
}

TEST(Rig, SanitizersAreOn)
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    SUCCEED();
#else
    FAIL() << "the native tree is built without AddressSanitizer";
#endif
#endif
}
