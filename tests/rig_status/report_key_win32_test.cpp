// Status reports under the rig key through the module's own code and
// CryptoAPI (under Wine): a keyed client's report is in the keyed layout and
// a server with the same passphrase takes it; one altered, or checked under
// another passphrase, is refused; without the key the report is the keyless
// bytes; the passphrase is never in a report.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "module/base/process_state.h"
#include "module/base/sync_log.h"
#include "module/base/system_calls_win.h"
#include "sync/rig_key.h"
#include "sync/status_key.h"
#include "sync/status_report.h"
#include "sync/status_table.h"
#include "tests/support/box_catcher.h"

namespace {

const char *const passphrase = "Blue hangar, seven screens";
const uint8_t CLIENT[4] = {192, 168, 1, 30};

class ReportKey : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings = settings_record{};
        set_ready_flag(1);
        system_calls_reset();
        sync_log_reset(&sync_log, 1);
    }
    void TearDown() override
    {
        rig_key_close();
        sync_log_reset(&sync_log, 0);
        settings = settings_record{};
    }
    void open_with(const char *key, int role)
    {
        rig_key_close();
        settings.Role = role;
        strcpy(settings.RigKey, key);
        box_catcher boxes;
        ASSERT_TRUE(rig_key_open());
        ASSERT_TRUE(boxes.boxes.empty());
    }
    static status_report report(uint32_t number)
    {
        status_report r;
        memset(&r, 0, sizeof r);
        r.state = STATUS_STARTED;
        r.instance = 4321;
        r.number = number;
        strcpy(r.name, "SIDE");
        return r;
    }
};

TEST_F(ReportKey, AKeyedReportPassesOnlyItsOwnKeysCheck)
{
    open_with(passphrase, 0);
    uint32_t client_run = rig_key.run;
    sync_log_count(&sync_log, LOG_KEY_FORGED);
    sync_log_count(&sync_log, LOG_KEY_FORGED);
    sync_log_count(&sync_log, LOG_KEY_CLOCK);
    std::vector<std::vector<uint8_t>> sent;
    for (uint32_t n = 1; n <= 3; n++) {
        status_report r = report(n);
        std::vector<uint8_t> d(STATUS_REPORT_SIZE);
        rig_status_build_report(&r, d.data());
        sent.push_back(d);
    }
    status_report back;
    ASSERT_TRUE(status_report_parse(sent[0].data(), STATUS_REPORT_SIZE, &back));
    EXPECT_EQ(back.layout, STATUS_REPORT_LAYOUT_KEYED);
    EXPECT_EQ(back.run, client_run);
    EXPECT_LE(back.utc - rig_key_utc_now() + 5, 10u) << "this PC's time";
    EXPECT_EQ(back.key_refused[STATUS_KEY_FORGED], 2u);
    EXPECT_EQ(back.key_refused[STATUS_KEY_CLOCK], 1u);
    EXPECT_EQ(back.key_refused[STATUS_KEY_REPLAYED], 0u);
    for (const auto &d : sent)
        EXPECT_EQ(std::search(d.begin(), d.end(), passphrase, passphrase + 4), d.end());

    static rig_table t;
    rig_table_clear(&t);
    open_with("another rig's key", 1);
    EXPECT_TRUE(rig_status_take_datagram(&t, sent[0].data(), STATUS_REPORT_SIZE, CLIENT, 1000));
    EXPECT_EQ(t.count, 0u) << "another passphrase";
    ASSERT_EQ(t.refused_count, 1u);
    EXPECT_EQ(t.refused[0].verdict, (uint32_t)KEY_FORGED);

    rig_table_clear(&t);
    open_with(passphrase, 1);
    std::vector<uint8_t> altered = sent[0];
    altered[24] ^= 1; // a count
    rig_status_take_datagram(&t, altered.data(), STATUS_REPORT_SIZE, CLIENT, 1000);
    EXPECT_EQ(t.count, 0u) << "altered";
    rig_status_take_datagram(&t, sent[1].data(), STATUS_REPORT_SIZE, CLIENT, 1000);
    ASSERT_EQ(t.count, 1u) << "the same passphrase";
    EXPECT_EQ(t.clients[0].report.number, 2u);
    rig_status_take_datagram(&t, sent[0].data(), STATUS_REPORT_SIZE, CLIENT, 2000);
    EXPECT_EQ(t.clients[0].report.number, 2u) << "an earlier one, replayed";
    rig_status_take_datagram(&t, sent[2].data(), STATUS_REPORT_SIZE, CLIENT, 2000);
    EXPECT_EQ(t.clients[0].report.number, 3u);
    EXPECT_EQ(t.refused_count, 1u);
    EXPECT_EQ(t.refused[0].count, 2u);
    EXPECT_EQ(t.refused[0].verdict, (uint32_t)KEY_REPLAYED);

    // Without the key the server takes it unchecked, as it is.
    rig_key_close();
    rig_table_clear(&t);
    rig_status_take_datagram(&t, altered.data(), STATUS_REPORT_SIZE, CLIENT, 1000);
    EXPECT_EQ(t.count, 1u);
}

TEST_F(ReportKey, WithoutTheKeyTheReportIsTheKeylessBytes)
{
    rig_key_close();
    sync_log_count(&sync_log, LOG_KEY_FORGED);
    status_report r = report(7);
    std::vector<uint8_t> a(STATUS_REPORT_SIZE), b(STATUS_REPORT_SIZE);
    rig_status_build_report(&r, a.data());
    status_report plain = report(7);
    status_report_build(&plain, b.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[4], STATUS_REPORT_LAYOUT_1);
}

} // namespace
