// The configuration dialog's window-free rules: enabled states by role, the
// check-box table, the priority buttons and the Defaults values.
#include <gtest/gtest.h>

#include <set>
#include <string.h>

#include "config/dialogs/dialog_ids.h"
#include "config/dialogs/dialog_rules.h"

struct rule_case {
    int32_t role;
    uint32_t non_blocking, force_update, use_pause;
    bool update_rate, blocking, autostart, followme, force_boxes, force_rain;
};

TEST(EnabledRule, ByRole)
{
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
        const bool want[CONFIG_ROW_COUNT] = {c.update_rate, c.blocking,    c.autostart,
                                             c.followme,    c.force_boxes, c.force_rain};
        for (int r = 0; r < CONFIG_ROW_COUNT; r++)
            EXPECT_EQ(on[r], want[r]) << "row " << r << " role " << c.role << " nbm "
                                      << c.non_blocking << " fu " << c.force_update << " up "
                                      << c.use_pause;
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
    std::multiset<int> seen;
    for (int r = 0; r < CONFIG_ROW_COUNT; r++)
        for (const int *id = config_row_controls((config_rule_row)r); *id; id++)
            seen.insert(*id);
    const std::multiset<int> want = {IDC_CFG_INTERVAL,   IDC_CFG_BLOCKING,    IDC_CFG_AUTOSTART,
                                     IDC_CFG_USESLEW,    IDC_CFG_USEPAUSE,    IDC_CFG_FORCEUPDATE,
                                     IDC_CFG_FORCEEVERY, IDC_CFG_FORCERATE,   IDC_CFG_FORCERAIN};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(*config_row_controls(CONFIG_ROW_COUNT), 0) << "no row, no controls";
    EXPECT_EQ(config_row_controls(CONFIG_ROW_FORCE_RAIN)[0], 1049);
    EXPECT_EQ(config_row_controls(CONFIG_ROW_UPDATE_RATE)[0], 1009);
}

TEST(FlagBoxes, EachClickWritesItsOwnField)
{
    static const struct {
        int id;
        uint32_t settings_record::*field;
    } cases[] = {
        {1000, &settings_record::Position},     {1001, &settings_record::AllMeteo},
        {1002, &settings_record::LandingLights}, {1003, &settings_record::Frequencies},
        {1004, &settings_record::Autopilot},    {1005, &settings_record::Engine1},
        {1006, &settings_record::Clouds},       {1007, &settings_record::Time},
        {1014, &settings_record::ControlSurfaces}, {1015, &settings_record::Speeds},
        {1016, &settings_record::Engine2},      {1018, &settings_record::Engine4},
        {1021, &settings_record::Engine3},      {1049, &settings_record::ForceRain},
    };
    for (const auto &c : cases) {
        settings_record before, after;
        memset(&before, 0x11, sizeof before);
        memcpy(&after, &before, sizeof after);
        uint32_t *field = config_click_flag(&after, c.id);
        ASSERT_NE(field, nullptr) << "id " << c.id;
        EXPECT_EQ(field, &(after.*c.field)) << "id " << c.id;
        *field = 1;
        (before.*c.field) = 1;
        EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << "id " << c.id << " touches only its field";
    }
    static const int not_flags[] = {1, 2, 4, 1008, 1009, 1010, 1011, 1012, 1013, 1020, 1026,
                                    1030, 1044, 1045, 1046, 1047, 1048, 0, -1};
    settings_record s = {};
    for (int id : not_flags)
        EXPECT_EQ(config_click_flag(&s, id), nullptr) << "id " << id << " has a handler of its own";
}

TEST(FlagBoxes, InitialisationTableCoversSeventeenBoxes)
{
    std::set<int> ids;
    for (int i = 0; i < config_flag_box_count; i++)
        ids.insert(config_flag_boxes[i].id);
    EXPECT_EQ(ids.size(), 17u) << "13 data groups, 1044, 1045, 1046, 1049, none twice";
    EXPECT_TRUE(ids.count(1044) && ids.count(1045) && ids.count(1046) && ids.count(1049));
}

TEST(Priority, ButtonsAndValues)
{
    static const struct {
        int id, priority;
    } cases[] = {{1026, 0}, {1027, 1}, {1028, 2}, {1029, 3}, {1025, -1}, {1030, -1}, {1012, -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(config_priority_of_control(c.id), c.priority) << "id " << c.id;
        if (c.priority >= 0)
            EXPECT_EQ(config_priority_buttons[c.priority], c.id);
    }
}

TEST(Defaults, RecordPartByRole)
{
    static const struct {
        int32_t role;
        uint32_t non_blocking;
        bool blocking_checked;
    } cases[] = {{1, 1, false}, {0, 0, true}, {5, 1, true}, {-1, 1, true}};
    for (const auto &c : cases) {
        settings_record s;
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
