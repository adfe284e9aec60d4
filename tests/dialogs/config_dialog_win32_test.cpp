// The Config... command and the configuration dialog, shown from this test
// process and driven from a second thread, over stand-ins for the rest of the
// module: the stop/close/re-arm sequence, the initial states, every click
// handler, Defaults, OK, Cancel and closing the window.
#include <windows.h>
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "config/dialogs/dialog_ids.h"
#include "config/dialogs/dialogs.h"
#include "config/settings.h"
#include "module/base/process_state.h"
#include "module/startup.h"
#include "module/menu.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/dialogs_fakes.h"
#include "tests/support/config_dialog_ids.h"

namespace {

const char *const caption = "Configuration...";

/* A client record as a load would leave it, and the same in the "file". */
settings_record client_record()
{
    settings_record s;
    // Clears the padding as well as the fields, because record_equal compares raw bytes. Fields
    // not set below, such as Engine1, AllMeteo and Time, stay 0.
    memset(&s, 0, sizeof s);
    s.Role = 0;
    s.Position = 1;
    s.LandingLights = 1;
    s.Clouds = 1;
    s.Engine2 = 1;
    s.Frequencies = 1; /* hidden */
    s.Speeds = 0;      /* hidden */
    s.Autopilot = 1;   /* hidden */
    s.SocketID = 34567;
    s.Interval = 17;
    s.MaxQueuedPackets = 3;
    s.NonBlockingMode = 1;
    s.Priority = 1;
    s.UseSlew = 0;
    s.UsePause = 1;
    s.ForceUpdate = 0;
    s.ForceRain = 0;
    s.ForceEvery = 20;
    s.ForceRate = 2000;
    return s;
}

// Gives the live settings and the fake file the same record, so a later reload brings back the
// starting state. Call it first: it resets the fakes, so file keys, the thread handle and the
// flags have to be set after it.
void open_with(const settings_record &s)
{
    fake_reset();
    settings = s;
    fake_file_record = s;
}

// Runs the real command with the dialog open while drive works on it from the second thread. A
// failed ASSERT inside drive therefore leaves only drive, not the test. Some drives return with
// the dialog still open, so closing it then is left to with_dialog.
template <class F> void run_config(F drive)
{
    with_dialog(caption, [] { config_command(NULL); }, drive);
}

// Compares whole records byte by byte, so a change in a field that no test names is noticed too.
// It relies on client_record having cleared the padding.
bool record_equal(const settings_record &a, const settings_record &b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

/* A sync thread handle for the command to find; the fakes never run it. */
static const HANDLE a_thread = (HANDLE)(INT_PTR)0x5A5A;

TEST(ConfigCommand, StopsBeforeAndRearmsAfter)
{
    /* Whether a thread exists decides the stop, whatever the ready flag says. */
    static const struct {
        bool thread;
        uint32_t ready, paused;
        std::vector<std::string> before;
        uint32_t run_flag_after;
    } cases[] = {
        {true, 1, 0, {"pause", "stop run_flag=0", "close"}, 0},
        {true, 1, 1, {"stop run_flag=0", "close"}, 0}, /* no second pause */
        {false, 0, 0, {"close"}, 1},                   /* transport closed anyway */
        {false, 0, 1, {"close"}, 1},
        {true, 0, 0, {"pause", "stop run_flag=0", "close"}, 0}, /* left by a failed start-up */
        {false, 1, 0, {"close"}, 1},                   /* before the first start-up */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("thread ") + (c.thread ? "1" : "0") + " ready " +
                     std::to_string(c.ready) + " paused " + std::to_string(c.paused));
        open_with(client_record());
        sync_worker.thread = c.thread ? a_thread : NULL;
        set_ready_flag(c.ready);
        set_paused_state(c.paused);
        std::vector<std::string> seen_open;
        run_config([&](HWND d) {
            seen_open = fake_calls();
            PostMessageA(d, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(seen_open, c.before) << "what ran before the dialog showed";
        std::vector<std::string> after = c.before;
        after.push_back("rearm");
        EXPECT_EQ(fake_calls(), after) << "the start-up is re-armed once the dialog has gone";
        EXPECT_EQ(ready_flag.load(), 1u);
        EXPECT_EQ(paused_state.load(), 0u);
        EXPECT_EQ(run_flag.load(), c.run_flag_after);
    }
}

// If this ran, the load would appear among the recorded calls, which is how the test below would
// notice it.
static void CALLBACK due_startup(HWND, UINT, UINT_PTR, DWORD)
{
    /* stands in for the start-up sequence: it would reload the settings */
    load_settings();
}

TEST(ConfigCommand, NoStartupRunsWhileTheDialogIsOpen)
{
    open_with(client_record());
    sync_worker.thread = a_thread;
    // A timer without a window belongs to the thread that sets it, and that thread's message loop
    // calls it. The dialog runs its loop on this same thread, so a timer left alive would fire
    // while the dialog is open.
    startup_timer = SetTimer(NULL, 0, 100, due_startup); /* a start-up that is due */
    ASSERT_NE(startup_timer, 0u);
    run_config([](HWND d) {
        // Only the driving thread sleeps; the dialog's own loop keeps running and would dispatch a
        // timer that is due.
        Sleep(1000); /* ten periods of the timer, had it been left */
        barrier(d);
        PostMessageA(d, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(fake_calls(), (std::vector<std::string>{"pause", "stop run_flag=0", "close", "rearm"}))
        << "the due start-up's timer is gone before the dialog; only the re-arm follows";
}

TEST(ConfigDialog, InitialValuesFromRecordAndFile)
{
    settings_record s = client_record();
    open_with(s);
    // Both numbers differ from the record's 20 and 2000, so the boxes show which source they were
    // filled from.
    fake_file_keys["Settings/ForceEvery"] = 33;
    fake_file_keys["Settings/ForceRate"] = 1234;
    fake_file_keys["Settings/Autostart"] = 1;
    fake_file_keys["Settings/ShowErrors"] = 1;
    run_config([](HWND d) {
        EXPECT_EQ(text(d, IDC_CFG_SOCKETID), "34567");
        EXPECT_EQ(text(d, IDC_CFG_INTERVAL), "17");
        EXPECT_EQ(text(d, IDC_CFG_MAXQUEUED), "3");
        EXPECT_EQ(text(d, IDC_CFG_FORCEEVERY), "33") << "the file's value, not the record's 20";
        EXPECT_EQ(text(d, IDC_CFG_FORCERATE), "1234") << "the file's value, not the record's 2000";
        EXPECT_TRUE(checked(d, IDC_CFG_AUTOSTART));
        EXPECT_TRUE(checked(d, IDC_CFG_SHOWERRORS));
        // The box is the inverse of the field: NonBlockingMode 1 means that blocking mode is off.
        EXPECT_FALSE(checked(d, IDC_CFG_BLOCKING)) << "NonBlockingMode 1";
        static const struct {
            int id;
            bool on;
        } boxes[] = {
            {CONFIG_ID_POSITION, true}, {CONFIG_ID_ALLMETEO, false},
            {CONFIG_ID_LANDINGLIGHTS, true}, {CONFIG_ID_FREQUENCIES, true},
            {CONFIG_ID_AUTOPILOT, true}, {CONFIG_ID_ENGINE1, false}, {CONFIG_ID_CLOUDS, true},
            {CONFIG_ID_TIME, false}, {CONFIG_ID_CONTROLSURFACES, false}, {CONFIG_ID_SPEEDS, false},
            {CONFIG_ID_ENGINE2, true}, {CONFIG_ID_ENGINE4, false}, {CONFIG_ID_ENGINE3, false},
            {CONFIG_ID_USESLEW, false}, {CONFIG_ID_USEPAUSE, true}, {CONFIG_ID_FORCEUPDATE, false},
            {CONFIG_ID_FORCERAIN, false}, {CONFIG_ID_SERVER, false}, {CONFIG_ID_CLIENT, true},
            {CONFIG_ID_PRIORITY0, false}, {CONFIG_ID_PRIORITY1, true},
            {CONFIG_ID_PRIORITY2, false}, {CONFIG_ID_PRIORITY3, false},
        };
        for (const auto &b : boxes)
            EXPECT_EQ(checked(d, b.id), b.on) << "box " << b.id;
        // Being hidden is separate from being checked: Frequencies and Autopilot are marked hidden
        // in the record, yet their boxes above still carry its values.
        for (int id : config_never_shown_refs)
            EXPECT_FALSE(visible(d, id)) << "box " << id;
    });
}

TEST(ConfigDialog, FileValuesAbsentOrNotExactlyOne)
{
    settings_record s = client_record();
    s.Priority = 3;
    // The record still holds ForceEvery 20 and ForceRate 2000, but no such keys are put into the
    // fake file, so a box showing 20 or 2000 would have been filled from the wrong place.
    open_with(s);
    fake_file_keys["Settings/Autostart"] = 2;
    fake_file_keys["Settings/ShowErrors"] = 7;
    run_config([](HWND d) {
        EXPECT_EQ(text(d, IDC_CFG_FORCEEVERY), "0") << "absent ForceEvery shows 0";
        EXPECT_EQ(text(d, IDC_CFG_FORCERATE), "0") << "absent ForceRate shows 0";
        EXPECT_FALSE(checked(d, IDC_CFG_AUTOSTART)) << "Autostart 2 is not exactly 1";
        EXPECT_FALSE(checked(d, IDC_CFG_SHOWERRORS)) << "ShowErrors 7 is not exactly 1";
        EXPECT_TRUE(checked(d, IDC_CFG_PRIORITY3));
        EXPECT_FALSE(checked(d, IDC_CFG_PRIORITY1));
    });
}

struct enable_case {
    int32_t role;
    uint32_t non_blocking, force_update, use_pause;
    // The index here must match config_governed_refs; if that order changes, every row of expected
    // states has to change with it.
    bool on[9]; /* of the nine governed controls, in config_governed_refs order */
};

static const int *const governed = config_governed_refs;

TEST(ConfigDialog, InitialEnabledStatesByRole)
{
    // A server has just slots 0 and 2 enabled, whatever the other fields say. For any other role
    // slot 0 follows non_blocking, slots 6 and 7 follow force_update, and slot 8 follows
    // use_pause. The fourth row, with 0, 1, 0, therefore has slot 0 off, 6 and 7 on, and 8 off.
    // Role 5 takes the same column as a client.
    static const enable_case cases[] = {
        {1, 0, 1, 1, {true, false, true, false, false, false, false, false, false}},
        {1, 1, 0, 0, {true, false, true, false, false, false, false, false, false}},
        {0, 1, 0, 1, {true, true, false, true, true, true, false, false, true}},
        {0, 0, 1, 0, {false, true, false, true, true, true, true, true, false}},
        {5, 1, 1, 1, {true, true, false, true, true, true, true, true, true}},
    };
    for (const enable_case &c : cases) {
        SCOPED_TRACE("role " + std::to_string(c.role));
        settings_record s = client_record();
        s.Role = c.role;
        s.NonBlockingMode = c.non_blocking;
        s.ForceUpdate = c.force_update;
        s.UsePause = c.use_pause;
        // Kept opposite to UsePause, so that exactly one of the two is on, as the dialog's own
        // clicks leave them.
        s.UseSlew = !c.use_pause;
        open_with(s);
        run_config([&](HWND d) {
            for (int i = 0; i < 9; i++)
                EXPECT_EQ(enabled(d, governed[i]), c.on[i]) << "control " << governed[i];
            EXPECT_EQ(checked(d, IDC_CFG_SERVER), c.role == 1);
            // Any role but 1 shows as client, so role 5 checks this button too.
            EXPECT_EQ(checked(d, IDC_CFG_CLIENT), c.role != 1);
            EXPECT_EQ(checked(d, IDC_CFG_BLOCKING), c.non_blocking == 0);
            EXPECT_FALSE(enabled(d, IDC_CFG_FREQUENCIES));
            EXPECT_TRUE(enabled(d, IDC_CFG_POSITION)) << "no other control changes";
        });
    }
}

TEST(ConfigDialog, DataGroupClicksWriteTheRecord)
{
    open_with(client_record());
    run_config([&](HWND d) {
        // The table pairs each box with a pointer to its field in the record, so one loop covers
        // them all. The first click must flip both box and field, and the second must bring the
        // old value back, which leaves each box as it was for the checks that follow.
        for (const config_flag_box_ref &b : config_flag_box_refs) {
            // Boxes that are not shown cannot be clicked by a user, so they are left out here.
            if (!b.shown)
                continue;
            uint32_t was = settings.*b.field;
            click(d, b.id);
            EXPECT_EQ(settings.*b.field, was ? 0u : 1u) << "box " << b.id;
            EXPECT_EQ(checked(d, b.id), !was);
            click(d, b.id);
            EXPECT_EQ(settings.*b.field, was) << "box " << b.id << " clicked back";
        }
        /* boxes whose value lives in the control only */
        settings_record before = settings;
        click(d, IDC_CFG_SHOWERRORS);
        type(d, IDC_CFG_SOCKETID, "1");
        EXPECT_TRUE(record_equal(before, settings))
            << "Don't show IPX errors and the edit boxes leave the record";
    });
    // The clicks changed the record in memory only; without OK nothing reaches the file.
    EXPECT_TRUE(fake_saves().empty());
}

TEST(ConfigDialog, BlockingModeAndUpdateRate)
{
    /* client: the box drives NonBlockingMode and the Update rate box */
    open_with(client_record());
    run_config([](HWND d) {
        ASSERT_TRUE(enabled(d, IDC_CFG_BLOCKING));
        click(d, IDC_CFG_BLOCKING);
        EXPECT_EQ(settings.NonBlockingMode, 0u);
        EXPECT_FALSE(enabled(d, IDC_CFG_INTERVAL));
        click(d, IDC_CFG_BLOCKING);
        EXPECT_EQ(settings.NonBlockingMode, 1u);
        EXPECT_TRUE(enabled(d, IDC_CFG_INTERVAL));
        // The third click leaves NonBlockingMode at 0, unlike the 1 it was opened with, so the
        // value after OK cannot be the untouched one.
        click(d, IDC_CFG_BLOCKING);
        click(d, IDC_CFG_OK);
    });
    ASSERT_EQ(fake_saves().size(), 1u);
    EXPECT_EQ(settings.NonBlockingMode, 0u) << "a client saves blocking mode as it stands";

    /* server: the box is disabled, the Update rate box enabled whatever the record holds */
    settings_record s = client_record();
    // With a client, NonBlockingMode 0 would disable the Update rate box. The server role
    // overrides that, while the box for blocking mode still shows the record's value.
    s.Role = 1;
    s.NonBlockingMode = 0;
    open_with(s);
    run_config([](HWND d) {
        EXPECT_FALSE(enabled(d, IDC_CFG_BLOCKING));
        EXPECT_TRUE(checked(d, IDC_CFG_BLOCKING));
        EXPECT_TRUE(enabled(d, IDC_CFG_INTERVAL));
    });
}

TEST(ConfigDialog, RoleButtonsReapplyTheirColumn)
{
    settings_record s = client_record();
    s.UsePause = 1;
    s.UseSlew = 0;
    s.ForceUpdate = 1;
    s.NonBlockingMode = 0;
    open_with(s);
    run_config([](HWND d) {
        // Follows from the record above: blocking mode turns slot 0 off, ForceUpdate 1 turns slots
        // 6 and 7 on, and UsePause 1 turns slot 8 on. The server column ignores all three fields.
        const bool client_on[9] = {false, true, false, true, true, true, true, true, true};
        const bool server_on[9] = {true, false, true, false, false, false, false, false, false};
        // The second round shows that each switch works the states out afresh from the record,
        // with nothing left over from the role before.
        for (int round = 0; round < 2; round++) {
            click(d, IDC_CFG_SERVER);
            EXPECT_EQ(settings.Role, 1);
            EXPECT_TRUE(checked(d, IDC_CFG_SERVER));
            EXPECT_FALSE(checked(d, IDC_CFG_CLIENT)) << "the dialog unchecks the other button";
            for (int i = 0; i < 9; i++)
                EXPECT_EQ(enabled(d, governed[i]), server_on[i]) << "server, control " << governed[i];
            click(d, IDC_CFG_CLIENT);
            EXPECT_EQ(settings.Role, 0);
            EXPECT_FALSE(checked(d, IDC_CFG_SERVER));
            for (int i = 0; i < 9; i++)
                EXPECT_EQ(enabled(d, governed[i]), client_on[i]) << "client, control " << governed[i];
        }
        EXPECT_TRUE(checked(d, IDC_CFG_USEPAUSE)) << "the switch leaves the follow-me checks";
        EXPECT_FALSE(checked(d, IDC_CFG_USESLEW));
        EXPECT_TRUE(checked(d, IDC_CFG_FORCEUPDATE));
        EXPECT_EQ(settings.NonBlockingMode, 0u) << "the role buttons do not touch NonBlockingMode";
    });
}

TEST(ConfigDialog, PriorityButtonsAreMadeExclusive)
{
    open_with(client_record());
    run_config([](HWND d) {
        static const int ids[4] = {CONFIG_ID_PRIORITY0, CONFIG_ID_PRIORITY1, CONFIG_ID_PRIORITY2,
                                   CONFIG_ID_PRIORITY3};
        // Visits every button, starting from the record's priority 1, and reaches button 3 from
        // two different neighbours. All four are checked after each click, so an old choice that
        // stayed checked would show.
        static const int order[] = {3, 0, 2, 1, 3};
        for (int p : order) {
            click(d, ids[p]);
            EXPECT_EQ(settings.Priority, p);
            for (int q = 0; q < 4; q++)
                EXPECT_EQ(checked(d, ids[q]), q == p) << "after " << ids[p] << ", button " << ids[q];
        }
    });
}

TEST(ConfigDialog, FollowMeBoxesEnableTheirRows)
{
    settings_record s = client_record(); /* UsePause 1, ForceUpdate 0 */
    open_with(s);
    run_config([](HWND d) {
        EXPECT_TRUE(enabled(d, IDC_CFG_FORCERAIN)) << "client holding in pause";
        EXPECT_FALSE(enabled(d, IDC_CFG_FORCEEVERY));
        EXPECT_FALSE(enabled(d, IDC_CFG_FORCERATE));

        // Slew and pause exclude each other: clicking one sets its field and clears the other's,
        // in the record and in the box. The rain box goes with pause, so it is disabled here and
        // enabled again by the next click.
        click(d, IDC_CFG_USESLEW);
        EXPECT_EQ(settings.UseSlew, 1u);
        EXPECT_EQ(settings.UsePause, 0u);
        EXPECT_FALSE(checked(d, IDC_CFG_USEPAUSE));
        EXPECT_FALSE(enabled(d, IDC_CFG_FORCERAIN)) << "Use SLEW disables the rain box";

        click(d, IDC_CFG_USEPAUSE);
        EXPECT_EQ(settings.UsePause, 1u);
        EXPECT_EQ(settings.UseSlew, 0u);
        EXPECT_FALSE(checked(d, IDC_CFG_USESLEW));
        EXPECT_TRUE(enabled(d, IDC_CFG_FORCERAIN));

        // ForceUpdate governs the Every and Rate boxes together; clicking it twice shows that they
        // follow it both ways.
        click(d, IDC_CFG_FORCEUPDATE);
        EXPECT_EQ(settings.ForceUpdate, 1u);
        EXPECT_TRUE(enabled(d, IDC_CFG_FORCEEVERY));
        EXPECT_TRUE(enabled(d, IDC_CFG_FORCERATE));
        click(d, IDC_CFG_FORCEUPDATE);
        EXPECT_EQ(settings.ForceUpdate, 0u);
        EXPECT_FALSE(enabled(d, IDC_CFG_FORCEEVERY));
        EXPECT_FALSE(enabled(d, IDC_CFG_FORCERATE));
    });
}

TEST(ConfigDialog, DefaultsOnClientAndServer)
{
    // In the field names, "checked" is the tick and "on" is whether the control is enabled. For
    // role 0, Defaults sets NonBlockingMode to 0, so the blocking box is ticked and the Update
    // rate box is disabled.
    static const struct {
        int32_t role;
        bool blocking_checked, blocking_on, interval_on, followme_on, force_boxes_on;
        uint32_t non_blocking;
    } cases[] = {
        {0, true, true, false, true, true, 0},
        {1, false, false, true, false, false, 1},
        /* a role from the file that is neither: NonBlockingMode 1 as for any non-zero
           role, Blocking mode checked as for any role but 1, enabled states by the
           client column of the one rule */
        {5, true, true, true, true, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("role " + std::to_string(c.role));
        settings_record s = client_record();
        s.Role = c.role;
        // ForceRain 1 and Priority 0 are the opposite of what Defaults sets, as are the record's
        // UsePause 1 and ForceUpdate 0, so each reset shows as a change.
        s.ForceRain = 1;
        s.Priority = 0;
        open_with(s);
        run_config([&](HWND d) {
            std::string box_caption;
            EXPECT_EQ(answer_box(d, IDC_CFG_DEFAULTS, IDYES, &box_caption), "Are you sure ?");
            EXPECT_EQ(box_caption, "Skyweave 2002");
            EXPECT_EQ(text(d, IDC_CFG_SOCKETID), "8000");
            EXPECT_EQ(text(d, IDC_CFG_INTERVAL), "5");
            EXPECT_EQ(text(d, IDC_CFG_MAXQUEUED), "1");
            EXPECT_EQ(text(d, IDC_CFG_FORCEEVERY), "20");
            EXPECT_EQ(text(d, IDC_CFG_FORCERATE), "2000");
            EXPECT_EQ(checked(d, IDC_CFG_BLOCKING), c.blocking_checked);
            EXPECT_EQ(enabled(d, IDC_CFG_BLOCKING), c.blocking_on);
            EXPECT_EQ(enabled(d, IDC_CFG_INTERVAL), c.interval_on);
            EXPECT_EQ(enabled(d, IDC_CFG_USESLEW), c.followme_on);
            EXPECT_EQ(enabled(d, IDC_CFG_FORCEEVERY), c.force_boxes_on);
            EXPECT_EQ(enabled(d, IDC_CFG_FORCERATE), c.force_boxes_on);
            // Disabled for every role: Defaults turns pause off, which rules it out for a client,
            // and a server never has it enabled.
            EXPECT_FALSE(enabled(d, IDC_CFG_FORCERAIN));
            EXPECT_TRUE(checked(d, IDC_CFG_PRIORITY3));
            EXPECT_FALSE(checked(d, IDC_CFG_PRIORITY0));
            EXPECT_TRUE(checked(d, IDC_CFG_USESLEW));
            EXPECT_FALSE(checked(d, IDC_CFG_USEPAUSE));
            EXPECT_FALSE(checked(d, IDC_CFG_FORCERAIN));
            EXPECT_TRUE(checked(d, IDC_CFG_FORCEUPDATE));
            EXPECT_EQ(checked(d, IDC_CFG_SERVER), c.role == 1) << "role buttons stay";
            EXPECT_TRUE(checked(d, IDC_CFG_POSITION)) << "data group boxes stay";
            EXPECT_EQ(settings.NonBlockingMode, c.non_blocking);
            EXPECT_EQ(settings.Priority, 3);
            EXPECT_EQ(settings.UseSlew, 1u);
            EXPECT_EQ(settings.UsePause, 0u);
            EXPECT_EQ(settings.ForceRain, 0u);
            EXPECT_EQ(settings.ForceUpdate, 1u);
            // The box already shows 8000 at this point, while the record keeps its old number.
            EXPECT_EQ(settings.SocketID, 34567) << "the boxes reach the record only on OK";
            EXPECT_EQ(settings.Interval, 17);
        });
    }
}

TEST(ConfigDialog, DefaultsAnsweredNoChangesNothing)
{
    open_with(client_record());
    run_config([](HWND d) {
        static const int ids[] = {CONFIG_ID_SOCKETID, CONFIG_ID_INTERVAL, CONFIG_ID_MAXQUEUEDPACKETS,
                                  CONFIG_ID_FORCERATE, CONFIG_ID_FORCEEVERY};
        std::vector<std::string> texts;
        for (int id : ids)
            texts.push_back(text(d, id));
        // Taken after the dialog has opened and before the question is asked, so that only the
        // effect of the answer is compared.
        settings_record before = settings;
        bool pause_checked = checked(d, IDC_CFG_USEPAUSE);
        EXPECT_EQ(answer_box(d, IDC_CFG_DEFAULTS, IDNO), "Are you sure ?");
        for (size_t i = 0; i < texts.size(); i++)
            EXPECT_EQ(text(d, ids[i]), texts[i]) << "box " << ids[i];
        EXPECT_TRUE(record_equal(before, settings));
        EXPECT_EQ(checked(d, IDC_CFG_USEPAUSE), pause_checked);
        EXPECT_TRUE(enabled(d, IDC_CFG_FORCERAIN));
    });
}

TEST(ConfigDialog, OkSavesBoxesAsTyped)
{
    settings_record s = client_record();
    open_with(s);
    fake_file_keys["Settings/Autostart"] = 1;
    // Longer than the limit of 359 characters checked below, so the cut is really exercised.
    const std::string long_rate(400, '7');
    run_config([&](HWND d) {
        // One more than 16 bits can hold by a good margin: the low 16 bits of 70000 are 4464. The
        // dialog has to pass on the full number.
        type(d, IDC_CFG_SOCKETID, "70000");
        type(d, IDC_CFG_INTERVAL, "abc");
        type(d, IDC_CFG_MAXQUEUED, "12");
        type(d, IDC_CFG_FORCEEVERY, "abc");
        type(d, IDC_CFG_FORCERATE, long_rate);
        click(d, IDC_CFG_SHOWERRORS);
        click(d, IDC_CFG_OK);
        // Waits for the window to go before looking, as the dialog ends on its own thread and not
        // on this one.
        wait_gone(d);
        EXPECT_FALSE(IsWindow(d)) << "OK ends the dialog";
    });
    std::vector<fake_save> saves = fake_saves();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].socket_id, 70000u) << "the number as read; the save keeps its low 16 bits";
    EXPECT_EQ(saves[0].interval, 0u) << "text that is not a number reads as 0";
    EXPECT_EQ(saves[0].max_queued, 12u);
    EXPECT_EQ(saves[0].autostart, 1) << "the hidden box gives back the file's Autostart 1";
    // The file has no ShowErrors key, so the box started unchecked and the one click above turned
    // it on.
    EXPECT_EQ(saves[0].show_errors, 1);
    EXPECT_EQ(saves[0].every, "abc") << "the Every text is saved as typed";
    EXPECT_EQ(saves[0].rate, std::string(359, '7')) << "at most 359 characters";
    EXPECT_EQ(settings.Frequencies, 1u) << "hidden boxes give back their values";
    EXPECT_EQ(settings.Autopilot, 1u);
    EXPECT_EQ(settings.Speeds, 0u);
    std::vector<std::string> calls = fake_calls();
    // Stops the test if there are fewer than two calls, since the index size() - 2 below would
    // otherwise wrap around.
    ASSERT_GE(calls.size(), 2u);
    // The save has to come before the re-arm, because the start-up that follows reloads the
    // settings.
    EXPECT_EQ(calls[calls.size() - 2], "save");
    EXPECT_EQ(calls.back(), "rearm");
}

TEST(ConfigDialog, CancelReloadsCloseKeepsClicks)
{
    static const struct {
        bool cancel;
    } cases[] = {{true}, {false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cancel ? "Cancel" : "window closed");
        open_with(client_record());
        run_config([&](HWND d) {
            // Each click moves a field away from its value in client_record, such as Position from
            // 1 to 0 and Priority from 1 to 3, so undone and kept clicks can be told apart
            // afterwards.
            click(d, IDC_CFG_POSITION);
            click(d, IDC_CFG_BLOCKING); /* client-only controls before the switch */
            click(d, IDC_CFG_USESLEW);
            click(d, IDC_CFG_PRIORITY3);
            click(d, IDC_CFG_SERVER);
            if (c.cancel)
                click(d, IDC_CFG_CANCEL);
            else
                SendMessageA(d, WM_CLOSE, 0, 0);
            wait_gone(d);
        });
        EXPECT_TRUE(fake_saves().empty()) << "neither saves";
        std::vector<std::string> calls = fake_calls();
        bool loaded = false;
        for (const std::string &s : calls)
            loaded = loaded || s == "load";
        EXPECT_EQ(loaded, c.cancel);
        if (c.cancel) {
            // open_with put the same record into the fake file, so a reload must match it byte for
            // byte.
            EXPECT_TRUE(record_equal(settings, fake_file_record)) << "every click undone";
        } else {
            EXPECT_EQ(settings.Position, 0u);
            EXPECT_EQ(settings.Role, 1);
            EXPECT_EQ(settings.Priority, 3);
            EXPECT_EQ(settings.UseSlew, 1u);
            EXPECT_EQ(settings.UsePause, 0u);
            EXPECT_EQ(settings.NonBlockingMode, 0u) << "the record keeps the clicks";
        }
        // Both ways out end with the re-arm, so the module starts up again even when nothing was
        // saved.
        EXPECT_EQ(calls.back(), "rearm");
    }
}
