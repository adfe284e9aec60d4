// The server's sample stamp: what it writes, what passes as a stamp and what
// does not (bytes never written, a stamp left over from another datagram, an
// old server's bytes), and that no piece of any packet type reaches bytes
// 751-797 on either side.
#include <gtest/gtest.h>

#include <string.h>

#include "config/settings.h"
#include "module/base/process_state.h"
#include "sync/engine_rules.h"
#include "sync/stamp_layout.h"
#include "tests/engine/engine_fakes.h"

namespace {

struct datagram {
    uint8_t b[DATAGRAM_SIZE];
};

datagram patterned(uint8_t seed)
{
    datagram d;
    for (int i = 0; i < DATAGRAM_SIZE; i++)
        d.b[i] = (uint8_t)(i * 13 + seed);
    return d;
}

TEST(Stamp, WritesOnlyItsBytesAndReadsBack)
{
    datagram d = patterned(1), before = d;
    stamp_write(d.b, 0xA1B2C3D4u, 0x0102030405060708ull);
    for (int i = 0; i < DATAGRAM_SIZE; i++)
        if (i < STAMP_FIRST || i >= STAMP_FIRST + STAMP_SIZE)
            ASSERT_EQ(d.b[i], before.b[i]) << "byte " << i;
    EXPECT_EQ(memcmp(d.b + 751, "SWTS", 4), 0);
    EXPECT_EQ(d.b[755], 1);
    EXPECT_EQ(d.b[756], 0xD4) << "sequence, little-endian";
    EXPECT_EQ(d.b[760], 0x08) << "copy time, little-endian";
    EXPECT_EQ(d.b[767], 0x01);
    for (int i = 768; i < 794; i++)
        EXPECT_EQ(d.b[i], 0) << "byte " << i;
    sample_stamp s;
    ASSERT_TRUE(stamp_read(d.b, &s));
    EXPECT_EQ(s.sequence, 0xA1B2C3D4u);
    EXPECT_EQ(s.copied_us, 0x0102030405060708ull);
}

TEST(Stamp, BytesThatAreNoStampDoNotPass)
{
    datagram zero = {};
    sample_stamp s;
    EXPECT_FALSE(stamp_read(zero.b, &s)) << "an old server's bytes 751-797: never written, zero";

    datagram stamped = patterned(2);
    stamp_write(stamped.b, 7, 123456789);
    struct {
        const char *what;
        int byte;
    } cases[] = {
        {"packet type", 0},          {"first byte of the block", 1},
        {"last byte of the block", 36}, {"marker", 752},
        {"layout", 755},             {"sequence", 757},
        {"copy time", 765},          {"a zero byte", 780},
        {"check", 796},
    };
    for (auto c : cases) {
        datagram d = stamped;
        d.b[c.byte] ^= 0x10;
        EXPECT_FALSE(stamp_read(d.b, &s)) << c.what;
    }
    // Outside the type, the block and the stamp, nothing matters.
    datagram d = stamped;
    for (int i = 37; i < STAMP_FIRST; i++)
        d.b[i] ^= 0xFF;
    d.b[798] ^= 0xFF;
    EXPECT_TRUE(stamp_read(d.b, &s));
}

// The keyed layout (3): its stamp is read, whatever bytes 768-793 hold,
// while the check covers them; any other layout is not.
TEST(Stamp, KeyedLayoutIsReadAsAStamp)
{
    datagram d = patterned(4);
    stamp_write(d.b, 41, 987654321);
    d.b[755] = 3;
    for (int i = 768; i < 794; i++)
        d.b[i] = (uint8_t)(i * 7);
    stamp_check_write(d.b);
    sample_stamp s;
    ASSERT_TRUE(stamp_read(d.b, &s));
    EXPECT_EQ(s.sequence, 41u);
    EXPECT_EQ(s.copied_us, 987654321ull);
    datagram e = d;
    e.b[780] ^= 1;
    EXPECT_FALSE(stamp_read(e.b, &s)) << "the check covers the keyed bytes";
    for (int layout : {0, 4, 255}) {
        e = d;
        e.b[755] = (uint8_t)layout;
        stamp_check_write(e.b);
        EXPECT_FALSE(stamp_read(e.b, &s)) << "layout " << layout;
    }
}

TEST(Stamp, LeftOverStampFailsOnTheNextDatagram)
{
    // A server that stopped stamping leaves its last stamp in the buffer; the
    // next datagram has another type and a new block.
    datagram d = patterned(3);
    d.b[0] = 4;
    stamp_write(d.b, 100, 5000000);
    d.b[0] = 5;
    sample_stamp s;
    EXPECT_FALSE(stamp_read(d.b, &s)) << "the next type";
    d.b[0] = 4;
    d.b[9] ^= 1;
    EXPECT_FALSE(stamp_read(d.b, &s)) << "a moved block";
}

class Coverage : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // every piece's switch, and the weather groups' (types 9 and 10)
        settings = settings_record{};
        for (unsigned i = 0; i < engine_piece_count; i++)
            settings.*(engine_pieces[i].data_switch) = 1;
        settings.Position = settings.Clouds = settings.AllMeteo = 1;
        memset(globals, 0x11, sizeof globals);
        bind_fake_library();
        fake_calls.clear();
    }
    void TearDown() override { unbind_library(); }
    uint8_t globals[2048];
};

// Every area handed to the library, read or write, for every type, ends below
// byte 751; the server's fill leaves bytes 751-797 as they were.
TEST_F(Coverage, NoPieceReachesTheStampBytes)
{
    int window = 0;
    engine_context c{&window, globals, nullptr};
    memset(datagram_buffer, 0, sizeof datagram_buffer);
    stamp_write(datagram_buffer, 1, 2);
    uint8_t stamp_before[STAMP_SIZE];
    memcpy(stamp_before, datagram_buffer + STAMP_FIRST, STAMP_SIZE);
    for (int type = 1; type <= 10; type++) {
        set_weather_resend_flag(1);   // type 9's check then says "changed"
        datagram_buffer[0] = (uint8_t)(type - 1);
        server_fill_datagram(&c);
        ASSERT_EQ(datagram_buffer[0], type);
        EXPECT_EQ(memcmp(datagram_buffer + STAMP_FIRST, stamp_before, STAMP_SIZE), 0) << "type " << type;
    }
    set_started_flag(1);
    for (int type = 1; type <= 10; type++) {
        datagram_buffer[0] = (uint8_t)type;
        datagram_buffer[798] = 1;
        client_handle_datagram(&c, DATAGRAM_SIZE);
    }
    set_started_flag(0);
    size_t reads = 0, writes = 0;
    for (const fake_call &call : fake_calls) {
        (call.op.compare(0, 4, "read") == 0 ? reads : writes)++;
        // group ops: one area and its size; blocks: offset, size; weather: areas then sizes
        size_t areas = call.areas.size();
        for (size_t i = 0; i < areas; i++) {
            uint32_t size = areas == 1 ? call.numbers.back() : call.numbers[i];
            EXPECT_LE(call.areas[i] + (long)size, (long)STAMP_FIRST) << call.op << " area " << i;
        }
    }
    EXPECT_GT(reads, 10u) << "every piece was read";
    EXPECT_GT(writes, 10u) << "and written";
}

} // namespace
