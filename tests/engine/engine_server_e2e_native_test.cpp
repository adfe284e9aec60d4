// A server host on the wire, watched by a native receiver that shares the
// sync port: whole 800-byte datagrams, the ten-type cycle, the position block
// of the server's globals block, the weather byte, the pace of two Interval
// sleeps per datagram, still two sleeps of 1 ms with Interval 0; and a server that is
// not started sends nothing.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <poll.h>
#include <sys/socket.h>

#include "tests/support/e2e_support.h"

namespace {

struct seen {
    std::vector<uint8_t> bytes;
    int length;
    double at;
};

std::vector<seen> collect(int fd, size_t n)
{
    std::vector<seen> out;
    uint8_t buffer[2000];
    while (out.size() < n) {
        int len = harness_udp_recv(fd, buffer, sizeof buffer, E2E_TIMEOUT, nullptr, nullptr);
        if (len < 0)
            break;
        out.push_back({std::vector<uint8_t>(buffer, buffer + len), len, harness_clock_ms()});
    }
    return out;
}

TEST(ServerOnTheWire, CycleOfTenTypesWithPositionWeatherAndPace)
{
    const int interval = 20;
    uint16_t id = e2e_socket_id(0, 0);
    int rx = harness_udp_receiver(harness_socketid_port(id));
    ASSERT_GE(rx, 0);
    std::string ini = e2e_ini(id, "Role=1\nAutostart=1\nInterval=" + std::to_string(interval) + "\n",
                              "Position=1\nClouds=1\nAllMeteo=1\n");
    HarnessHost h;
    ASSERT_EQ(e2e_start(&h, "server-cycle", "server", HARNESS_MOD_ALL, ini.c_str()), 1);
    ASSERT_EQ(harness_cmd(&h, "pos set 47.5 -122.25 512 2.5 -10 271").compare(0, 2, "ok"), 0);

    std::vector<seen> first = collect(rx, 1);
    ASSERT_EQ(first.size(), 1u) << "the server broadcasts on the swapped port";
    ASSERT_EQ(harness_cmd(&h, "weather raise").compare(0, 2, "ok"), 0);
    std::vector<seen> rest = collect(rx, 44);
    ASSERT_EQ(rest.size(), 44u);
    std::vector<seen> all = first;
    all.insert(all.end(), rest.begin(), rest.end());

    std::vector<uint8_t> globals = e2e_globals_position(&h);
    ASSERT_EQ(globals.size(), 36u);
    for (size_t i = 0; i < all.size(); i++) {
        ASSERT_EQ(all[i].length, 800) << "datagram " << i;
        EXPECT_EQ(all[i].bytes[0], (uint8_t)(i % 10 + 1))
            << "datagram " << i << ": types 1 to 10, then 1 again, from the start";
        EXPECT_EQ(std::vector<uint8_t>(all[i].bytes.begin() + 1, all[i].bytes.begin() + 37), globals)
            << "the position block of datagram " << i << " is the server's";
        EXPECT_EQ(all[i].bytes[799], 0);
    }

    // The weather byte changes only at type 9: 0 until the check that saw the
    // raise, 1 in that cycle's types 9 and 10, and 0 from the next type 9 on.
    size_t raised = all.size();
    for (size_t i = 0; i < all.size(); i++)
        if (all[i].bytes[0] == 9 && all[i].bytes[798] == 1) {
            raised = i;
            break;
        }
    ASSERT_LT(raised + 10, all.size()) << "a type 9 carried the raised weather";
    for (size_t i = 0; i < all.size(); i++) {
        uint8_t expected = (i >= raised && i < raised + 10) ? 1 : 0;
        EXPECT_EQ(all[i].bytes[798], expected) << "weather byte of datagram " << i;
    }
    std::vector<unsigned char> weather;
    ASSERT_TRUE(harness_answer_bytes(harness_cmd(&h, "globals read 1206 2"), &weather));
    EXPECT_EQ(weather[0], 0x3F) << "the check marks byte 1206";
    EXPECT_EQ(weather[1], 0) << "and clears the weather-change byte";

    // Two sleeps of Interval per datagram: the mean gap against 2 x Interval,
    // loosely (reads and a loaded machine only lengthen it; one sleep would be 0.5).
    double mean = (all.back().at - all[5].at) / (double)(all.size() - 1 - 5);
    double ratio = mean / (2.0 * interval);
    printf("server pace: mean gap %.2f ms, %.3f x (2 x Interval)\n", mean, ratio);
    EXPECT_GT(ratio, 0.9) << "mean gap " << mean << " ms";
    EXPECT_LT(ratio, 4.0) << "mean gap " << mean << " ms";

    EXPECT_EQ(harness_host_close(&h), 1);
    harness_udp_close(rx);
}

TEST(ServerOnTheWire, NotStartedSendsNothing)
{
    uint16_t id = e2e_socket_id(0, 1);
    int rx = harness_udp_receiver(harness_socketid_port(id));
    ASSERT_GE(rx, 0);
    std::string ini = e2e_ini(id, "Role=1\nAutostart=0\nInterval=5\n");
    HarnessHost h;
    // Without the IPC server window, the version warning marks the end of start-up.
    ASSERT_EQ(e2e_start(&h, "server-idle", "server", HARNESS_MOD_ALL, ini.c_str(), {"--no-uipc"}), 1);
    std::string text;
    ASSERT_EQ(e2e_wait_box(&h, &text), 1);
    EXPECT_EQ(text.rfind("Warning: this version of Skyweave requires FSUIPC.DLL version 2.765", 0), 0u)
        << text;
    uint8_t buffer[1000];
    EXPECT_EQ(harness_udp_recv(rx, buffer, sizeof buffer, 1500, nullptr, nullptr), -1)
        << "a server whose started flag is 0 sends nothing";
    harness_cmd(&h, "msgbox answer ok");
    EXPECT_EQ(harness_host_close(&h), 1);
    harness_udp_close(rx);
}

// Datagrams that reach each receiver within the same window of time, counted
// side by side.
std::vector<int> count_side_by_side(const std::vector<int> &fds, int window_ms)
{
    std::vector<int> counts(fds.size(), 0);
    std::vector<pollfd> p;
    for (int fd : fds)
        p.push_back({fd, POLLIN, 0});
    uint8_t buffer[2000];
    double end = harness_clock_ms() + window_ms;
    for (double now = harness_clock_ms(); now < end; now = harness_clock_ms()) {
        if (poll(p.data(), p.size(), (int)(end - now) + 1) <= 0)
            continue;
        for (size_t i = 0; i < p.size(); i++)
            while ((p[i].revents & POLLIN) && recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT) == 800)
                counts[i]++;
    }
    return counts;
}

// Interval 0: still a pause between datagrams, so that a server above normal
// priority never keeps the simulator's own thread from running: every sleep
// lasts at least 1 ms, as at Interval 1 (two sleeps of 1 ms per datagram, so
// at most 500 a second), side by side with which it runs. Neither reads
// through the library, so without the sleeps the sends alone would set the
// pace, many times faster. Load only makes either slower.
TEST(ServerOnTheWire, IntervalZeroStillSleepsBetweenDatagrams)
{
    const int intervals[2] = {0, 1};
    HarnessHost hosts[2];
    std::vector<int> fds;
    for (int i = 0; i < 2; i++) {
        uint16_t id = e2e_socket_id(0, 2 + i);
        int rx = harness_udp_receiver(harness_socketid_port(id));
        ASSERT_GE(rx, 0);
        int big = 8 << 20;
        setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        fds.push_back(rx);
        std::string ini = e2e_ini(id, "Role=1\nAutostart=1\nInterval=" + std::to_string(intervals[i]) + "\n",
                                  "Position=1\n");
        ASSERT_EQ(e2e_start(&hosts[i], "server-interval", std::to_string(intervals[i]),
                            HARNESS_MOD_SKYWEAVE | HARNESS_MOD_IPC, ini.c_str()),
                  1);
    }
    uint8_t buffer[2000];
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(harness_udp_recv(fds[i], buffer, sizeof buffer, E2E_TIMEOUT, nullptr, nullptr), 800)
            << "the server at Interval " << intervals[i] << " sends";
    const int window_ms = 1500;
    std::vector<int> counts = count_side_by_side(fds, window_ms);
    double rate0 = counts[0] * 1000.0 / window_ms, rate1 = counts[1] * 1000.0 / window_ms;
    printf("datagrams/s: Interval 0 %.0f, Interval 1 %.0f, ratio %.1f\n", rate0, rate1,
           rate1 > 0 ? rate0 / rate1 : 0.0);
    EXPECT_GT(rate1, 0.0);
    EXPECT_GT(rate0, 0.0);
    EXPECT_LE(rate1, 600.0) << "Interval 1 sleeps 2 ms per datagram";
    EXPECT_LE(rate0, 600.0) << "Interval 0 sleeps 1 ms twice per datagram too";
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(harness_host_close(&hosts[i]), 1);
        harness_udp_close(fds[i]);
    }
}

} // namespace
