// The configuration dialog's window-free rules: enabled states by role, the
// check-box table, the priority buttons and the Defaults values.
#include <gtest/gtest.h>

#include <set>
#include <string.h>

#include "config/dialogs/dialog_ids.h"
#include "config/dialogs/dialog_rules.h"
#include "tests/support/config_dialog_ids.h"

// Checks functions that work on plain values and records, so no window is created. Table-driven
// tests walk rows of inputs with their expected results and print the offending row on failure.
// The record tests fill a settings_record with a byte pattern, let the function under test work on
// it and compare the whole record with a prepared copy, so a stray write shows as well as a
// missing one. Tests share no mutable state and need no running order.
struct rule_case {
    int32_t role;
    uint32_t non_blocking, force_update, use_pause;
    bool update_rate, blocking, autostart, followme, force_boxes, force_rain;
};

TEST(EnabledRule, ByRole)
{
    // Among the client rows, update_rate follows non_blocking, force_boxes follows force_update
    // and force_rain follows use_pause. A flag counts as set when it is non-zero: the row with
    // non_blocking 7 expects the same update_rate as the rows with 1.
    static const rule_case cases[] = {
        /* server: one column whatever the record holds */
        {1, 0, 0, 0, true, false, true, false, false, false},
        {1, 1, 1, 1, true, false, true, false, false, false},
        {1, 0, 1, 1, true, false, true, false, false, false},
        /* client */
        {0, 0, 0, 0, false, true, false, true, false, false},
        {0, 1, 0, 0, true, true, false, true, false, false},
        {0, 1, 1, 0, true, true, false, true, true, false},
        {0, 0, 0, 1, false, true, false, true, false, true},
        {0, 7, 0, 1, true, true, false, true, false, true},
        {0, 0, 1, 1, false, true, false, true, true, true},
        /* any role but 1 counts as a client */
        {2, 1, 1, 1, true, true, false, true, true, true},
        {5, 0, 0, 0, false, true, false, true, false, false},
        {-1, 1, 0, 1, true, true, false, true, false, true},
    };
    for (const rule_case &c : cases) {
        bool on[CONFIG_ROW_COUNT];
        memset(on, 0x55, sizeof on);
        config_rule_states(c.role, c.non_blocking, c.force_update, c.use_pause, on);
        // The expected array is indexed with the same r as the result, so its initialisers must
        // stay in the order of config_rule_row.
        const bool want[CONFIG_ROW_COUNT] = {c.update_rate, c.blocking,    c.autostart,
                                             c.followme,    c.force_boxes, c.force_rain};
        for (int r = 0; r < CONFIG_ROW_COUNT; r++)
            EXPECT_EQ(on[r], want[r]) << "row " << r << " role " << c.role << " nbm "
                                      << c.non_blocking << " fu " << c.force_update << " up "
                                      << c.use_pause;
        // config_row_enabled_client takes no role, so its answers are comparable only where the
        // client column applies. For role 1 they would clash, as autostart is expected true there
        // and false for clients.
        if (c.role != 1)
            for (int r = 0; r < CONFIG_ROW_COUNT; r++)
                EXPECT_EQ(config_row_enabled_client((config_rule_row)r, c.non_blocking,
                                                    c.force_update, c.use_pause),
                          want[r])
                    << "a row handler applies the client column, row " << r;
    }
    EXPECT_TRUE(config_role_is_server(1));
    EXPECT_FALSE(config_role_is_server(0));
    EXPECT_FALSE(config_role_is_server(2));
}

TEST(EnabledRule, RowsGovernExactlyTheNineControls)
{
    // A multiset keeps repeated ids, so a control listed under two rows makes the comparison fail;
    // a plain set would hide it.
    std::multiset<int> seen;
    for (int r = 0; r < CONFIG_ROW_COUNT; r++)
        for (const int *id = config_row_controls((config_rule_row)r); *id; id++)
            seen.insert(*id);
    const std::multiset<int> want(config_governed_refs, config_governed_refs + 9);
    EXPECT_EQ(seen, want);
    // A row past the end must still yield a readable pointer to a terminating 0, not null, because
    // loops like the one above dereference it before testing.
    EXPECT_EQ(*config_row_controls(CONFIG_ROW_COUNT), 0) << "no row, no controls";
    EXPECT_EQ(config_row_controls(CONFIG_ROW_FORCE_RAIN)[0], (int)CONFIG_ID_FORCERAIN);
    EXPECT_EQ(config_row_controls(CONFIG_ROW_UPDATE_RATE)[0], (int)CONFIG_ID_INTERVAL);
}

TEST(FlagBoxes, EachClickWritesItsOwnField)
{
    for (const config_flag_box_ref &c : config_flag_box_refs) {
        settings_record before, after;
        memset(&before, 0x11, sizeof before);
        memcpy(&after, &before, sizeof after);
        // The click function hands back the address of the field to change. The test then writes 1
        // through it and makes the same change in the untouched copy by way of the member pointer
        // in the table.
        uint32_t *field = config_click_flag(&after, c.id);
        ASSERT_NE(field, nullptr) << "id " << c.id;
        EXPECT_EQ(field, &(after.*c.field)) << "id " << c.id;
        *field = 1;
        (before.*c.field) = 1;
        // Also catches config_click_flag itself altering another field, since the two records were
        // byte-identical before the call.
        EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << "id " << c.id << " touches only its field";
    }
    static const int not_flags[] = {
        CONFIG_ID_OK,         CONFIG_ID_CANCEL,   CONFIG_ID_DEFAULTS,   CONFIG_ID_SOCKETID,
        CONFIG_ID_INTERVAL,   CONFIG_ID_MAXQUEUEDPACKETS,               CONFIG_ID_BLOCKING,
        CONFIG_ID_SERVER,     CONFIG_ID_CLIENT,   CONFIG_ID_AUTOSTART,  CONFIG_ID_PRIORITY0,
        CONFIG_ID_SHOWERRORS, CONFIG_ID_USESLEW,  CONFIG_ID_USEPAUSE,   CONFIG_ID_FORCEUPDATE,
        CONFIG_ID_FORCERATE,  CONFIG_ID_FORCEEVERY, 0, -1};
    // Null is the answer for ids that are not plain flag boxes, including 0 and -1, so a caller
    // must test the result before writing through it.
    settings_record s = {};
    for (int id : not_flags)
        EXPECT_EQ(config_click_flag(&s, id), nullptr) << "id " << id << " has a handler of its own";
}

TEST(FlagBoxes, InitialisationTableCoversSeventeenBoxes)
{
    std::set<int> ids;
    for (int i = 0; i < config_flag_box_count; i++)
        ids.insert(config_flag_boxes[i].id);
    EXPECT_EQ(ids.size(), 17u) << "13 data groups, 3 follow-me boxes, the rain box, none twice";
    // The slew, pause and force-update boxes are listed here although config_click_flag returns
    // null for them in the test above. Being in the initialisation table does not imply that a
    // click goes through that function.
    EXPECT_TRUE(ids.count(CONFIG_ID_USESLEW) && ids.count(CONFIG_ID_USEPAUSE) &&
                ids.count(CONFIG_ID_FORCEUPDATE) && ids.count(CONFIG_ID_FORCERAIN));
}

TEST(Priority, ButtonsAndValues)
{
    static const struct {
        int id, priority;
    } cases[] = {{CONFIG_ID_PRIORITY0, 0},       {CONFIG_ID_PRIORITY1, 1},
                 {CONFIG_ID_PRIORITY2, 2},       {CONFIG_ID_PRIORITY3, 3},
                 {CONFIG_ID_PRIORITY0 - 1, -1},  {CONFIG_ID_SHOWERRORS, -1},
                 {CONFIG_ID_SERVER, -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(config_priority_of_control(c.id), c.priority) << "id " << c.id;
        // The reverse table is indexed by priority, so the -1 that marks other controls must be
        // kept out of it.
        if (c.priority >= 0)
            EXPECT_EQ(config_priority_buttons[c.priority], c.id);
    }
}

TEST(Defaults, RecordPartByRole)
{
    // The returned check state is not simply the inverse of NonBlockingMode: role 5 expects
    // NonBlockingMode 1 and still a checked blocking box, while role 1 expects 1 and an unchecked
    // one.
    static const struct {
        int32_t role;
        uint32_t non_blocking;
        bool blocking_checked;
    } cases[] = {{1, 1, false}, {0, 0, true}, {5, 1, true}, {-1, 1, true}};
    for (const auto &c : cases) {
        settings_record s;
        // The filler makes every 32-bit field 0x22222222, which matches none of the expected
        // defaults 0, 1 and 3, so a field left unwritten is noticed.
        memset(&s, 0x22, sizeof s);
        s.Role = c.role;
        settings_record want;
        memcpy(&want, &s, sizeof want);
        want.NonBlockingMode = c.non_blocking;
        want.Priority = 3;
        want.UseSlew = 1;
        want.UsePause = 0;
        want.ForceRain = 0;
        want.ForceUpdate = 1;
        EXPECT_EQ(config_defaults_to_record(&s), c.blocking_checked) << "role " << c.role;
        EXPECT_EQ(memcmp(&s, &want, sizeof s), 0)
            << "role " << c.role << ": only the six fields change; ForceEvery/ForceRate, "
               "SocketID, Interval and MaxQueuedPackets wait for OK";
    }
}
