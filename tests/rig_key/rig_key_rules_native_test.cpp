// The rig key's platform-free part: where the seal sits in the stamp's
// bytes, what the MAC covers, what passes as sealed, and the replay rules.
#include <gtest/gtest.h>

#include <string.h>

#include "sync/rig_key_rules.h"
#include "sync/stamp_layout.h"

namespace {

struct datagram {
    uint8_t b[DATAGRAM_SIZE];
};

datagram patterned(uint8_t type)
{
    datagram d;
    for (int i = 0; i < DATAGRAM_SIZE; i++)
        d.b[i] = (uint8_t)(i * 29 + 5);
    d.b[0] = type;
    return d;
}

const uint8_t some_mac[KEY_MAC_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A datagram as a keyed server sends it, with a MAC of the test's choosing.
datagram sealed(uint8_t type, uint32_t sequence, uint32_t run, uint32_t utc)
{
    datagram d = patterned(type);
    stamp_write(d.b, sequence, 0x0102030405060708ull);
    keyed_prepare(d.b, run, utc);
    keyed_seal(d.b, some_mac);
    return d;
}

TEST(RigKeyLayout, SealSitsInTheStampAndReadsBack)
{
    datagram before = patterned(3), d = sealed(3, 0xA1B2C3D4u, 0x11223344u, 1700000000u);
    for (int i = 0; i < STAMP_FIRST; i++)
        ASSERT_EQ(d.b[i], before.b[i]) << "byte " << i << ": the seal writes only 751-797";
    for (int i = 798; i < DATAGRAM_SIZE; i++)
        ASSERT_EQ(d.b[i], before.b[i]) << "byte " << i;
    EXPECT_EQ(d.b[755], 3) << "the keyed layout";
    EXPECT_EQ(memcmp(d.b + 770, some_mac, 16), 0);
    EXPECT_EQ(d.b[786], 0x44) << "run, little-endian";
    EXPECT_EQ(d.b[790], (uint8_t)1700000000u) << "UTC seconds, little-endian";
    keyed_fields f;
    ASSERT_TRUE(keyed_read(d.b, DATAGRAM_SIZE, &f));
    EXPECT_EQ(f.packet_type, 3);
    EXPECT_EQ(f.sequence, 0xA1B2C3D4u);
    EXPECT_EQ(f.run, 0x11223344u);
    EXPECT_EQ(f.utc, 1700000000u);
    EXPECT_TRUE(keyed_mac_equal(d.b, some_mac));
    // A smoothing client without the key still reads its stamp.
    sample_stamp s;
    ASSERT_TRUE(stamp_read(d.b, &s));
    EXPECT_EQ(s.sequence, 0xA1B2C3D4u);
    EXPECT_EQ(s.copied_us, 0x0102030405060708ull);
}

TEST(RigKeyLayout, WhatIsNotSealedDoesNotPass)
{
    datagram good = sealed(105, 7, 9, 1000);
    keyed_fields f;
    struct {
        const char *what;
        int length;
        int byte; // flipped, or -1
        int layout; // written (check made again), or -1
    } cases[] = {
        {"799 bytes", 799, -1, -1},       {"801 bytes", 801, -1, -1},
        {"no datagram", -1, -1, -1},      {"the marker", 800, 751, -1},
        {"the check", 800, 795, -1},      {"the type, check not made again", 800, 0, -1},
        {"the run, check not made again", 800, 787, -1},
        {"layout 1", 800, -1, 1},         {"layout 2", 800, -1, 2},
    };
    for (auto c : cases) {
        datagram d = good;
        if (c.byte >= 0)
            d.b[c.byte] ^= 0x20;
        if (c.layout >= 0) {
            d.b[755] = (uint8_t)c.layout;
            stamp_check_write(d.b);
        }
        EXPECT_FALSE(keyed_read(d.b, c.length, &f)) << c.what;
    }
    datagram zero = {};
    EXPECT_FALSE(keyed_read(zero.b, DATAGRAM_SIZE, &f)) << "a keyless server's bytes";
    EXPECT_TRUE(keyed_read(good.b, DATAGRAM_SIZE, &f));
}

// The MAC covers every byte but its own and the check's: a change anywhere
// else changes what is hashed; a change of the MAC fails the compare, one of
// the check fails the read.
TEST(RigKeyLayout, TheMacCoversTheWholeDatagram)
{
    datagram d = sealed(6, 1, 2, 3);
    uint8_t base[DATAGRAM_SIZE], other[DATAGRAM_SIZE];
    keyed_mac_message(d.b, base);
    for (int i = 0; i < DATAGRAM_SIZE; i++) {
        datagram e = d;
        e.b[i] ^= 0x01;
        keyed_mac_message(e.b, other);
        bool mac = i >= KEY_MAC && i < KEY_MAC + KEY_MAC_SIZE, check = i >= STAMP_CHECK && i < 798;
        if (mac) {
            EXPECT_EQ(memcmp(base, other, DATAGRAM_SIZE), 0) << i;
            EXPECT_FALSE(keyed_mac_equal(e.b, some_mac)) << i;
        } else if (check) {
            keyed_fields f;
            EXPECT_FALSE(keyed_read(e.b, DATAGRAM_SIZE, &f)) << i;
        } else {
            EXPECT_NE(memcmp(base, other, DATAGRAM_SIZE), 0) << "byte " << i << " is not covered";
        }
    }
    for (int i = 0; i < KEY_MAC_SIZE; i++)
        EXPECT_EQ(base[KEY_MAC + i], 0);
}

keyed_fields fields(uint8_t type, uint32_t sequence, uint32_t run, uint32_t utc)
{
    keyed_fields f;
    f.packet_type = type;
    f.sequence = sequence;
    f.run = run;
    f.utc = utc;
    return f;
}

const uint32_t now = 1800000000u; // the client's clock

struct judge_case {
    const char *what;
    bool following;
    keyed_fields f;
    key_verdict want;
};

// Following run 50 from sequence 10, its newest at now - 5.
const key_replay_state followed = {1, 50, 10, now - 5};

const judge_case judge_cases[] = {
    {"nothing followed: any run's data", false, fields(1, 0, 7, 12345), KEY_ACCEPTED},
    {"nothing followed: a start", false, fields(105, 3, 7, now - 3600), KEY_ACCEPTED},
    {"nothing followed: shutdown 10 min ahead", false, fields(100, 3, 7, now + 600), KEY_ACCEPTED},
    {"nothing followed: shutdown 10 min behind", false, fields(100, 3, 7, now - 600), KEY_ACCEPTED},
    {"nothing followed: shutdown just over 10 min behind", false, fields(100, 3, 7, now - 601), KEY_CLOCK},
    {"nothing followed: date/time just over 10 min ahead", false, fields(112, 3, 7, now + 601), KEY_CLOCK},
    {"nothing followed: a stop an hour old", false, fields(104, 3, 7, now - 3600), KEY_ACCEPTED},
    {"the run: the next sequence", true, fields(2, 11, 50, now), KEY_ACCEPTED},
    {"the run: the same sequence", true, fields(2, 10, 50, now), KEY_REPLAYED},
    {"the run: an older sequence", true, fields(100, 9, 50, now), KEY_REPLAYED},
    {"the run: sequence 0", true, fields(105, 0, 50, now), KEY_REPLAYED},
    {"the run: newer, its time older", true, fields(3, 12, 50, now - 100), KEY_ACCEPTED},
    {"the run: a newer shutdown", true, fields(100, 11, 50, now), KEY_ACCEPTED},
    {"the run: a newer shutdown 11 min old", true, fields(100, 11, 50, now - 660), KEY_CLOCK},
    {"the run: a newer date/time", true, fields(112, 11, 50, now + 2), KEY_ACCEPTED},
    {"another run, the same second", true, fields(1, 900, 51, now - 5), KEY_OLDER_RUN},
    {"another run, older", true, fields(105, 900, 51, now - 6), KEY_OLDER_RUN},
    {"another run, older shutdown", true, fields(100, 900, 51, now - 7), KEY_OLDER_RUN},
    {"another run, a second newer", true, fields(1, 0, 51, now - 4), KEY_ACCEPTED},
    {"another run, newer, its sequence lower", true, fields(105, 2, 51, now), KEY_ACCEPTED},
    {"another run, newer shutdown far ahead", true, fields(100, 2, 51, now + 3600), KEY_CLOCK},
};

TEST(RigKeyReplay, RulesTable)
{
    for (const judge_case &c : judge_cases) {
        key_replay_state s = c.following ? followed : key_replay_state{};
        EXPECT_EQ(key_replay_judge(&s, &c.f, now), c.want) << c.what;
    }
}

// What a datagram accepted does to the state, and that a refusal leaves it.
TEST(RigKeyReplay, AcceptFollowsTheRunAndItsNewest)
{
    key_replay_state s = {};
    keyed_fields a = fields(1, 100, 7, now - 100);
    ASSERT_EQ(key_replay_judge(&s, &a, now), KEY_ACCEPTED);
    key_replay_accept(&s, &a);
    EXPECT_EQ(key_replay_judge(&s, &a, now), KEY_REPLAYED) << "the same datagram twice";
    keyed_fields later = fields(2, 101, 7, now - 101);
    key_replay_accept(&s, &later);
    EXPECT_EQ(s.newest_sequence, 101u);
    EXPECT_EQ(s.newest_utc, now - 100) << "the newest time of the run, not the last";
    keyed_fields other = fields(1, 5, 8, now - 100);
    EXPECT_EQ(key_replay_judge(&s, &other, now), KEY_OLDER_RUN);
    other.utc = now - 99;
    ASSERT_EQ(key_replay_judge(&s, &other, now), KEY_ACCEPTED);
    key_replay_accept(&s, &other);
    EXPECT_EQ(s.run, 8u);
    EXPECT_EQ(s.newest_sequence, 5u);
    EXPECT_EQ(s.newest_utc, now - 99);
    EXPECT_EQ(key_replay_judge(&s, &later, now), KEY_OLDER_RUN) << "the run replaced is refused";
}

// A freshly started client shown a run recorded in an earlier flight first:
// it follows it, until the real server's datagrams, newer, replace it; from
// then on the recording is refused, its shutdown included.
TEST(RigKeyReplay, ReplayedOldRunDoesNotLockOutTheRealOne)
{
    key_replay_state s = {};
    const uint32_t old_flight = now - 86400;
    int taken_old = 0;
    for (uint32_t i = 0; i < 20; i++) {
        keyed_fields f = fields((uint8_t)(1 + i % 10), 1000 + i, 0xDEAD, old_flight + i / 5);
        if (key_replay_judge(&s, &f, now) == KEY_ACCEPTED) {
            key_replay_accept(&s, &f);
            taken_old++;
        }
    }
    EXPECT_EQ(taken_old, 20);
    keyed_fields old_shutdown = fields(100, 1020, 0xDEAD, old_flight + 4);
    EXPECT_EQ(key_replay_judge(&s, &old_shutdown, now), KEY_CLOCK);
    keyed_fields real = fields(1, 3, 0xBEEF, now);
    ASSERT_EQ(key_replay_judge(&s, &real, now), KEY_ACCEPTED);
    key_replay_accept(&s, &real);
    for (uint32_t i = 0; i < 10; i++) {
        keyed_fields f = fields((uint8_t)(1 + i), 2000 + i, 0xDEAD, old_flight + 10);
        EXPECT_EQ(key_replay_judge(&s, &f, now), KEY_OLDER_RUN) << i;
    }
    keyed_fields real_shutdown = fields(100, 4, 0xBEEF, now + 1);
    EXPECT_EQ(key_replay_judge(&s, &real_shutdown, now + 1), KEY_ACCEPTED);
}

TEST(RigKeyReplay, VerdictsHaveNames)
{
    for (int v = KEY_ACCEPTED; v < KEY_VERDICTS; v++)
        EXPECT_STRNE(key_verdict_name((key_verdict)v), "?") << v;
}

} // namespace
