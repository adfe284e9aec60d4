// The rig key on CryptoAPI (under Wine): HMAC-SHA256 against RFC 4231's
// vectors, the key as the SHA-256 of the passphrase, each MAC made on a
// copy of a prepared hash object as a fresh one makes it, the seal and the
// judgement through the module's own code, and a PC whose provider or key
// import fails: the box, the ready flag cleared, no start, no passphrase
// shown.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>

#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "sync/rig_key.h"
#include "sync/stamp_layout.h"
#include "tests/support/box_catcher.h"

namespace {

std::vector<uint8_t> hex(const char *text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        out.push_back((uint8_t)strtoul(pair, nullptr, 16));
    }
    return out;
}

class RigKey : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings = settings_record{};
        settings.Role = 0;
        set_ready_flag(1);
        system_calls_reset();
    }
    void TearDown() override
    {
        rig_key_close();
        system_calls_reset();
        settings = settings_record{};
    }
    void open_with(const char *passphrase, int role = 0)
    {
        settings.Role = role;
        strcpy(settings.RigKey, passphrase);
        box_catcher boxes;
        ASSERT_TRUE(rig_key_open());
        ASSERT_TRUE(boxes.boxes.empty());
        ASSERT_TRUE(rig_key_in_use());
    }
};

// RFC 4231, test cases 1, 2, 3 and 4.
TEST_F(RigKey, HmacSha256KnownVectors)
{
    open_with("any");
    struct {
        const char *key, *data, *mac;
    } cases[] = {
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"
         "dddddddddddd",
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"0102030405060708090a0b0c0d0e0f10111213141516171819",
         "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd"
         "cdcdcdcdcdcd",
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    };
    for (auto &c : cases) {
        std::vector<uint8_t> key = hex(c.key), data = hex(c.data), want = hex(c.mac);
        uint8_t got[32];
        ASSERT_TRUE(rig_key_hmac(key.data(), key.size(), data.data(), data.size(), got)) << c.mac;
        EXPECT_EQ(std::vector<uint8_t>(got, got + 32), want) << c.mac;
    }
}

// A datagram as a keyed server builds it, at a time of the test's choosing:
// the MAC made here from the passphrase "abc", whose SHA-256 is known.
std::vector<uint8_t> sealed_by_abc(uint8_t type, uint32_t sequence, uint32_t run, uint32_t utc)
{
    std::vector<uint8_t> d(DATAGRAM_SIZE, 0x5A);
    d[0] = type;
    stamp_write(d.data(), sequence, 1234);
    keyed_prepare(d.data(), run, utc);
    std::vector<uint8_t> key =
        hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    uint8_t message[DATAGRAM_SIZE], mac[32];
    keyed_mac_message(d.data(), message);
    EXPECT_TRUE(rig_key_hmac(key.data(), key.size(), message, sizeof message, mac));
    keyed_seal(d.data(), mac);
    return d;
}

TEST_F(RigKey, TheKeyIsTheSha256OfThePassphrase)
{
    open_with("abc", 1);
    std::vector<uint8_t> d(DATAGRAM_SIZE, 0x5A);
    stamp_write(d.data(), 77, 1234);
    rig_key_seal(d.data());
    keyed_fields f;
    ASSERT_TRUE(keyed_read(d.data(), DATAGRAM_SIZE, &f));
    std::vector<uint8_t> want = sealed_by_abc(0x5A, 77, f.run, f.utc);
    EXPECT_EQ(d, want) << "the seal with RigKey abc is the HMAC under SHA-256(\"abc\")";
}

TEST_F(RigKey, ClientTakesOnlyWhatItsKeySealedAndIsNews)
{
    open_with("abc");
    uint32_t now = rig_key_utc_now();
    std::vector<uint8_t> first = sealed_by_abc(105, 10, 0x1234, now);
    EXPECT_EQ(rig_key_judge(first.data(), DATAGRAM_SIZE), KEY_ACCEPTED);
    EXPECT_EQ(rig_key_judge(first.data(), DATAGRAM_SIZE), KEY_REPLAYED) << "the same again";
    std::vector<uint8_t> next = sealed_by_abc(1, 11, 0x1234, now);
    std::vector<uint8_t> altered = next;
    altered[5] ^= 1;
    stamp_check_write(altered.data()); // a forger can make the check; not the MAC
    EXPECT_EQ(rig_key_judge(altered.data(), DATAGRAM_SIZE), KEY_FORGED);
    altered = next;
    altered[600] ^= 1; // outside the stamp's check: only the MAC sees it
    EXPECT_EQ(rig_key_judge(altered.data(), DATAGRAM_SIZE), KEY_FORGED);
    EXPECT_EQ(rig_key_judge(next.data(), DATAGRAM_SIZE - 1), KEY_UNKEYED);
    std::vector<uint8_t> plain(DATAGRAM_SIZE, 0);
    plain[0] = 100;
    EXPECT_EQ(rig_key_judge(plain.data(), DATAGRAM_SIZE), KEY_UNKEYED) << "a keyless shutdown";
    EXPECT_EQ(rig_key_judge(next.data(), DATAGRAM_SIZE), KEY_ACCEPTED);
    std::vector<uint8_t> old_shutdown = sealed_by_abc(100, 12, 0x1234, now - 660);
    EXPECT_EQ(rig_key_judge(old_shutdown.data(), DATAGRAM_SIZE), KEY_CLOCK);
    std::vector<uint8_t> earlier_run = sealed_by_abc(2, 500, 0x9999, now - 1);
    EXPECT_EQ(rig_key_judge(earlier_run.data(), DATAGRAM_SIZE), KEY_OLDER_RUN);
    std::vector<uint8_t> shutdown = sealed_by_abc(100, 13, 0x1234, now);
    EXPECT_EQ(rig_key_judge(shutdown.data(), DATAGRAM_SIZE), KEY_ACCEPTED);

    // Another passphrase on this client: nothing of "abc" passes.
    rig_key_close();
    open_with("abd");
    std::vector<uint8_t> other = sealed_by_abc(1, 20, 0x1234, now);
    EXPECT_EQ(rig_key_judge(other.data(), DATAGRAM_SIZE), KEY_FORGED);
}

// Each MAC is made on a copy of one prepared HMAC object: the same MAC as a
// hash made and keyed for it alone and as the HMAC under SHA-256("abc"), for
// messages on either side of SHA-256's 64-byte block and a datagram's, again
// and interleaved (the prepared object is never fed); and the same when the
// copy cannot be made.
TEST_F(RigKey, EachMacOnACopyOfThePreparedHashIsTheFreshOne)
{
    open_with("abc", 1);
    ASSERT_NE(rig_key.keyed, (HCRYPTHASH)0) << "the provider makes the prepared object";
    std::vector<uint8_t> key = hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    for (bool copies : {true, false}) {
        SCOPED_TRACE(copies ? "copied" : "the copy fails");
        if (!copies) {
            ASSERT_TRUE(system_call_fail("CryptDuplicateHash", 0));
        }
        for (int round = 0; round < 2; round++)
            for (size_t length : {(size_t)0, (size_t)1, (size_t)55, (size_t)63, (size_t)64, (size_t)65,
                                  (size_t)DATAGRAM_SIZE}) {
                SCOPED_TRACE(length);
                std::vector<uint8_t> message(length + 1);
                for (size_t i = 0; i < message.size(); i++)
                    message[i] = (uint8_t)(i * 7 + length + round);
                uint8_t copied[KEY_MAC_SIZE], fresh[KEY_MAC_SIZE], full[32];
                ASSERT_TRUE(rig_key_mac(message.data(), length, copied));
                ASSERT_TRUE(rig_key_mac_fresh(message.data(), length, fresh));
                ASSERT_TRUE(rig_key_hmac(key.data(), key.size(), message.data(), length, full));
                EXPECT_EQ(std::vector<uint8_t>(copied, copied + KEY_MAC_SIZE),
                          std::vector<uint8_t>(fresh, fresh + KEY_MAC_SIZE));
                EXPECT_EQ(std::vector<uint8_t>(copied, copied + KEY_MAC_SIZE),
                          std::vector<uint8_t>(full, full + KEY_MAC_SIZE));
            }
    }
    rig_key_close();
    EXPECT_EQ(rig_key.keyed, (HCRYPTHASH)0);
}

// A server draws a new run at each start-up.
TEST_F(RigKey, EachOpeningIsANewRun)
{
    uint32_t runs[4];
    for (uint32_t &run : runs) {
        open_with("abc", 1);
        run = rig_key.run;
    }
    EXPECT_FALSE(runs[0] == runs[1] && runs[1] == runs[2] && runs[2] == runs[3]);
}

TEST_F(RigKey, WithoutAKeyNothingIsOpened)
{
    box_catcher boxes;
    EXPECT_TRUE(rig_key_open());
    EXPECT_FALSE(rig_key_in_use());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(ready_flag.load(), 1u);
}

// No provider, or a key it will not take: said in a box, not started.
TEST_F(RigKey, FailuresAreShownAndStopTheStartUp)
{
    const char *calls[] = {"CryptAcquireContextA", "CryptCreateHash", "CryptImportKey"};
    for (const char *call : calls) {
        SCOPED_TRACE(call);
        system_calls_reset();
        set_ready_flag(1);
        strcpy(settings.RigKey, "secret passphrase 42");
        ASSERT_TRUE(system_call_fail(call, 0));
        box_catcher boxes;
        EXPECT_FALSE(rig_key_open());
        EXPECT_FALSE(rig_key_in_use());
        EXPECT_EQ(ready_flag.load(), 0u);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].icon, ICON_ERROR);
        EXPECT_NE(boxes.boxes[0].text.find("RigKey"), std::string::npos) << boxes.boxes[0].text;
        EXPECT_EQ(boxes.boxes[0].text.find("secret"), std::string::npos) << "the passphrase shown";
    }
    EXPECT_EQ(rig_key.provider, (HCRYPTPROV)0) << "nothing kept open";
}

} // namespace
