// The sync engine's decisions: the server's packet-type cycle, its read step
// and weather check, and the client's handling of whatever a receive left in
// the datagram buffer - over a recording stand-in library.
#include <gtest/gtest.h>

#include <string.h>

#include "config/settings.h"
#include "module/base/datagram.h"
#include "module/base/host_interface.h"
#include "module/base/process_state.h"
#include "sync/engine_rules.h"
#include "tests/engine/engine_fakes.h"

namespace {

// Checks which library calls, buffer bytes, globals bytes and flags result from one step of the
// server or the client. The Engine fixture resets the process-wide settings, flags, datagram
// buffer and recorders; a test then sets byte 0 of the buffer, calls server_fill_datagram or
// client_handle_datagram with a context, and compares what the recorders and this array hold. The
// server advances byte 0 before it reads, so tests store the type before the wanted one, while the
// client acts on byte 0 as it stands. Client cases sit in one table that runs twice, with and
// without a hand-over function.
uint8_t globals[2048];
// Only its address is used, as a recognisable window value that the recorders can be checked
// against.
int window_token;

engine_context context(bool with_globals = true)
{
    // Passing false gives the engine a null globals block. Tests that need a hand-over function or
    // a gate set those members on the returned context.
    return engine_context{&window_token, with_globals ? globals : nullptr, nullptr};
}

void all_switches(uint32_t on)
{
    // Writes to the shared settings record, so the change lasts until the next SetUp.
    for (auto s : data_switches)
        settings.*s = on;
}

class Engine : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings = settings_record{};
        all_switches(1);
        memset(datagram_buffer, 0, sizeof datagram_buffer);
        for (unsigned i = 0; i < sizeof globals; i++)
            globals[i] = (uint8_t)(i * 7 + 3);
        set_started_flag(0);
        set_run_flag(1);
        set_shutdown_requested_flag(0);
        set_weather_resend_flag(0);
        bind_fake_library();
    }
    void TearDown() override { unbind_library(); }
};

TEST(PacketType, AdvanceWrapsAfterTenAndAfterEveryControlType)
{
    // The 255 case shows that the step goes to 1 and does not overflow to 0.
    struct { uint8_t from, to; } cases[] = {{0, 1}, {1, 2}, {8, 9}, {9, 10}, {10, 1}, {11, 1},
                                            {100, 1}, {104, 1}, {105, 1}, {112, 1}, {255, 1}};
    for (auto c : cases)
        EXPECT_EQ(next_packet_type(c.from), c.to) << "after " << (int)c.from;
}

// What the server reads for each type with every switch on (weather byte set).
const char *const server_reads[11] = {
    "",
    " readengine3@52",
    " readblock@37 readengine4@38",
    " readblock@37 readblock@100",
    " readautopilot@37",
    " readblock@37 readblock@38 readblock@66",
    " readengine1@37",
    " readcontrolsurfaces@37",
    " readengine2@37",
    " readcloudsvisibility@37",
    " readpresstempwind@37"};

TEST_F(Engine, ServerCyclesThroughTheTenTypesWithTheirPieces)
{
    globals[GLOBALS_WEATHER_CHANGE] = 1;
    engine_context c = context();
    // The buffer starts with type 0, so the first fill gives type 1. Twenty-one rounds cover the
    // cycle twice and then show the second wrap, as n = 20 gives type 1 again.
    for (int n = 0; n < 21; n++) {
        fake_calls.clear();
        server_fill_datagram(&c);
        int type = n % 10 + 1;
        ASSERT_EQ(datagram_buffer[0], type) << "datagram " << n;
        // The check at type 9 clears this byte when it takes it, so without setting it again the
        // second cycle would read no clouds and no pressure, temperature or wind.
        globals[GLOBALS_WEATHER_CHANGE] = 1; // a weather change before every check
        EXPECT_EQ(call_summary(), server_reads[type]) << "type " << type;
        EXPECT_EQ(memcmp(datagram_buffer + 1, globals + GLOBALS_POSITION, 36), 0)
            << "the position block travels in every datagram";
        for (const fake_call &f : fake_calls)
            EXPECT_EQ(f.window, &window_token) << "the main window goes first";
    }
}

TEST_F(Engine, ServerPassesBlockOffsetsAndWeatherAreas)
{
    struct { uint8_t type; size_t call; std::vector<long> areas; std::vector<uint32_t> numbers; } cases[] = {
        {2, 0, {37}, {0x0D0C, 2}},
        {3, 0, {37}, {0x034C, 63}},
        {3, 1, {100}, {0x0C4E, 2}},
        {5, 0, {37}, {0x029C, 1}},
        {5, 1, {38}, {0x02B4, 28}},
        {5, 2, {66}, {0x0330, 2}},
        {9, 0, {37, 541}, {504, 210}},
        {10, 0, {37, 45, 345}, {8, 300, 400}},
    };
    engine_context c = context();
    for (auto &k : cases) {
        datagram_buffer[0] = k.type - 1;
        datagram_buffer[DATAGRAM_WEATHER] = 1;
        set_weather_resend_flag(1);
        fake_calls.clear();
        server_fill_datagram(&c);
        ASSERT_GT(fake_calls.size(), k.call) << "type " << (int)k.type;
        EXPECT_EQ(fake_calls[k.call].areas, k.areas) << "type " << (int)k.type;
        EXPECT_EQ(fake_calls[k.call].numbers, k.numbers) << "type " << (int)k.type;
    }
}

TEST_F(Engine, ServerSkipsSwitchedOffAndEmptyPieces)
{
    settings.LandingLights = 0;
    library_entries.readengine2 = nullptr;
    settings.Position = 0;
    // A marker in the position bytes, so that an unwanted copy from globals would show.
    memset(datagram_buffer + 1, 0xEE, 36);
    engine_context c = context();
    datagram_buffer[0] = 1;
    server_fill_datagram(&c);
    EXPECT_EQ(call_summary(), " readengine4@38") << "lights off: only engine 4";
    EXPECT_EQ(datagram_buffer[1], 0xEE) << "Position off: the block is not copied";
    // The recorder list is not emptied by a fill, so the engine 4 call must be dropped before the
    // next summary.
    fake_calls.clear();
    datagram_buffer[0] = 7;
    server_fill_datagram(&c);
    EXPECT_EQ(call_summary(), "") << "an empty entry is skipped";
}

TEST_F(Engine, LightsSecondByteIsEngineFoursFirst)
{
    engine_context c = context();
    datagram_buffer[0] = 1;
    server_fill_datagram(&c);
    // The lights block is two bytes long and covers 37 and 38. Engine 4 is read after it and
    // starts at 38, so its first byte replaces the second lights byte; swapping the two reads
    // would change what is sent.
    EXPECT_EQ(datagram_buffer[37], fill_byte("readblock"));
    EXPECT_EQ(datagram_buffer[38], fill_byte("readengine4"));
}

TEST_F(Engine, WeatherCheck)
{
    // The resend flag gives 1 and leaves the globals alone.
    set_weather_resend_flag(1);
    globals[GLOBALS_WEATHER_MARK] = 0x11;
    globals[GLOBALS_WEATHER_CHANGE] = 0x22;
    server_weather_check(globals);
    EXPECT_EQ(datagram_buffer[DATAGRAM_WEATHER], 1);
    EXPECT_EQ(weather_resend_flag.load(), 0u);
    EXPECT_EQ(globals[GLOBALS_WEATHER_MARK], 0x11);
    EXPECT_EQ(globals[GLOBALS_WEATHER_CHANGE], 0x22);
    // Otherwise: mark 63, take the change byte, clear it.
    datagram_buffer[DATAGRAM_LAST] = 9;
    server_weather_check(globals);
    EXPECT_EQ(datagram_buffer[DATAGRAM_WEATHER], 0x22);
    EXPECT_EQ(datagram_buffer[DATAGRAM_LAST], 0);
    EXPECT_EQ(globals[GLOBALS_WEATHER_MARK], 0x3F);
    EXPECT_EQ(globals[GLOBALS_WEATHER_CHANGE], 0);
    server_weather_check(globals);
    EXPECT_EQ(datagram_buffer[DATAGRAM_WEATHER], 0) << "no change since the last check";
    // No globals block: no change known, nothing touched.
    datagram_buffer[DATAGRAM_WEATHER] = 5;
    server_weather_check(nullptr);
    EXPECT_EQ(datagram_buffer[DATAGRAM_WEATHER], 0);
}

TEST_F(Engine, WeatherGroupsOnlyWhileTheWeatherByteIsSet)
{
    engine_context c = context();
    globals[GLOBALS_WEATHER_CHANGE] = 0;
    // The next two fills produce types 9 and 10. The list is not cleared in this test, so each
    // empty summary covers all calls since SetUp.
    datagram_buffer[0] = 8;
    server_fill_datagram(&c);
    EXPECT_EQ(call_summary(), "") << "type 9 without a change reads nothing";
    server_fill_datagram(&c);
    EXPECT_EQ(call_summary(), "") << "type 10 carries the same weather byte";
    // Neither Clouds nor AllMeteo: the check does not run, the byte stays.
    settings.Clouds = settings.AllMeteo = 0;
    datagram_buffer[0] = 8;
    datagram_buffer[DATAGRAM_WEATHER] = 7;
    globals[GLOBALS_WEATHER_CHANGE] = 3;
    server_fill_datagram(&c);
    EXPECT_EQ(datagram_buffer[DATAGRAM_WEATHER], 7);
    EXPECT_EQ(globals[GLOBALS_WEATHER_CHANGE], 3);
    // AllMeteo alone: the check runs at type 9, the clouds are not read.
    settings.AllMeteo = 1;
    datagram_buffer[0] = 8;
    // The change value 3 is still waiting because the previous fill ran no check, and this one
    // takes it.
    server_fill_datagram(&c);
    EXPECT_EQ(datagram_buffer[DATAGRAM_WEATHER], 3);
    EXPECT_EQ(call_summary(), "");
    // Now type 10, which reads because the weather byte still holds the 3 taken at type 9.
    server_fill_datagram(&c);
    EXPECT_EQ(call_summary(), " readpresstempwind@37");
}

// One datagram and what must follow from it. A received value of -1 stands for a failed or
// overlong receive, with byte 0 still holding the type. The tweak may be null; otherwise it
// changes the settings after SetUp has turned every switch on.
struct client_case {
    const char *what;
    bool started;
    int received;
    uint8_t type;
    uint8_t weather;
    void (*tweak)(void);
    client_action action;
    const char *calls;
    bool position_applied;
};

void time_off() { settings.Time = 0; }
void position_off() { settings.Position = 0; }
// Position goes back on because the case that uses this also expects the position block to be
// applied.
void lights_and_engine4_only() { all_switches(0); settings.Position = 1; settings.LandingLights = settings.Engine4 = 1; }

const client_case client_cases[] = {
    {"not started: a data datagram is ignored", false, 800, 1, 0, nullptr, CLIENT_NOTHING, "", false},
    {"not started: a short start datagram starts", false, 5, 105, 0, nullptr, CLIENT_FOLLOWME_START, "", false},
    {"not started: a long start datagram starts", false, -1, 105, 0, nullptr, CLIENT_FOLLOWME_START, "", false},
    {"not started: a full start datagram starts", false, 800, 105, 0, nullptr, CLIENT_FOLLOWME_START, "", false},
    {"not started: shutdown is ignored", false, 800, 100, 0, nullptr, CLIENT_NOTHING, "", false},
    {"not started: date/time is ignored", false, 800, 112, 0, nullptr, CLIENT_NOTHING, "", false},
    {"started: a start datagram applies the position only", true, 800, 105, 0, nullptr, CLIENT_NOTHING, "", true},
    {"started: nothing received, byte 0 still 105: start branch again", true, -1, 105, 0, nullptr, CLIENT_FOLLOWME_START, "", false},
    {"started: 799 bytes are not applied", true, 799, 1, 0, nullptr, CLIENT_NOTHING, "", false},
    {"started: 801 bytes (a receive error) are not applied", true, -1, 1, 0, nullptr, CLIENT_NOTHING, "", false},
    {"started: type 1", true, 800, 1, 0, nullptr, CLIENT_NOTHING, " writeengine3@52", true},
    {"started: type 2, lights then engine 4", true, 800, 2, 0, lights_and_engine4_only, CLIENT_NOTHING, " writeblock@37 writeengine4@38", true},
    {"started: type 3", true, 800, 3, 0, nullptr, CLIENT_NOTHING, " writeblock@37 writeblock@100", true},
    {"started: type 5", true, 800, 5, 0, nullptr, CLIENT_NOTHING, " writeblock@37 writeblock@38 writeblock@66", true},
    {"started: type 8", true, 800, 8, 0, nullptr, CLIENT_NOTHING, " writeengine2@37", true},
    {"started: type 9 with weather", true, 800, 9, 1, nullptr, CLIENT_WEATHER_RESTART, " writecloudsvisibility@37", true},
    {"started: type 9 without weather", true, 800, 9, 0, nullptr, CLIENT_NOTHING, "", true},
    {"started: type 10 with weather", true, 800, 10, 1, nullptr, CLIENT_WEATHER_RESTART, " writepresstempwind@37", true},
    {"started: shutdown", true, 800, 100, 0, nullptr, CLIENT_SHUTDOWN, "", true},
    {"started: stop changes nothing", true, 800, 104, 0, nullptr, CLIENT_NOTHING, "", true},
    {"started: date/time with Time on", true, 800, 112, 0, nullptr, CLIENT_APPLY_DATETIME, "", true},
    {"started: date/time with Time off", true, 800, 112, 0, time_off, CLIENT_NOTHING, "", true},
    {"started: unknown type 11", true, 800, 11, 0, nullptr, CLIENT_NOTHING, "", true},
    {"started: type 0", true, 800, 0, 0, nullptr, CLIENT_NOTHING, "", true},
    {"started: type 128 counts as negative", true, 800, 128, 0, nullptr, CLIENT_NOTHING, "", true},
    {"started: type 0x81 (1 + 128)", true, 800, 0x81, 0, nullptr, CLIENT_NOTHING, "", true},
    {"started: Position off", true, 800, 1, 0, position_off, CLIENT_NOTHING, " writeengine3@52", false},
};

// A case's state and datagram, its bytes 1-797 from the pattern given.
void prepare(const client_case &k, uint8_t pattern)
{
    // Expects a fresh SetUp just before it, since a tweak only changes some settings and the
    // others must be on.
    if (k.tweak)
        k.tweak();
    set_started_flag(k.started ? 1 : 0);
    // Mixing the index with the pattern gives bytes unlike those in globals, so a copied position
    // block can be told from an untouched one. With 0xA5, byte 1 becomes 0xA4.
    for (int i = 1; i < 798; i++)
        datagram_buffer[i] = (uint8_t)(i ^ pattern);
    datagram_buffer[0] = k.type;
    datagram_buffer[DATAGRAM_WEATHER] = k.weather;
}

TEST_F(Engine, ClientDispatch)
{
    for (const client_case &k : client_cases) {
        // The framework calls SetUp once per test, not per case. Without this call, the tweaks,
        // flags and recorded calls of one case would leak into the next.
        SetUp();
        prepare(k, 0xA5);
        uint8_t before[2048];
        memcpy(before, globals, sizeof globals);
        engine_context c = context();
        client_action a = client_handle_datagram(&c, k.received);
        EXPECT_EQ(a, k.action) << k.what;
        EXPECT_EQ(call_summary(), k.calls) << k.what;
        // Compares with the datagram rather than the old contents, so it proves that all 36 bytes
        // arrived and came from offset 1.
        bool applied = memcmp(globals + GLOBALS_POSITION, datagram_buffer + 1, 36) == 0;
        EXPECT_EQ(applied, k.position_applied) << k.what;
        // Together with the next check this covers everything around the 36 position bytes, so a
        // copy that is too long or misplaced fails.
        EXPECT_EQ(memcmp(globals, before, GLOBALS_POSITION), 0) << "nothing else written: " << k.what;
        EXPECT_EQ(memcmp(globals + GLOBALS_POSITION + 36, before + GLOBALS_POSITION + 36,
                         sizeof globals - GLOBALS_POSITION - 36), 0) << k.what;
        bool shutdown = k.action == CLIENT_SHUTDOWN;
        // A shutdown sets the request flag and clears the run flag together; in every other case
        // both keep their SetUp values.
        EXPECT_EQ(shutdown_requested_flag.load(), shutdown ? 1u : 0u) << k.what;
        EXPECT_EQ(run_flag.load(), shutdown ? 0u : 1u) << k.what;
        EXPECT_EQ(started_flag.load(), (k.started || k.action == CLIENT_FOLLOWME_START) ? 1u : 0u)
            << "a client stays started: " << k.what;
    }
}

// A client that smooths: wherever the block would go into the globals block
// it is handed over instead, once, with the whole datagram, and the globals
// block is not written at all; everything else is as without it.
std::vector<std::vector<uint8_t>> handed_over;
void record_hand_over(const uint8_t *datagram)
{
    // Copies the bytes, so the record stays valid when the shared buffer changes. The pointer must
    // lead to DATAGRAM_SIZE readable bytes.
    handed_over.push_back(std::vector<uint8_t>(datagram, datagram + DATAGRAM_SIZE));
}

TEST_F(Engine, ClientDispatchWithAHandOver)
{
    for (const client_case &k : client_cases) {
        SetUp();
        prepare(k, 0x5A);
        uint8_t before[2048];
        memcpy(before, globals, sizeof globals);
        // SetUp does not know about this list, so it is emptied here for every case.
        handed_over.clear();
        engine_context c = context();
        c.position_hand_over = record_hand_over;
        EXPECT_EQ(client_handle_datagram(&c, k.received), k.action) << k.what;
        EXPECT_EQ(call_summary(), k.calls) << k.what;
        EXPECT_EQ(memcmp(globals, before, sizeof globals), 0) << "the globals block is not written: " << k.what;
        // An assertion that ends the test, because the comparison below uses element 0 and needs
        // it to exist.
        ASSERT_EQ(handed_over.size(), k.position_applied ? 1u : 0u) << k.what;
        if (k.position_applied)
            EXPECT_EQ(memcmp(handed_over[0].data(), datagram_buffer, DATAGRAM_SIZE), 0)
                << "the datagram as received (bytes 1-4 of a date/time datagram included): " << k.what;
    }
}

TEST_F(Engine, ClientWithoutTheLibraryStillTakesThePosition)
{
    unbind_library();
    set_started_flag(1);
    engine_context c = context();
    for (uint8_t type = 1; type <= 10; type++) {
        datagram_buffer[0] = type;
        // Set so that types 9 and 10 also get as far as their write, where the null entry has to
        // be skipped.
        datagram_buffer[DATAGRAM_WEATHER] = 1;
        // Each round uses its type as the fill value, so a block left over from the round before
        // would not match. The first and last bytes, 0 and 35, are checked.
        memset(datagram_buffer + 1, type, 36);
        client_handle_datagram(&c, 800);
        EXPECT_EQ(globals[GLOBALS_POSITION], type);
        EXPECT_EQ(globals[GLOBALS_POSITION + 35], type);
    }
    EXPECT_TRUE(fake_calls.empty());
}

// A gate whose every exchange times out (its clock moves on by the timeout at
// each reading) and whose marker is never answered: the first call of a
// datagram goes through and closes it; every later piece is skipped as for an
// empty entry, while the position block and the rest of the handling go on.
struct late_gate {
    exchange_gate gate = {};
    uint32_t clock = 0;
    late_gate()
    {
        // The gate points back to this object, so a late_gate must not be copied or moved, and it
        // must outlive the context that refers to its gate.
        gate.context = this;
        gate.now_ms = [](void *c) {
            late_gate *g = (late_gate *)c;
            // The first reading gives one timeout, the second two, so any two readings in a row
            // lie a full timeout apart and the call between them counts as late.
            return g->clock += EXCHANGE_TIMEOUT_MS;
        };
        // Sending succeeds but polling reports nothing, so the gate keeps waiting for its marker
        // and stays closed for the rest of the test.
        gate.send_marker = [](exchange_gate *) { return true; };
        gate.poll_marker = [](exchange_gate *) {};
    }
};

TEST_F(Engine, ServerBehindAClosedGateSkipsPiecesButFillsThePosition)
{
    late_gate late;
    engine_context c = context();
    c.gate = &late.gate;
    datagram_buffer[0] = 4; /* type 5: three blocks */
    server_fill_datagram(&c);
    EXPECT_EQ(call_summary(), " readblock@37") << "the first exchange times out; the rest wait";
    // Byte 0 is 5 at this point, so the ten rounds run through types 6 to 10 and then 1 to 5,
    // showing every type behind the closed gate.
    for (int n = 0; n < 10; n++) {
        fake_calls.clear();
        // Cleared each round, so that a match below proves a new copy and not one left from the
        // round before.
        memset(datagram_buffer + 1, 0, 36);
        server_fill_datagram(&c);
        EXPECT_EQ(call_summary(), "") << "type " << (int)datagram_buffer[0];
        EXPECT_EQ(memcmp(datagram_buffer + 1, globals + GLOBALS_POSITION, 36), 0)
            << "the position block still travels";
    }
}

TEST_F(Engine, ClientBehindAClosedGateSkipsWritesAsForAnEmptyEntry)
{
    late_gate late;
    set_started_flag(1);
    engine_context c = context();
    c.gate = &late.gate;
    datagram_buffer[0] = 3; /* two blocks */
    // The first block is written and its exchange times out, which closes the gate; the second
    // block, at 100, is therefore missing from the summary.
    client_handle_datagram(&c, 800);
    EXPECT_EQ(call_summary(), " writeblock@37");
    fake_calls.clear();
    datagram_buffer[0] = 9;
    datagram_buffer[DATAGRAM_WEATHER] = 1;
    // A new value for the position bytes, so the last check sees this datagram's block and not the
    // one applied before the gate closed.
    memset(datagram_buffer + 1, 0x3C, 36);
    EXPECT_EQ(client_handle_datagram(&c, 800), CLIENT_WEATHER_RESTART)
        << "the weather-apply restart follows as after a write that an empty entry skipped";
    EXPECT_EQ(call_summary(), "");
    EXPECT_EQ(globals[GLOBALS_POSITION], 0x3C) << "the position block is applied";
}

TEST_F(Engine, ClientWithoutGlobalsBlockAppliesNothingAndSurvives)
{
    set_started_flag(1);
    engine_context c = context(false);
    datagram_buffer[0] = 6;
    EXPECT_EQ(client_handle_datagram(&c, 800), CLIENT_NOTHING);
    // Without a globals block only the position copy drops out; the engine 1 write still goes to
    // the library.
    EXPECT_EQ(call_summary(), " writeengine1@37");
}

} // namespace
