// The native tree is what the rest of the suite relies on: it finds the
// Win32 tree, and it runs under AddressSanitizer and UBSan. The sanitizers
// are shown at work, not taken from compiler macros: a heap overflow and a
// signed overflow, each in a child process, must end that child with the
// sanitizer's report.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// Out of the optimiser's sight, so that the faults below are really made.
__attribute__((noinline)) char read_at(const char *p, int i)
{
    return p[i];
}

__attribute__((noinline)) int add(int a, int b)
{
    return a + b;
}

} // namespace

TEST(Toolchain, NativeTreeKnowsTheWin32Tree)
{
    const char *dir = std::getenv("SKYWEAVE_WIN32_DIR");
    ASSERT_NE(dir, nullptr);
    EXPECT_NE(std::string(dir), "");
}

TEST(Toolchain, SanitizersAreOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            char *p = static_cast<char *>(std::malloc(8));
            volatile char c = read_at(p, 8);
            (void)c;
            std::free(p);
        },
        "AddressSanitizer: heap-buffer-overflow")
        << "the native tree is built without AddressSanitizer";
    EXPECT_DEATH(
        {
            volatile int big = INT_MAX;
            volatile int r = add(big, 1);
            (void)r;
        },
        "runtime error: signed integer overflow")
        << "the native tree is built without UBSan (or it recovers from its findings)";
}
