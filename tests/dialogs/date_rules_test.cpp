// The date/time datagram's arithmetic: day of year from month and day, the key
// events of a datagram, and the box texts.
#include <gtest/gtest.h>

#include <string.h>

#include "config/date_rules.h"
#include "module/base/host_interface.h"

// One month and day with the day number wanted for it: the days before the month, plus the day,
// plus one. So 1 January gives 0 + 1 + 1 = 2 and 31 December gives 334 + 31 + 1 = 366.
struct day_case {
    int month, day;
    int32_t expected;
};

TEST(DayOfYear, MonthsOneToTwelve)
{
    // The day is not range-checked: day 0 of March gives 59 + 0 + 1 = 60, and day 127 of December
    // gives 334 + 127 + 1 = 462.
    static const day_case cases[] = {
        {1, 1, 2},    {1, 31, 32},  {2, 1, 33},   {2, 28, 60},  {3, 1, 61},   {4, 1, 92},
        {5, 1, 122},  {6, 1, 153},  {7, 1, 183},  {8, 1, 214},  {9, 1, 245},  {10, 1, 275},
        {11, 1, 306}, {12, 1, 336}, {12, 31, 366}, {3, 0, 60},  {1, -1, 0},   {12, 127, 462},
    };
    for (const day_case &c : cases) {
        // A value that no row expects, so a call that returns true without storing a result fails
        // the comparison.
        int32_t doy = -12345;
        ASSERT_TRUE(datetime_day_of_year((int8_t)c.month, (int8_t)c.day, &doy))
            << "month " << c.month << " is a month";
        EXPECT_EQ(doy, c.expected) << "month " << c.month << " day " << c.day;
    }
}

TEST(DayOfYear, MonthOutsideOneToTwelveHasNone)
{
    // Both neighbours of the valid range, and both ends of int8_t, the type the month is cast to.
    static const int months[] = {0, 13, -1, 127, -128, 100};
    for (int m : months) {
        int32_t doy = -12345;
        EXPECT_FALSE(datetime_day_of_year((int8_t)m, 1, &doy)) << "month " << m;
        EXPECT_EQ(doy, -12345) << "month " << m << " must leave the result alone";
    }
}

TEST(DayOfYear, TableIsNonLeapYear)
{
    static const int month_length[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int sum = 0;
    for (int m = 0; m < 12; m++) {
        EXPECT_EQ(days_before_month[m], sum) << "month " << m + 1;
        sum += month_length[m];
    }
}

struct events_case {
    uint8_t bytes[4]; /* hour, minute, month, day */
    int count;
    // Parameters in event order: hour, minute, day of year. Rows with a count of 2 leave the third
    // at 0, and it is not compared.
    uint32_t params[3];
};

TEST(DatetimeEvents, BytesToKeyEvents)
{
    static const events_case cases[] = {
        {{14, 30, 1, 1}, 3, {14, 30, 2}},
        {{7, 5, 3, 3}, 3, {7, 5, 63}},
        {{23, 59, 12, 31}, 3, {23, 59, 366}},
        {{25, 61, 3, 1}, 3, {25, 61, 61}},                      /* no range checks */
        {{200, 128, 2, 200}, 3, {0xFFFFFFC8u, 0xFFFFFF80u, (uint32_t)(-56 + 31 + 1)}}, /* signed bytes */
        {{10, 20, 0, 5}, 2, {10, 20, 0}},                       /* month 0: no day event */
        {{10, 20, 13, 5}, 2, {10, 20, 0}},
        {{255, 255, 255, 255}, 2, {0xFFFFFFFFu, 0xFFFFFFFFu, 0}}, /* month -1 */
    };
    // Bytes are read as signed and widened to 32 bits: 200 becomes -56, stored as 0xFFFFFFC8. As a
    // day in February it gives 31 - 56 + 1 = -24.
    for (const events_case &c : cases) {
        datetime_event ev[3];
        // The fill pattern lets the two-event rows prove that ev[2] was left untouched.
        memset(ev, 0xAB, sizeof ev);
        int n = datetime_events(c.bytes, ev);
        ASSERT_EQ(n, c.count) << "month byte " << (int)c.bytes[2];
        EXPECT_EQ(ev[0].event, (uint32_t)KEY_CLOCK_HOUR);
        // Pins the number behind the constant too, so changing its definition fails here.
        EXPECT_EQ(ev[0].event, 66044u);
        EXPECT_EQ(ev[0].param, c.params[0]) << "hour byte " << (int)c.bytes[0];
        EXPECT_EQ(ev[1].event, 66045u);
        EXPECT_EQ(ev[1].param, c.params[1]) << "minute byte " << (int)c.bytes[1];
        if (n == 3) {
            EXPECT_EQ(ev[2].event, 66077u);
            EXPECT_EQ(ev[2].param, c.params[2]) << "month " << (int)c.bytes[2] << " day "
                                                << (int)c.bytes[3];
        } else {
            EXPECT_EQ(ev[2].event, 0xABABABABu) << "no third event may be written";
        }
    }
}

TEST(DatetimeBoxes, LowEightBitsAndTwoDigits)
{
    static const struct {
        unsigned number;
        uint8_t byte;
    } bytes[] = {{0, 0}, {14, 14}, {255, 255}, {256, 0}, {300, 44}, {0xFFFFFFFFu, 255}};
    // Numbers above 255 wrap instead of being clamped: 300 - 256 = 44.
    for (const auto &b : bytes)
        EXPECT_EQ(datetime_byte(b.number), b.byte) << b.number;

    static const struct {
        uint8_t value;
        const char *text;
    } texts[] = {{0, "00"}, {7, "07"}, {5, "05"}, {12, "12"}, {99, "99"}, {100, "100"}, {255, "255"}};
    for (const auto &t : texts) {
        char out[DATETIME_BOX_TEXT_SIZE];
        // With no zero byte in the buffer beforehand, the string comparison relies on the
        // terminator that datetime_box_text writes.
        memset(out, 'x', sizeof out);
        datetime_box_text(t.value, out);
        EXPECT_STREQ(out, t.text) << (int)t.value;
    }
}
