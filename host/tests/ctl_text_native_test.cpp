// Control channel text: splitting, quoting, hex, numbers and answer fields,
// which the host and the harness must read the same way.
#include <gtest/gtest.h>
#include "host/ctl_text.h"

// Checks the control channel's text functions by feeding them short literals and comparing both
// the result code and the parsed value. Splitting and numbers run from tables, quoting is checked
// by splitting its output again, and field look-up reads several keys from one answer line. The
// tests share no state, so their order does not matter.
TEST(CtlText, SplitTable)
{
    // Rows with ok 0 are checked for the refusal only; their word list is not compared. C++
    // removes one layer of backslashes first: the fourth row reaches ctl_split as x
    // "a\"b\\c\n\x41", and \x41 becomes A.
    struct {
        const char *line;
        int ok;
        std::vector<std::string> words;
    } cases[] = {
        {"ping", 1, {"ping"}},
        {"  a   b\t c \r\n", 1, {"a", "b", "c"}},
        {"dialog settext 1008 \"two words\"", 1, {"dialog", "settext", "1008", "two words"}},
        {"x \"a\\\"b\\\\c\\n\\x41\"", 1, {"x", "a\"b\\c\nA"}},
        {"x \"\"", 1, {"x", ""}},
        {"key=\"v w\"", 1, {"key=v w"}},
        {"x \"open", 0, {}},
        {"x \"bad\\q\"", 0, {}},
        {"x \"\\x4\"", 0, {}},
        {"", 1, {}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> w;
        EXPECT_EQ(ctl_split(c.line, &w), c.ok) << c.line;
        if (c.ok)
            EXPECT_EQ(w, c.words) << c.line;
    }
}

TEST(CtlText, QuoteRoundTrip)
{
    // Every byte value goes in, zero included, so ctl_quote must go by the string's length and not
    // stop at a NUL.
    std::string all;
    for (int i = 0; i < 256; i++)
        all += (char)i;
    std::string q = ctl_quote(all);
    EXPECT_EQ(q.find('\n'), std::string::npos) << "a quoted text stays on one line";
    std::vector<std::string> w;
    ASSERT_EQ(ctl_split("t " + q, &w), 1);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1], all);
}

TEST(CtlText, Hex)
{
    unsigned char b[] = {0x00, 0x7f, 0xff, 0x10};
    EXPECT_EQ(ctl_hex(b, 4), "007fff10");
    std::vector<unsigned char> out;
    EXPECT_EQ(ctl_unhex("007FfF10", &out), 1);
    EXPECT_EQ(out, std::vector<unsigned char>(b, b + 4));
    EXPECT_EQ(ctl_unhex("abc", &out), 0) << "odd length";
    EXPECT_EQ(ctl_unhex("zz", &out), 0);
    // The output vector still holds bytes from the earlier calls, so an empty text has to clear it
    // as well as succeed.
    EXPECT_EQ(ctl_unhex("", &out), 1);
    EXPECT_TRUE(out.empty());
}

TEST(CtlText, Numbers)
{
    // 4294967296 needs more than 32 bits and is accepted; the last two rows do not fit in 64 bits
    // and must be refused, not wrapped.
    struct {
        const char *w;
        int ok;
        int64_t v;
    } cases[] = {{"0", 1, 0}, {"5000", 1, 5000}, {"-56", 1, -56}, {"+3", 1, 3},
                 {"0x540000", 1, 0x540000}, {"0XfF", 1, 255}, {"0x", 0, 0}, {"12abc", 0, 0},
                 {"", 0, 0}, {"-", 0, 0}, {"4294967296", 1, 4294967296ll},
                 {"99999999999999999999", 0, 0}, {"0x1ffffffffffffffff", 0, 0}};
    for (const auto &c : cases) {
        int64_t v = -1;
        EXPECT_EQ(ctl_number(c.w, &v), c.ok) << c.w;
        if (c.ok)
            EXPECT_EQ(v, c.v) << c.w;
    }
}

TEST(CtlText, Fields)
{
    std::string line = "ok seq=3 kind=msgbox title=\"Skyweave 2002\" text=\"a=b c\" empty= n=0x10";
    std::string v;
    ASSERT_EQ(ctl_field(line, "title", &v), 1);
    EXPECT_EQ(v, "Skyweave 2002");
    ASSERT_EQ(ctl_field(line, "text", &v), 1);
    EXPECT_EQ(v, "a=b c");
    EXPECT_EQ(ctl_field(line, "b", &v), 0) << "text inside a quoted value is not a field";
    ASSERT_EQ(ctl_field(line, "empty", &v), 1);
    EXPECT_EQ(v, "");
    EXPECT_EQ(ctl_field(line, "kin", &v), 0) << "a prefix of a key is not the key";
    int64_t n;
    ASSERT_EQ(ctl_field_number(line, "n", &n), 1);
    EXPECT_EQ(n, 16);
    EXPECT_EQ(ctl_field_number(line, "kind", &n), 0);
}
