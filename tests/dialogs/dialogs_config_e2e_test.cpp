// The configuration dialog in a stand-in host, driven over its control
// channel: initial states on a server and a client, the follow-me and
// Blocking mode boxes, Defaults, Cancel, closing the window, the bytes OK
// writes, and Config... with the ready flag clear and while paused.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/dialogs/e2e_helpers.h"
#include "tests/dialogs/ini_model.h"
#include "tests/support/config_dialog_ids.h"
#include "tests/support/menu_ids.h"

using namespace e2e;

namespace {

const char *const CAPTION = "Configuration...";

ini_model client_ini(int socket_id)
{
    ini_model m;
    m.set("Settings", "Role", "0")
        .set("Settings", "BroadcastAddress", "127.255.255.255")
        .set("Settings", "SocketID", std::to_string(socket_id))
        .set("Settings", "Interval", "20")
        .set("Settings", "MaxQueuedPackets", "4")
        .set("Settings", "NonBlockingMode", "1")
        .set("Settings", "Priority", "1")
        .set("Settings", "UsePause", "1")
        .set("Settings", "UseSlew", "0")
        .set("Settings", "ForceUpdate", "0")
        .set("Settings", "ForceRain", "0")
        .set("DataToHandle", "Position", "1")
        .set("DataToHandle", "LandingLights", "1")
        .set("DataToHandle", "Frequencies", "1")
        .set("DataToHandle", "Autopilot", "1")
        .set("DataToHandle", "Speeds", "0")
        .set("DataToHandle", "Clouds", "0")
        .set("DataToHandle", "Time", "1");
    return m;
}

ini_model server_ini(int socket_id)
{
    ini_model m = client_ini(socket_id);
    m.set("Settings", "Role", "1");
    return m;
}

/* A host whose first start-up has run, with the configuration dialog open. */
struct config_host {
    HarnessHost h;
    std::string dir;
    bool open(const std::string &test, const ini_model &ini)
    {
        return start_host(&h, test, ini.bytes(), &dir) && startup_ran(&h) &&
               open_dialog(&h, MENU_ID_CONFIG, CAPTION);
    }
};

/* The file after OK: the 36 writes in their order, with the values the test
   expects, applied to the file as it was. */
ini_model after_save(ini_model m, const std::map<std::string, std::string> &v)
{
    static const char *const order[36][2] = {
        {"Settings", "SocketID"},        {"Settings", "Interval"},
        {"Settings", "MaxQueuedPackets"}, {"Settings", "Priority"},
        {"Settings", "NonBlockingMode"}, {"Settings", "Autostart"},
        {"Settings", "Role"},            {"DataToHandle", "Position"},
        {"DataToHandle", "AllMeteo"},    {"DataToHandle", "LandingLights"},
        {"DataToHandle", "Speeds"},      {"DataToHandle", "ControlSurfaces"},
        {"DataToHandle", "Frequencies"}, {"DataToHandle", "Autopilot"},
        {"DataToHandle", "Engine1"},     {"DataToHandle", "Engine2"},
        {"DataToHandle", "Engine3"},     {"DataToHandle", "Engine4"},
        {"DataToHandle", "Clouds"},      {"DataToHandle", "Time"},
        {"Settings", "ForceUpdate"},     {"Settings", "UsePause"},
        {"Settings", "UseSlew"},         {"Settings", "ForceRain"},
        {"Settings", "ForceEvery"},      {"Settings", "ForceRate"},
        {"Settings", "ShowErrors"},      {"Settings", "LocalAddress"},
        {"Settings", "MulticastTTL"},    {"Settings", "ClientAddresses"},
        {"Settings", "LogFile"},
        {"Settings", "Smoothing"},       {"Settings", "SmoothingRate"},
        {"Settings", "WeatherRefresh"},  {"Settings", "RigKey"},
        {"Settings", "RigStatus"},
    };
    for (const auto &k : order) {
        auto it = v.find(k[1]);
        EXPECT_NE(it, v.end()) << "test table lacks " << k[1];
        if (it != v.end())
            m.set(k[0], k[1], it->second);
    }
    return m;
}

struct state_row {
    int id;
    int enabled; /* -1: not looked at */
    int check;   /* -1: not looked at */
    const char *text; /* null: not looked at */
};

void expect_states(HarnessHost *h, const std::vector<state_row> &rows)
{
    for (const state_row &r : rows) {
        control c = get(h, r.id);
        ASSERT_TRUE(c.found) << "control " << r.id;
        if (r.enabled >= 0)
            EXPECT_EQ(c.enabled, r.enabled != 0) << "enabled state of " << r.id;
        if (r.check >= 0)
            EXPECT_EQ(c.check, r.check) << "check state of " << r.id;
        if (r.text)
            EXPECT_EQ(c.text, r.text) << "text of " << r.id;
    }
}

} // namespace

TEST(ConfigE2E, InitialStatesOnServerAndClient)
{
    struct init_case {
        const char *name; /* also the host folder's name */
        ini_model ini;
        std::vector<state_row> rows;
    };
    ini_model server = server_ini(21101);
    server.set("Settings", "NonBlockingMode", "0") /* the load forces 1 on a server */
        .set("Settings", "ForceUpdate", "1")
        .set("Settings", "ForceEvery", "45")
        .set("Settings", "ForceRate", "1500")
        .set("Settings", "Autostart", "1")
        .set("Settings", "ShowErrors", "1");
    ini_model client = client_ini(21102); /* UsePause 1, ForceUpdate 0, keys absent */
    ini_model blocking = client_ini(21103);
    blocking.set("Settings", "NonBlockingMode", "0")
        .set("Settings", "ForceUpdate", "1")
        .set("Settings", "UsePause", "0")
        .set("Settings", "UseSlew", "1")
        .set("Settings", "ForceEvery", "7")
        .set("Settings", "ForceRate", "300")
        .set("Settings", "Autostart", "2")
        .set("Settings", "Priority", "3");
    const init_case cases[] = {
        {"server", server,
         {{CONFIG_ID_INTERVAL, 1, -1, "20"}, {CONFIG_ID_BLOCKING, 0, 0, nullptr},
          {CONFIG_ID_AUTOSTART, 1, 1, nullptr}, {CONFIG_ID_USESLEW, 0, 0, nullptr},
          {CONFIG_ID_USEPAUSE, 0, 1, nullptr}, {CONFIG_ID_FORCEUPDATE, 0, 1, nullptr},
          {CONFIG_ID_FORCEEVERY, 0, -1, "45"}, {CONFIG_ID_FORCERATE, 0, -1, "1500"},
          {CONFIG_ID_FORCERAIN, 0, 0, nullptr}, {CONFIG_ID_SERVER, -1, 1, nullptr},
          {CONFIG_ID_CLIENT, -1, 0, nullptr}, {CONFIG_ID_SHOWERRORS, 1, 1, nullptr},
          {CONFIG_ID_SOCKETID, 1, -1, "21101"}, {CONFIG_ID_MAXQUEUEDPACKETS, 1, -1, "4"},
          {CONFIG_ID_PRIORITY1, -1, 1, nullptr}, {CONFIG_ID_PRIORITY0, -1, 0, nullptr},
          {CONFIG_ID_POSITION, 1, 1, nullptr}, {CONFIG_ID_FREQUENCIES, 0, 1, nullptr},
          {CONFIG_ID_AUTOPILOT, 0, 1, nullptr}, {CONFIG_ID_SPEEDS, 0, 0, nullptr},
          {CONFIG_ID_TIME, 1, 1, nullptr}, {CONFIG_ID_CLOUDS, 1, 0, nullptr}}},
        {"client", client,
         {{CONFIG_ID_INTERVAL, 1, -1, "20"}, {CONFIG_ID_BLOCKING, 1, 0, nullptr},
          {CONFIG_ID_AUTOSTART, 0, 0, nullptr}, {CONFIG_ID_USESLEW, 1, 0, nullptr},
          {CONFIG_ID_USEPAUSE, 1, 1, nullptr}, {CONFIG_ID_FORCEUPDATE, 1, 0, nullptr},
          {CONFIG_ID_FORCEEVERY, 0, -1, "0"}, {CONFIG_ID_FORCERATE, 0, -1, "0"},
          {CONFIG_ID_FORCERAIN, 1, 0, nullptr}, {CONFIG_ID_SERVER, -1, 0, nullptr},
          {CONFIG_ID_CLIENT, -1, 1, nullptr}, {CONFIG_ID_SHOWERRORS, 1, 0, nullptr}}},
        {"client-blocking", blocking,
         {{CONFIG_ID_INTERVAL, 0, -1, nullptr}, {CONFIG_ID_BLOCKING, 1, 1, nullptr},
          {CONFIG_ID_AUTOSTART, 0, 0, nullptr}, {CONFIG_ID_USESLEW, 1, 1, nullptr},
          {CONFIG_ID_USEPAUSE, 1, 0, nullptr}, {CONFIG_ID_FORCEUPDATE, 1, 1, nullptr},
          {CONFIG_ID_FORCEEVERY, 1, -1, "7"}, {CONFIG_ID_FORCERATE, 1, -1, "300"},
          {CONFIG_ID_FORCERAIN, 0, 0, nullptr}, {CONFIG_ID_PRIORITY3, -1, 1, nullptr},
          {CONFIG_ID_PRIORITY1, -1, 0, nullptr}}},
    };
    for (const init_case &c : cases) {
        SCOPED_TRACE(c.name);
        config_host host;
        ASSERT_TRUE(host.open(std::string("init-") + c.name, c.ini));
        expect_states(&host.h, c.rows);
        for (int id : config_never_shown_refs)
            EXPECT_FALSE(get(&host.h, id).visible) << "control " << id << " is never shown";
    }
}

TEST(ConfigE2E, FollowMeAndBlockingBoxesOnClient)
{
    config_host host;
    ini_model ini = client_ini(21104);
    ASSERT_TRUE(host.open("followme-client", ini));
    HarnessHost *h = &host.h;
    ASSERT_TRUE(get(h, CONFIG_ID_FORCERAIN).enabled) << "client held in pause: rain box enabled";

    ASSERT_TRUE(click_to(h, CONFIG_ID_USESLEW, 1));
    EXPECT_EQ(get(h, CONFIG_ID_USEPAUSE).check, 0) << "Use SLEW unchecks Use PAUSE";
    EXPECT_FALSE(get(h, CONFIG_ID_FORCERAIN).enabled) << "Use SLEW disables the rain box";

    ASSERT_TRUE(click_to(h, CONFIG_ID_USEPAUSE, 1));
    EXPECT_EQ(get(h, CONFIG_ID_USESLEW).check, 0);
    EXPECT_TRUE(get(h, CONFIG_ID_FORCERAIN).enabled);

    ASSERT_TRUE(click_to(h, CONFIG_ID_FORCEUPDATE, 1));
    EXPECT_TRUE(get(h, CONFIG_ID_FORCEEVERY).enabled);
    EXPECT_TRUE(get(h, CONFIG_ID_FORCERATE).enabled);
    ASSERT_TRUE(click_to(h, CONFIG_ID_FORCEUPDATE, 0));
    EXPECT_FALSE(get(h, CONFIG_ID_FORCEEVERY).enabled);
    EXPECT_FALSE(get(h, CONFIG_ID_FORCERATE).enabled);

    ASSERT_TRUE(click_to(h, CONFIG_ID_BLOCKING, 1));
    EXPECT_FALSE(get(h, CONFIG_ID_INTERVAL).enabled)
        << "blocking mode disables the Update rate box";
    ASSERT_TRUE(click(h, CONFIG_ID_OK));
    ASSERT_TRUE(dialog_gone(h));
    ASSERT_TRUE(startup_ran(h)) << "OK is followed by a new start-up";
    std::string file = settings_file(host.dir);
    EXPECT_NE(file.find("\r\nNonBlockingMode=0\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nUsePause=1\r\n"), std::string::npos) << file;
}

TEST(ConfigE2E, BlockingModeOnServer)
{
    /* a server's box cannot be clicked; a checked box switched to server saves "1" */
    config_host host;
    ASSERT_TRUE(host.open("blocking-server", server_ini(21105)));
    HarnessHost *h = &host.h;
    std::string a;
    EXPECT_FALSE(ok(h, "dialog click " + std::to_string(CONFIG_ID_BLOCKING), &a))
        << "Blocking mode is disabled on a server";
    EXPECT_TRUE(get(h, CONFIG_ID_INTERVAL).enabled);

    ASSERT_TRUE(click_to(h, CONFIG_ID_CLIENT, 1)); /* client */
    ASSERT_TRUE(wait_control(h, CONFIG_ID_BLOCKING, [](const control &c) { return c.enabled; }));
    ASSERT_TRUE(click_to(h, CONFIG_ID_BLOCKING, 1));
    EXPECT_FALSE(get(h, CONFIG_ID_INTERVAL).enabled);
    ASSERT_TRUE(click_to(h, CONFIG_ID_SERVER, 1)); /* server again */
    EXPECT_FALSE(get(h, CONFIG_ID_BLOCKING).enabled);
    EXPECT_EQ(get(h, CONFIG_ID_BLOCKING).check, 1);
    EXPECT_TRUE(get(h, CONFIG_ID_INTERVAL).enabled) << "server column: Update rate enabled";
    ASSERT_TRUE(click(h, CONFIG_ID_OK));
    ASSERT_TRUE(dialog_gone(h));
    ASSERT_TRUE(startup_ran(h));
    std::string file = settings_file(host.dir);
    EXPECT_NE(file.find("\r\nNonBlockingMode=1\r\n"), std::string::npos)
        << "the save forces a server to non-blocking: " << file;
    EXPECT_NE(file.find("\r\nRole=1\r\n"), std::string::npos) << file;
}

TEST(ConfigE2E, DefaultsOnClientServerAndAnsweredNo)
{
    struct defaults_case {
        const char *name;
        ini_model ini;
        const char *answer;
        std::vector<state_row> after;
    };
    ini_model client = client_ini(21106);
    client.set("Settings", "ForceRain", "1").set("Settings", "ForceEvery", "9");
    ini_model server = server_ini(21107);
    const defaults_case cases[] = {
        {"client", client, "yes",
         {{CONFIG_ID_SOCKETID, 1, -1, "8000"}, {CONFIG_ID_INTERVAL, 0, -1, "5"},
          {CONFIG_ID_MAXQUEUEDPACKETS, 1, -1, "1"}, {CONFIG_ID_BLOCKING, 1, 1, nullptr},
          {CONFIG_ID_PRIORITY3, -1, 1, nullptr}, {CONFIG_ID_PRIORITY1, -1, 0, nullptr},
          {CONFIG_ID_PRIORITY0, -1, 0, nullptr}, {CONFIG_ID_PRIORITY2, -1, 0, nullptr},
          {CONFIG_ID_USESLEW, 1, 1, nullptr}, {CONFIG_ID_USEPAUSE, 1, 0, nullptr},
          {CONFIG_ID_FORCERAIN, 0, 0, nullptr}, {CONFIG_ID_FORCEUPDATE, 1, 1, nullptr},
          {CONFIG_ID_FORCEEVERY, 1, -1, "20"}, {CONFIG_ID_FORCERATE, 1, -1, "2000"},
          {CONFIG_ID_CLIENT, -1, 1, nullptr}, {CONFIG_ID_POSITION, 1, 1, nullptr},
          {CONFIG_ID_AUTOSTART, 0, 0, nullptr}}},
        {"server", server, "yes",
         {{CONFIG_ID_SOCKETID, 1, -1, "8000"}, {CONFIG_ID_INTERVAL, 1, -1, "5"},
          {CONFIG_ID_BLOCKING, 0, 0, nullptr}, {CONFIG_ID_PRIORITY3, -1, 1, nullptr},
          {CONFIG_ID_USESLEW, 0, 1, nullptr}, {CONFIG_ID_USEPAUSE, 0, 0, nullptr},
          {CONFIG_ID_FORCEUPDATE, 0, 1, nullptr}, {CONFIG_ID_FORCERAIN, 0, 0, nullptr},
          {CONFIG_ID_FORCEEVERY, 0, -1, "20"}, {CONFIG_ID_FORCERATE, 0, -1, "2000"},
          {CONFIG_ID_SERVER, -1, 1, nullptr}, {CONFIG_ID_AUTOSTART, 1, 0, nullptr}}},
        {"answered No", client, "no",
         {{CONFIG_ID_SOCKETID, 1, -1, "21106"}, {CONFIG_ID_INTERVAL, 1, -1, "20"},
          {CONFIG_ID_MAXQUEUEDPACKETS, 1, -1, "4"}, {CONFIG_ID_BLOCKING, 1, 0, nullptr},
          {CONFIG_ID_PRIORITY1, -1, 1, nullptr}, {CONFIG_ID_PRIORITY3, -1, 0, nullptr},
          {CONFIG_ID_USESLEW, 1, 0, nullptr}, {CONFIG_ID_USEPAUSE, 1, 1, nullptr},
          {CONFIG_ID_FORCERAIN, 1, 1, nullptr}, {CONFIG_ID_FORCEUPDATE, 1, 0, nullptr},
          {CONFIG_ID_FORCEEVERY, 0, -1, "9"}, {CONFIG_ID_FORCERATE, 0, -1, "0"}}},
    };
    int n = 0;
    for (const defaults_case &c : cases) {
        SCOPED_TRACE(c.name);
        config_host host;
        ASSERT_TRUE(host.open("defaults-" + std::to_string(n++), c.ini));
        HarnessHost *h = &host.h;
        ASSERT_TRUE(click(h, CONFIG_ID_DEFAULTS));
        box b = answer_next_box(h, c.answer);
        EXPECT_EQ(b.text, "Are you sure ?");
        EXPECT_EQ(b.title, "Skyweave 2002");
        EXPECT_EQ(b.icon, "question");
        EXPECT_EQ(b.buttons, "yes,no");
        ASSERT_TRUE(settle(h, CONFIG_ID_SHOWERRORS))
            << "the answer and the Defaults action have been handled";
        expect_states(h, c.after);
        /* Cancel: the file stays as it was */
        std::string before = settings_file(host.dir);
        ASSERT_TRUE(click(h, CONFIG_ID_CANCEL));
        ASSERT_TRUE(dialog_gone(h));
        ASSERT_TRUE(startup_ran(h));
        EXPECT_EQ(settings_file(host.dir), before);
    }
}

TEST(ConfigE2E, CancelAndCloseDiscardTheClicksByTheNextLoad)
{
    static const char *const ends[] = {"cancel", "close"};
    for (const char *end : ends) {
        SCOPED_TRACE(end);
        config_host host;
        ini_model ini = client_ini(21108);
        ASSERT_TRUE(host.open(std::string("discard-") + end, ini));
        HarnessHost *h = &host.h;
        const std::string before = settings_file(host.dir);
        ASSERT_TRUE(click_to(h, CONFIG_ID_POSITION, 0));
        ASSERT_TRUE(click_to(h, CONFIG_ID_TIME, 0));
        ASSERT_TRUE(click_to(h, CONFIG_ID_USESLEW, 1));
        ASSERT_TRUE(click_to(h, CONFIG_ID_BLOCKING, 1));
        ASSERT_TRUE(click_to(h, CONFIG_ID_PRIORITY3, 1));
        ASSERT_TRUE(click_to(h, CONFIG_ID_SERVER, 1));
        if (end[1] == 'a')
            ASSERT_TRUE(click(h, CONFIG_ID_CANCEL));
        else
            ASSERT_TRUE(ok(h, "dialog close"));
        ASSERT_TRUE(dialog_gone(h));
        ASSERT_TRUE(startup_ran(h)) << "the start-up that follows reloads the file";
        EXPECT_EQ(settings_file(host.dir), before) << "nothing written";
        ASSERT_TRUE(open_dialog(h, MENU_ID_CONFIG, CAPTION));
        expect_states(h, {{CONFIG_ID_POSITION, 1, 1, nullptr},
                          {CONFIG_ID_TIME, 1, 1, nullptr},
                          {CONFIG_ID_USESLEW, 1, 0, nullptr},
                          {CONFIG_ID_USEPAUSE, 1, 1, nullptr},
                          {CONFIG_ID_BLOCKING, 1, 0, nullptr},
                          {CONFIG_ID_PRIORITY3, -1, 0, nullptr},
                          {CONFIG_ID_PRIORITY1, -1, 1, nullptr},
                          {CONFIG_ID_SERVER, -1, 0, nullptr},
                          {CONFIG_ID_CLIENT, -1, 1, nullptr},
                          {CONFIG_ID_INTERVAL, 1, -1, nullptr}});
    }
}

TEST(ConfigE2E, OkWritesTheFileAsTheDialogHoldsIt)
{
    config_host host;
    ini_model ini = client_ini(21109);
    ini.set("Settings", "Autostart", "1");
    ASSERT_TRUE(host.open("ok-bytes", ini));
    HarnessHost *h = &host.h;
    /* 0x15275: saved as its low 16 bits, 21109 */
    ASSERT_TRUE(settext(h, CONFIG_ID_SOCKETID, "86645"));
    ASSERT_TRUE(settext(h, CONFIG_ID_INTERVAL, "abc"));
    ASSERT_TRUE(settext(h, CONFIG_ID_MAXQUEUEDPACKETS, "12"));
    ASSERT_TRUE(settext(h, CONFIG_ID_FORCEEVERY, "abc"));
    ASSERT_TRUE(settext(h, CONFIG_ID_FORCERATE, " 2500x "));
    ASSERT_TRUE(click_to(h, CONFIG_ID_SHOWERRORS, 1));
    ASSERT_TRUE(click_to(h, CONFIG_ID_POSITION, 0));
    ASSERT_TRUE(click_to(h, CONFIG_ID_ENGINE2, 1));
    ASSERT_TRUE(click_to(h, CONFIG_ID_USESLEW, 1));
    ASSERT_TRUE(click_to(h, CONFIG_ID_PRIORITY2, 1));
    ASSERT_TRUE(click_to(h, CONFIG_ID_BLOCKING, 1));
    ASSERT_TRUE(click(h, CONFIG_ID_OK));
    ASSERT_TRUE(dialog_gone(h));
    ASSERT_TRUE(startup_ran(h));
    ini_model want = after_save(
        ini, {{"SocketID", "21109"},  {"Interval", "0"},      {"MaxQueuedPackets", "12"},
              {"Priority", "2"},      {"NonBlockingMode", "0"}, {"Autostart", "1"},
              {"Role", "0"},          {"Position", "0"},      {"AllMeteo", "0"},
              {"LandingLights", "1"}, {"Speeds", "0"},        {"ControlSurfaces", "0"},
              {"Frequencies", "1"},   {"Autopilot", "1"},     {"Engine1", "0"},
              {"Engine2", "1"},       {"Engine3", "0"},       {"Engine4", "0"},
              {"Clouds", "0"},        {"Time", "1"},          {"ForceUpdate", "0"},
              {"UsePause", "0"},      {"UseSlew", "1"},       {"ForceRain", "0"},
              {"ForceEvery", "abc"},  {"ForceRate", "2500x"}, {"ShowErrors", "1"},
              {"LocalAddress", ""},   {"MulticastTTL", "1"},  {"ClientAddresses", ""},
              {"LogFile", "0"},
              {"Smoothing", "0"},     {"SmoothingRate", "100"}, {"WeatherRefresh", "0"},
              {"RigKey", ""},         {"RigStatus", "0"}});
    EXPECT_EQ(settings_file(host.dir), want.bytes())
        << "hidden Frequencies/Autopilot/Speeds/Autostart come back unchanged; texts as typed";
}

TEST(ConfigE2E, ConfigWithTheReadyFlagClear)
{
    HarnessHost h;
    std::string dir;
    ASSERT_TRUE(start_host(&h, "ready-clear", "", &dir));
    box missing = answer_next_box(&h, "ok");
    EXPECT_EQ(missing.text.compare(0, 49, "ERROR: skyweeve's INI file not found or corrupted"), 0)
        << missing.text;
    ASSERT_TRUE(open_dialog(&h, MENU_ID_CONFIG, CAPTION)) << "Config... needs no ready flag";
    expect_states(&h, {{CONFIG_ID_SERVER, -1, 1, nullptr},
                       {CONFIG_ID_CLIENT, -1, 0, nullptr},
                       {CONFIG_ID_SOCKETID, 1, -1, "0"},
                       {CONFIG_ID_POSITION, 1, 0, nullptr},
                       {CONFIG_ID_FORCEEVERY, 0, -1, "0"}});
    ASSERT_TRUE(click(&h, CONFIG_ID_DEFAULTS));
    EXPECT_EQ(answer_next_box(&h, "yes").text, "Are you sure ?");
    ASSERT_TRUE(
        wait_control(&h, CONFIG_ID_SOCKETID, [](const control &c) { return c.text == "8000"; }));
    ASSERT_TRUE(settext(&h, CONFIG_ID_SOCKETID, "21110"));
    /* keep the restarted server's destination on this machine */
    ini_model start;
    start.set("Settings", "BroadcastAddress", "127.255.255.255");
    ASSERT_TRUE(harness_write_file(dir + "/skyweavemod.ini", start.bytes()));
    ASSERT_TRUE(click(&h, CONFIG_ID_OK));
    ASSERT_TRUE(dialog_gone(&h));
    ASSERT_TRUE(startup_ran(&h)) << "the ready flag is set again and the start-up runs through";
    ini_model want = after_save(
        start, {{"SocketID", "21110"}, {"Interval", "5"},       {"MaxQueuedPackets", "1"},
                {"Priority", "3"},     {"NonBlockingMode", "1"}, {"Autostart", "0"},
                {"Role", "1"},         {"Position", "0"},       {"AllMeteo", "0"},
                {"LandingLights", "0"}, {"Speeds", "0"},        {"ControlSurfaces", "0"},
                {"Frequencies", "0"},  {"Autopilot", "0"},      {"Engine1", "0"},
                {"Engine2", "0"},      {"Engine3", "0"},        {"Engine4", "0"},
                {"Clouds", "0"},       {"Time", "0"},           {"ForceUpdate", "1"},
                {"UsePause", "0"},     {"UseSlew", "1"},        {"ForceRain", "0"},
                {"ForceEvery", "20"},  {"ForceRate", "2000"},   {"ShowErrors", "0"},
                {"LocalAddress", ""},  {"MulticastTTL", "1"},   {"ClientAddresses", ""},
                {"LogFile", "0"},
                {"Smoothing", "0"},    {"SmoothingRate", "100"}, {"WeatherRefresh", "0"},
              {"RigKey", ""},         {"RigStatus", "0"}});
    EXPECT_EQ(settings_file(dir), want.bytes());
}

TEST(ConfigE2E, ConfigBeforeTheFirstStartupSavesIntoTheHostFolder)
{
    HarnessHost h;
    std::string dir;
    ASSERT_TRUE(harness_make_folder(harness_test_dir("before-startup"), "host", HARNESS_MOD_ALL,
                                    nullptr, &dir));
    /* the view window, which the start-up waits for, comes only much later */
    ASSERT_TRUE(harness_host_start(&h, dir, {"--ipc-version", "10084", "--view-delay", "600000"}));
    bool menu = false;
    for (int waited = 0; waited < T && !menu; waited += 100) {
        menu = harness_cmd(&h, "menu dump").find("&Config...") != std::string::npos;
        if (!menu)
            harness_sleep_ms(100);
    }
    ASSERT_TRUE(menu) << "the menu comes before the view window";
    ASSERT_TRUE(open_dialog(&h, MENU_ID_CONFIG, CAPTION));
    ASSERT_TRUE(click(&h, CONFIG_ID_OK));
    ASSERT_TRUE(dialog_gone(&h));
    std::string file = settings_file(dir);
    EXPECT_NE(file.find("SocketID="), std::string::npos)
        << "OK before the first start-up writes skyweavemod.ini in the host's folder: " << file;
    EXPECT_NE(file.find("[DataToHandle]"), std::string::npos) << file;
    ASSERT_TRUE(ok(&h, "msgbox", nullptr));
}

/* The seq number of the open dialog, or -1. */
static int dialog_seq(HarnessHost *h)
{
    std::string a;
    return ok(h, "dialog", &a) ? (int)harness_field_number(a, "seq", -1) : -1;
}

/* Config... comes again while the start-up that the first dialog's Cancel
   re-armed is still due. The host's UI thread is held while Cancel and the
   second Config... are posted, so that it takes both in a row, before that
   start-up's timer can fire: the order is made, not raced. */
TEST(ConfigE2E, ConfigAgainBeforeTheRearmedStartupRan)
{
    config_host host;
    ASSERT_TRUE(host.open("config-twice", client_ini(21112)));
    HarnessHost *h = &host.h;
    int first = dialog_seq(h);
    ASSERT_TRUE(ok(h, "testbusy 60000"));
    ASSERT_TRUE(ok(h, "dialog esc")); /* Cancel re-arms the start-up, due a second later */
    ASSERT_TRUE(ok(h, "command " + std::to_string(MENU_ID_CONFIG)));
    ASSERT_TRUE(ok(h, "testbusy end"));
    std::string a;
    int second = -1;
    for (int waited = 0; waited < T && second <= first; waited += 20) {
        second = dialog_seq(h);
        if (second <= first)
            harness_sleep_ms(20);
    }
    ASSERT_GT(second, first) << "the second Config... opened its dialog";
    ASSERT_TRUE(ok(h, "msgbox all", &a));
    for (const std::string &line : harness_data_lines(a)) {
        int64_t seq = -1;
        ctl_field_number(line, "seq", &seq);
        EXPECT_FALSE(seq > first && seq < second) << "no start-up ran between the two dialogs: " << line;
    }
    harness_sleep_ms(2000); /* the re-armed start-up would have been due by now */
    ASSERT_TRUE(ok(h, "msgbox", &a));
    EXPECT_EQ(harness_field_number(a, "count", -1), 0)
        << "no start-up runs while the dialog is open: " << a;
    ASSERT_TRUE(ok(h, "dialog esc"));
    ASSERT_TRUE(dialog_gone(h));
    ASSERT_TRUE(startup_ran(h)) << "one start-up follows, and it runs through";
    EXPECT_FALSE(ok(h, "msgbox wait 3000", &a))
        << "and only one: the start-up of the first Cancel is gone: " << a;
}

TEST(ConfigE2E, ConfigWhilePaused)
{
    const int id = 21111;
    int rx = harness_udp_receiver(harness_socketid_port(id));
    ASSERT_GE(rx, 0);
    ini_model ini = server_ini(id);
    ini.set("Settings", "Autostart", "1");
    HarnessHost h;
    std::string dir;
    ASSERT_TRUE(start_host(&h, "paused", ini.bytes(), &dir));
    ASSERT_TRUE(startup_ran(&h));
    unsigned char buf[1024];
    ASSERT_EQ(harness_udp_recv(rx, buf, sizeof buf, T, nullptr, nullptr), 800) << "the server runs";

    ASSERT_TRUE(ok(&h, "command " + std::to_string(MENU_ID_PAUSE_RESUME)));
    EXPECT_EQ(answer_next_box(&h, "ok").text, "Skyweave paused.");
    /* paused: once what was queued is read, the socket stays quiet */
    int queued = 0;
    while (queued < 1000 && harness_udp_recv(rx, buf, sizeof buf, 300, nullptr, nullptr) > 0)
        queued++;
    ASSERT_LT(queued, 1000) << "the server went quiet when paused";
    ASSERT_TRUE(open_dialog(&h, MENU_ID_CONFIG, CAPTION));
    ASSERT_TRUE(click(&h, CONFIG_ID_CANCEL));
    ASSERT_TRUE(dialog_gone(&h));
    ASSERT_TRUE(startup_ran(&h));
    EXPECT_EQ(harness_udp_recv(rx, buf, sizeof buf, T, nullptr, nullptr), 800)
        << "synchronisation runs again after the dialog";
    ASSERT_TRUE(ok(&h, "command " + std::to_string(MENU_ID_PAUSE_RESUME)));
    EXPECT_EQ(answer_next_box(&h, "ok").text, "Skyweave paused.")
        << "the paused state was cleared, so Pause / resume pauses again";
    harness_udp_close(rx);
}
