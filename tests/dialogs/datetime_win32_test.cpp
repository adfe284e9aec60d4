// Update remote date/time... and apply date/time, shown from this test process
// and driven from a second thread over stand-ins for the rest of the module:
// the sync thread held for the whole dialog, the boxes at open, the datagram
// that OK sends, the local key events, Esc and the close request.
#include <windows.h>
#include <gtest/gtest.h>

#include <string.h>
#include <time.h>
#include <string>
#include <vector>

#include "config/dialogs/dialog_ids.h"
#include "config/dialogs/dialogs.h"
#include "module/base/datagram.h"
#include "module/base/process_state.h"
#include "sync/datetime_apply.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/dialogs_fakes.h"

namespace {

const char *const caption = "Set remote time/date";

// Opens the dialog through its menu command with no owner window and hands drive the dialog's
// handle. Results that drive captures by reference are read after this returns.
template <class F> void run_datetime(F drive)
{
    with_dialog(caption, [] { datetime_command(NULL); }, drive);
}

std::string two_digits(int v)
{
    char b[8];
    snprintf(b, sizeof b, "%02d", v);
    return b;
}

} // namespace

TEST(DatetimeDialog, BoxesAtOpenAndSyncThreadHeld)
{
    // The call lists below are compared whole, so the log has to start empty.
    fake_reset();
    fake_set_clock(7, 5);
    time_t now = time(NULL);
    // localtime returns a pointer to storage that later calls reuse, so the struct is copied. The
    // second reading after the dialog covers a run that crosses midnight, when the boxes may match
    // either date.
    struct tm before = *localtime(&now);
    std::vector<std::string> calls_open;
    std::string hour, minute, month, day;
    bool local = false;
    run_datetime([&](HWND d) {
        // Taken while the dialog is still up, so a release that came too early would show in this
        // list.
        calls_open = fake_calls();
        hour = text(d, IDC_DT_HOUR);
        minute = text(d, IDC_DT_MINUTE);
        month = text(d, IDC_DT_MONTH);
        day = text(d, IDC_DT_DAY);
        local = checked(d, IDC_DT_LOCAL);
    });
    now = time(NULL);
    struct tm after = *localtime(&now);
    EXPECT_EQ(calls_open, std::vector<std::string>{"hold sync"}) << "held before the dialog shows";
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"hold sync", "release sync"}))
        << "let go when the dialog has gone, nothing sent";
    EXPECT_EQ(hour, "07");
    EXPECT_EQ(minute, "05");
    /* the PC's local date, at a moment between the two readings */
    EXPECT_TRUE(month == two_digits(before.tm_mon + 1) || month == two_digits(after.tm_mon + 1))
        << month;
    EXPECT_TRUE(day == two_digits(before.tm_mday) || day == two_digits(after.tm_mday)) << day;
    EXPECT_TRUE(local) << "Set the same ... also locally starts ticked";
}

// What is typed into the boxes, the four bytes wanted after the type byte (hour, minute, month,
// day), and the key events wanted locally, which are none when the box is cleared.
struct ok_case {
    const char *hour, *minute, *month, *day;
    bool local;
    uint8_t bytes[4];
    std::vector<fake_event> events;
};

TEST(DatetimeDialog, OkSendsTheDatagramAndAppliesLocally)
{
    // Typed text becomes a number cut to its low eight bits: "300" is sent as 44, and "x" or "abc"
    // as 0. Out-of-range values are sent as well. Month 13 still yields the hour and minute events
    // but no day event, and day "200" is sent as 200 yet counts as -56 locally.
    static const ok_case cases[] = {
        {"14", "30", "1", "1", true, {14, 30, 1, 1}, {{66044, 14}, {66045, 30}, {66077, 2}}},
        {"14", "30", "1", "1", false, {14, 30, 1, 1}, {}},
        {"23", "59", "12", "31", true, {23, 59, 12, 31}, {{66044, 23}, {66045, 59}, {66077, 366}}},
        {"0", "0", "3", "1", true, {0, 0, 3, 1}, {{66044, 0}, {66045, 0}, {66077, 61}}},
        {"25", "300", "13", "x", true, {25, 44, 13, 0}, {{66044, 25}, {66045, 44}}},
        {"200", "abc", "2", "200", true, {200, 0, 2, 200},
         {{66044, 0xFFFFFFC8u}, {66045, 0}, {66077, (uint32_t)(-56 + 31 + 1)}}},
    };
    for (const ok_case &c : cases) {
        SCOPED_TRACE(std::string(c.hour) + ":" + c.minute + " " + c.month + "/" + c.day +
                     (c.local ? " local" : ""));
        fake_reset();
        // A varied pattern rather than zeros, so that clearing or overwriting the tail of the
        // buffer would be noticed. The copy is taken before the dialog runs, because OK writes
        // into this same buffer.
        for (int i = 0; i < DATAGRAM_SIZE; i++)
            datagram_buffer[i] = (uint8_t)(i * 7 + 3);
        std::vector<uint8_t> old(datagram_buffer, datagram_buffer + DATAGRAM_SIZE);
        run_datetime([&](HWND d) {
            type(d, IDC_DT_HOUR, c.hour);
            type(d, IDC_DT_MINUTE, c.minute);
            type(d, IDC_DT_MONTH, c.month);
            type(d, IDC_DT_DAY, c.day);
            // The box starts ticked, so one click clears it. If the opening state changed, the
            // rows would run with the opposite setting.
            if (!c.local)
                click(d, IDC_DT_LOCAL);
            click(d, IDC_DT_OK);
            // The window goes away on the dialog's own thread, so the check has to wait for it.
            wait_gone(d);
            EXPECT_FALSE(IsWindow(d)) << "OK ends the dialog";
        });
        std::vector<std::vector<uint8_t>> sent = fake_sent();
        // Stops here on a wrong count, since the lines below index the first datagram.
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].size(), (size_t)DATAGRAM_SIZE);
        EXPECT_EQ(sent[0][0], 112);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(sent[0][1 + i], c.bytes[i]) << "byte " << i + 1;
        // The comparison starts at 5, after the type byte and the four date/time bytes.
        EXPECT_TRUE(std::equal(sent[0].begin() + 5, sent[0].end(), old.begin() + 5))
            << "bytes 5-799 go as the buffer held them";
        std::vector<fake_event> ev = fake_events();
        ASSERT_EQ(ev.size(), c.events.size());
        for (size_t i = 0; i < ev.size(); i++) {
            EXPECT_EQ(ev[i].event, c.events[i].event) << "event " << i;
            EXPECT_EQ(ev[i].param, c.events[i].param) << "event " << i;
        }
        // The same list holds for ticked and cleared rows, because key events are logged
        // separately. It therefore does not show whether they come before or after the send.
        EXPECT_EQ(fake_calls(), (std::vector<std::string>{"hold sync", "hold sync", "send",
                                                          "release sync", "release sync"}))
            << "held for the dialog, and once more around the send";
    }
}

TEST(DatetimeDialog, EscLeavesItOpenCloseSendsNothing)
{
    fake_reset();
    bool open_after_esc = false, open_after_cancel_id = false;
    run_datetime([&](HWND d) {
        HWND hour = GetDlgItem(d, IDC_DT_HOUR);
        // Posted rather than sent, so that the keys pass through the dialog's message loop, where
        // Esc is turned into an IDCANCEL command. A sent message would go straight to the edit box
        // and skip that step.
        PostMessageA(hour, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(hour, WM_KEYUP, VK_ESCAPE, 0);
        barrier(d);
        Sleep(200); /* lets a wrongly ending dialog go; the check below does not depend on it */
        // Kept in a flag and checked after the dialog has ended, so a failure here does not cut
        // the driving sequence short.
        open_after_esc = IsWindow(d) && IsWindowVisible(d);
        // Delivers the command directly to the dialog, which tests its handler without depending
        // on the keyboard translation above.
        SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
        barrier(d);
        open_after_cancel_id = IsWindow(d) && IsWindowVisible(d);
        // Default dialog handling turns WM_CLOSE into an IDCANCEL command, which this dialog
        // ignores. The close request therefore needs handling of its own, or the dialog would stay
        // open.
        SendMessageA(d, WM_CLOSE, 0, 0);
        wait_gone(d);
        EXPECT_FALSE(IsWindow(d)) << "a close request ends the dialog";
    });
    EXPECT_TRUE(open_after_esc) << "Esc does nothing";
    EXPECT_TRUE(open_after_cancel_id) << "command id 2 does nothing";
    EXPECT_TRUE(fake_sent().empty()) << "closing sends nothing";
    EXPECT_TRUE(fake_events().empty());
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"hold sync", "release sync"}));
}

// apply_datetime takes no arguments: its input is bytes 1 to 4 of the shared datagram buffer,
// which must be filled before the call.
TEST(ApplyDatetime, BufferBytesToKeyEvents)
{
    // Month bytes 0 and 200 (-56 when signed) are not months, so those rows end after the minute
    // event. Hour 255 is passed on as -1, which is 0xFFFFFFFF.
    static const struct {
        uint8_t bytes[4];
        std::vector<fake_event> events;
    } cases[] = {
        {{14, 30, 1, 1}, {{66044, 14}, {66045, 30}, {66077, 2}}},
        {{7, 5, 3, 1}, {{66044, 7}, {66045, 5}, {66077, 61}}},
        {{7, 5, 12, 31}, {{66044, 7}, {66045, 5}, {66077, 366}}},
        {{7, 5, 0, 31}, {{66044, 7}, {66045, 5}}},
        {{255, 128, 200, 1}, {{66044, 0xFFFFFFFFu}, {66045, 0xFFFFFF80u}}},
    };
    for (const auto &c : cases) {
        fake_reset();
        datagram_buffer[0] = 112;
        memcpy(&datagram_buffer[1], c.bytes, 4);
        apply_datetime();
        std::vector<fake_event> ev = fake_events();
        // The sizes must match before the loop, which indexes both lists by the length of one.
        ASSERT_EQ(ev.size(), c.events.size()) << "month byte " << (int)c.bytes[2];
        for (size_t i = 0; i < ev.size(); i++) {
            EXPECT_EQ(ev[i].event, c.events[i].event);
            EXPECT_EQ(ev[i].param, c.events[i].param);
        }
        EXPECT_TRUE(fake_sent().empty()) << "applying sends nothing";
    }
}
