// The sync thread as a server, with the real transport on loopback and a
// stand-in read operation: a read that fails leaves its piece's bytes in the
// datagram buffer as the last read left them, and the datagram goes out all
// the same, in its place in the cycle.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <string.h>

#include <vector>

#include "config/settings.h"
#include "module/base/host_records.h"
#include "module/base/process_state.h"
#include "module/threads.h"
#include "sync/address_rules.h"
#include "sync/engine.h"
#include "sync/transport.h"
#include "tests/support/box_catcher.h"
#include "tests/support/loopback_receiver.h"
#include "tests/support/watchdog.h"

namespace {

enum { ENGINE1_AREA = 37, ENGINE1_SIZE = 686, ENGINE1_TYPE = 6 };

// The first read fills engine 1's area with a byte of its own; every later
// one fails as a read whose exchange went unanswered does: result 0, and not
// a byte of the caller's area touched.
volatile LONG reads;
int SKYWEAVE_OP first_read_only(sw_window, void *area)
{
    if (InterlockedIncrement(&reads) == 1) {
        memset(area, 0xA1, ENGINE1_SIZE);
        return 1;
    }
    return 0;
}

uint8_t globals[2048];

} // namespace

TEST(ServerSyncThread, FailedReadLeavesThePieceAndTheDatagramGoesOut)
{
    box_catcher boxes;
    settings = settings_record{};
    settings.Role = 1;
    settings.NonBlockingMode = 1;
    settings.Interval = 2;
    settings.Position = 1;
    settings.Engine1 = 1;
    strcpy(settings.BroadcastAddress, "127.255.255.255");
    settings.SocketID = (uint16_t)(0x4800 + (GetCurrentProcessId() & 0x07FF));
    for (unsigned i = 0; i < sizeof globals; i++)
        globals[i] = (uint8_t)(i * 3 + 1);
    ImportTable[IMPORT_GLOBALS].pointer = globals;
    library_entries = library_entry_table{};
    library_entries.readengine1 = first_read_only;
    reads = 0;
    memset(datagram_buffer, 0, DATAGRAM_SIZE);
    loopback_receiver rx(socket_id_port(settings.SocketID), 20000);
    set_ready_flag(1);
    open_transport();
    ASSERT_EQ(ready_flag.load(), 1u) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
    set_run_flag(1);
    set_started_flag(1);
    ASSERT_TRUE(worker_start(&sync_worker, sync_thread_routine));

    // Two whole cycles from the start: types 1 to 10, twice, none missing.
    std::vector<std::vector<uint8_t>> seen;
    {
        watchdog guard("twenty datagrams of the server");
        char buffer[1000];
        while (seen.size() < 20) {
            int n = rx.receive(buffer, sizeof buffer);
            ASSERT_EQ(n, DATAGRAM_SIZE) << "datagram " << seen.size();
            seen.push_back(std::vector<uint8_t>(buffer, buffer + n));
        }
    }
    {
        watchdog guard("stop the sync thread");
        stop_threads();
    }
    close_transport();
    ImportTable[IMPORT_GLOBALS].pointer = NULL;
    library_entries = library_entry_table{};
    set_started_flag(0);

    for (size_t i = 0; i < seen.size(); i++)
        ASSERT_EQ(seen[i][0], (uint8_t)(i % 10 + 1)) << "datagram " << i << ": every type is sent";
    EXPECT_GE(reads, 2) << "engine 1 was read in both cycles";
    const std::vector<uint8_t> &good = seen[ENGINE1_TYPE - 1], &failed = seen[10 + ENGINE1_TYPE - 1];
    const std::vector<uint8_t> filled(ENGINE1_SIZE, 0xA1);
    EXPECT_EQ(std::vector<uint8_t>(good.begin() + ENGINE1_AREA, good.begin() + ENGINE1_AREA + ENGINE1_SIZE),
              filled)
        << "the read that worked filled the piece";
    EXPECT_EQ(std::vector<uint8_t>(failed.begin() + ENGINE1_AREA,
                                   failed.begin() + ENGINE1_AREA + ENGINE1_SIZE),
              filled)
        << "the read that failed left the piece as the last read left it";
    EXPECT_EQ(std::vector<uint8_t>(failed.begin() + 1, failed.begin() + 37),
              std::vector<uint8_t>(globals + 1376, globals + 1412))
        << "the rest of the datagram is made as usual";
    EXPECT_TRUE(boxes.boxes.empty());
}
