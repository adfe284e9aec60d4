// A server's ClientAddresses in the transport under Wine: every datagram
// goes to each listed client in the list's order instead of to
// BroadcastAddress (a group's options are then not set either); a send that
// fails for one client does not stop the others and is counted for the log;
// a list with anything wrong in it is refused whole with the report of an
// address that is not one. Where the stand-in cards exist, clients bound to
// them get exactly the datagrams addressed to them.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <string.h>

#include "config/settings.h"
#include "module/base/datagram.h"
#include "module/base/process_state.h"
#include "module/base/sync_log.h"
#include "sync/presenter.h"
#include "sync/server_stamping.h"
#include "sync/stamp_layout.h"
#include "sync/transport.h"
#include "tests/support/transport_setup.h"

namespace {

class ClientAddresses : public TransportSetup {};

std::vector<std::string> destinations(const std::vector<recorded_call> &sends)
{
    std::vector<std::string> out;
    for (const recorded_call &c : sends)
        out.push_back(ip_text(c.address) + ":" + std::to_string(ntohs(c.address.sin_port)));
    return out;
}

TEST_F(ClientAddresses, EveryDatagramGoesToEachInTheListsOrder)
{
    as_server("239.255.83.87"); // a group that the list replaces
    strcpy(settings.ClientAddresses, "127.0.1.3, 127.0.1.1,127.0.0.1");
    box_catcher boxes;
    open_transport();
    ASSERT_EQ(reports_text(reports_of(boxes)), " (none)");
    for (const recorded_call &c : calls("setsockopt"))
        EXPECT_NE(c.level, IPPROTO_IP) << "no group options with a list: option " << c.name;
    std::string p = ":" + std::to_string(port());
    clear_calls();
    EXPECT_EQ(transport_send(), DATAGRAM_SIZE);
    EXPECT_EQ(destinations(calls("sendto")),
              (std::vector<std::string>{"127.0.1.3" + p, "127.0.1.1" + p, "127.0.0.1" + p}));
    clear_calls();
    datagram_buffer[DATAGRAM_TYPE] = 105; // a control datagram takes the same way
    EXPECT_EQ(transport_send(), DATAGRAM_SIZE);
    EXPECT_EQ(calls("sendto").size(), 3u);
}

TEST_F(ClientAddresses, OneFailedSendDoesNotStopTheOthers)
{
    as_server("127.255.255.255");
    strcpy(settings.ClientAddresses, "127.0.1.1,127.0.1.2,127.0.1.3");
    fail_send_to("127.0.1.2", 10051);
    sync_log_reset(&sync_log, 1);
    box_catcher boxes;
    open_transport();
    ASSERT_EQ(ready_flag.load(), 1u) << reports_text(reports_of(boxes));
    clear_calls();
    EXPECT_EQ(transport_send(), DATAGRAM_SIZE) << "sent to the others";
    std::vector<recorded_call> sends = calls("sendto");
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[1].result, SOCKET_ERROR);
    EXPECT_EQ(sends[2].result, DATAGRAM_SIZE) << "the client after the failed one still gets it";
    EXPECT_EQ(sync_log_read(&sync_log, LOG_SENT), 2u);
    EXPECT_EQ(sync_log_read(&sync_log, LOG_SEND_ERRORS), 1u);
    log_address where;
    int32_t code = 0;
    ASSERT_TRUE(log_note_read(&sync_log.last_send_error, &where, &code));
    EXPECT_EQ(code, 10051);
    ASSERT_EQ(where.length, 4);
    EXPECT_EQ(memcmp(where.bytes, "\x7f\x00\x01\x02", 4), 0) << "the log names the client";
    fail_send_to("127.0.1.1", 10051);
    fail_send_to("127.0.1.3", 10051);
    EXPECT_EQ(transport_send(), -1) << "none reached";
    sync_log_reset(&sync_log, 0);
}

TEST_F(ClientAddresses, AListWithAnythingWrongIsRefusedWhole)
{
    std::string many;
    for (int i = 1; i <= 33; i++)
        many += (i > 1 ? "," : "") + std::string("127.0.1.") + std::to_string(i);
    std::string cut = "127.0.1.1" + std::string(CLIENT_ADDRESSES_SIZE - 1 - 9, ' ');
    const std::string lists[] = {"127.0.1.1,client-pc", "127.0.1.1,,127.0.1.2", "127.0.1.1,",
                                 "127.0.1.256", many, cut};
    for (const std::string &list : lists) {
        SetUp();
        as_server("127.255.255.255");
        strcpy(settings.ClientAddresses, list.c_str());
        box_catcher boxes;
        open_transport();
        std::vector<setup_report> r = reports_of(boxes);
        ASSERT_EQ(r.size(), 1u) << list << ":" << reports_text(r);
        EXPECT_EQ(r[0].routine, "SetIpxClient") << list;
        EXPECT_EQ(r[0].function, "inet_addr") << list;
        EXPECT_EQ(r[0].code, 10022) << list;
        EXPECT_EQ(ready_flag.load(), 0u) << list;
        clear_calls();
        EXPECT_EQ(transport_send(), -1) << list << ": nothing goes anywhere";
        EXPECT_TRUE(calls("sendto").empty()) << list;
        TearDown();
    }
}

// A server with Smoothing 1 stamps each datagram once, however many clients
// it goes to: every send of it carries the same sequence number, and the
// next datagram the next one, so that each client sees steps of one (the
// smoother's period learner takes steps of 1 to 16 only).
TEST_F(ClientAddresses, OneSequenceNumberPerDatagramForTheWholeList)
{
    as_server("127.255.255.255");
    settings.Smoothing = 1;
    std::string list;
    for (int i = 1; i <= 32; i++)
        list += (i > 1 ? "," : "") + std::string("127.0.0.") + std::to_string(i);
    ASSERT_LT(list.size(), sizeof settings.ClientAddresses);
    strcpy(settings.ClientAddresses, list.c_str());
    box_catcher boxes;
    open_transport();
    ASSERT_EQ(ready_flag.load(), 1u) << reports_text(reports_of(boxes));
    bool any = false;
    uint32_t first = 0;
    for (uint32_t n = 0; n < 3; n++) {
        clear_calls();
        datagram_buffer[DATAGRAM_TYPE] = (uint8_t)(n + 1);
        ASSERT_EQ(transport_send(), DATAGRAM_SIZE);
        std::vector<recorded_call> sends = calls("sendto");
        ASSERT_EQ(sends.size(), 32u);
        for (const recorded_call &c : sends) {
            ASSERT_EQ(c.data.size(), (size_t)DATAGRAM_SIZE);
            sample_stamp st;
            ASSERT_TRUE(stamp_read(c.data.data(), &st)) << ip_text(c.address);
            if (!any)
                first = st.sequence;
            any = true;
            EXPECT_EQ(st.sequence, first + n) << "datagram " << n << " to " << ip_text(c.address);
        }
    }
    settings.Smoothing = 0;
}

// Each send of a stamped datagram carries its own time, later along the
// list, and the same block's own time: no client's mapping of the server's
// clock, nor its block's time, depends on its place in the list.
TEST_F(ClientAddresses, EachSendItsOwnTimeAndTheSameBlocksTime)
{
    as_server("127.255.255.255");
    settings.Smoothing = 1;
    std::string list;
    for (int i = 1; i <= 32; i++)
        list += (i > 1 ? "," : "") + std::string("127.0.0.") + std::to_string(i);
    strcpy(settings.ClientAddresses, list.c_str());
    box_catcher boxes;
    open_transport();
    ASSERT_EQ(ready_flag.load(), 1u) << reports_text(reports_of(boxes));
    // the sync thread's looks saw the block change between 2 and 1 ms ago,
    // and it copied it now
    server_stamp = server_stamp_state{};
    uint8_t block[LOOKS_BLOCK] = {1};
    uint64_t now = (uint64_t)smoothing_clock_us();
    server_stamp_look(block, now - 2000);
    block[0] = 2;
    server_stamp_look(block, now - 1000);
    memcpy(datagram_buffer + DATAGRAM_POSITION, block, LOOKS_BLOCK);
    datagram_buffer[DATAGRAM_TYPE] = 1;
    server_stamp_note_copy(now);
    clear_calls();
    ASSERT_EQ(transport_send(), DATAGRAM_SIZE);
    std::vector<recorded_call> sends = calls("sendto");
    ASSERT_EQ(sends.size(), 32u);
    uint64_t last_time = 0;
    for (const recorded_call &c : sends) {
        sample_stamp st;
        ASSERT_TRUE(stamp_read(c.data.data(), &st)) << ip_text(c.address);
        EXPECT_EQ(st.sequence, 0u) << ip_text(c.address);
        ASSERT_TRUE(st.age_known) << ip_text(c.address);
        EXPECT_GE(st.copied_us, last_time) << ip_text(c.address) << ": its send's own time";
        EXPECT_GE(st.copied_us, now) << ip_text(c.address);
        last_time = st.copied_us;
        EXPECT_NEAR((double)(st.copied_us - st.age_us), (double)(now - 1500), 10.0)
            << ip_text(c.address) << ": the block's own time, the same for every client";
    }
    sample_stamp first;
    ASSERT_TRUE(stamp_read(sends.front().data.data(), &first));
    EXPECT_GT(last_time, first.copied_us) << "the last send stamped after the first: each its own time";
    settings.Smoothing = 0;
}

TEST_F(ClientAddresses, AClientIgnoresIt)
{
    as_client("127.255.255.255");
    strcpy(settings.ClientAddresses, "not a list at all");
    box_catcher boxes;
    open_transport();
    EXPECT_EQ(reports_text(reports_of(boxes)), " (none)");
    EXPECT_EQ(ready_flag.load(), 1u);
}

// Clients on cards of their own: each gets exactly what is addressed to it.
TEST_F(ClientAddresses, ClientsOnTheirCardsGetExactlyTheirs)
{
    if (!have_cards())
        GTEST_SKIP() << "no stand-in cards here (tools/with-wine.sh makes them in its "
                        "loopback-only namespace)";
    test_socket one("127.0.1.1", port()), two("127.0.1.2", port()), three("127.0.1.3", port());
    test_socket everyone("0.0.0.0", port()); // hears the broadcasts of the port, if any
    as_server("127.255.255.255");
    strcpy(settings.ClientAddresses, "127.0.1.1,127.0.1.3");
    box_catcher boxes;
    open_transport();
    ASSERT_EQ(ready_flag.load(), 1u) << reports_text(reports_of(boxes));
    for (int i = 0; i < 3; i++) {
        datagram_buffer[DATAGRAM_TYPE] = (uint8_t)(i + 1);
        ASSERT_EQ(transport_send(), DATAGRAM_SIZE);
    }
    char got[1000];
    for (test_socket *listed : {&one, &three})
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(listed->receive(got, sizeof got, 5000), DATAGRAM_SIZE) << "datagram " << i;
            EXPECT_EQ(got[0], i + 1) << "in the order sent";
        }
    EXPECT_EQ(two.receive(got, sizeof got, 300), -1) << "a client not listed gets nothing";
    EXPECT_EQ(everyone.receive(got, sizeof got, 300), -1) << "and nothing is broadcast";
}

} // namespace
