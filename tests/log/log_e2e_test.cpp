// The log file end to end, with stand-in hosts that have LogFile=1: each line
// type appears when its event happens (the start-up's steps, what was opened,
// the texts shown to the user, a client's first datagram and server, the
// counts every 10 s, the hint, the close and why), every line with its time;
// the way the threads sleep (the wait on an address, or an event where the
// system has none); a client that hears nothing gets the hint once; the file
// is begun anew beyond 1 MB; and a log that cannot be written is reported once while
// synchronisation goes on.
#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "shared/version.h"
#include "tests/support/networks_e2e.h"

namespace {

// Each test takes its own values counted from this one: the first uses it and the next, the later
// tests those from 2 to 5 above, so no two tests share a SocketID.
const uint16_t SOCKET_ID = 0x9D90;

// Cuts the log at each CR LF. A closing CR LF adds no empty line: "a\r\nb\r\n" gives "a" and "b".
// A lone LF is no line end and stays inside its line.
std::vector<std::string> log_lines(const fleet_host &h, const char *name = "skyweavemod.log")
{
    std::string text = harness_read_file(h.dir + "/" + name);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        // A last line without its CR LF still counts: it ends at the text's end, and the step of 2
        // then takes the position past the end, which stops the loop.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// "2025-01-31 09:05:07.042  " at the head.
bool has_time(const std::string &l)
{
    // Each d stands for any digit, and every other character, the two spaces at the end included,
    // must match as it is. Only the shape is checked: month 99 would pass.
    const char *shape = "dddd-dd-dd dd:dd:dd.ddd  ";
    // A line as short as the 25-character shape fails too, so a time with no text after it is not
    // accepted. This also keeps l[i] within the line below.
    if (l.size() <= strlen(shape))
        return false;
    for (size_t i = 0; shape[i]; i++)
        if (shape[i] == 'd' ? !isdigit((unsigned char)l[i]) : l[i] != shape[i])
            return false;
    return true;
}

// The lines holding every part, in order of the parts within the line.
size_t count_lines(const std::vector<std::string> &lines, std::vector<std::string> parts)
{
    // A line counts once however often the parts occur in it. An exact count of 1 therefore shows
    // that an event was logged once, and a count of 0 that it was not logged.
    size_t n = 0;
    for (const std::string &l : lines) {
        size_t at = 0;
        bool all = true;
        for (const std::string &p : parts) {
            // The search for a part begins where the one before it ended, so parts must follow
            // each other without overlap: {"ab", "ba"} is found in "abba" but not in "aba".
            at = l.find(p, at);
            if (at == std::string::npos) {
                all = false;
                break;
            }
            at += p.size();
        }
        n += all;
    }
    return n;
}

// The newest line with the part, or an empty string when there is none. An empty string holds no
// "sent 0/0," either, so the callers check separately that a counts line exists.
std::string last_with(const std::vector<std::string> &lines, const std::string &part)
{
    // The index is unsigned, so it is tested before it is decremented: the loop runs from the last
    // line down to 0, and an empty list never enters it.
    for (size_t i = lines.size(); i-- > 0;)
        if (lines[i].find(part) != std::string::npos)
            return lines[i];
    return "";
}

// Puts the whole log into a failure message, with LF in place of CR LF.
std::string joined(const std::vector<std::string> &lines)
{
    std::string t;
    for (const std::string &l : lines)
        t += l + "\n";
    return t;
}

// The parts go through __VA_ARGS__ because they are separated by commas. A failure prints them as
// written in the source, so a part built with p shows the expression and not the port number; the
// log printed after it shows the real text.
#define EXPECT_LINE(lines, ...)                                                                \
    EXPECT_GE(count_lines(lines, {__VA_ARGS__}), 1u) << "no line with " << #__VA_ARGS__ << " in\n" \
                                                      << joined(lines)

// The destructor stops the host processes also when a failed ASSERT leaves the test early, before
// its orderly closes.
struct hosts {
    fleet_host server, client, refusing, lonely;
    ~hosts()
    {
        for (fleet_host *h : {&server, &client, &refusing, &lonely})
            harness_host_kill(&h->host);
    }
};

// Works on its own copy, so the settings passed in stay as they were and the calls can be nested
// around fleet_client or fleet_server.
fleet_settings logging(fleet_settings s)
{
    fleet_set(&s, "LogFile", "1");
    return s;
}

// A host folder with its settings and files of the test's own in it, and the
// host started there as fleet_start starts one (which would make the folder
// anew). 1/0.
int start_in(fleet_host *h, const std::string &parent, const std::string &name,
             const fleet_settings &s, const std::vector<std::pair<std::string, std::string>> &files,
             const std::vector<std::string> &folders = {})
{
    // The order matters: the folder is made first, then the files and folders are put in it, and
    // only then is the host started, so that the start-up already finds them.
    if (!harness_make_folder(parent, name, HARNESS_MOD_ALL, fleet_ini(s).c_str(), &h->dir))
        return 0;
    // Failure messages name the host by this, so it is set here for a host that does not go
    // through fleet_start.
    h->name = name;
    for (const auto &f : files)
        if (!harness_write_file(h->dir + "/" + f.first, f.second))
            return 0;
    // A folder can take the name of a file the module wants to write, which is how the last test
    // makes the log unwritable.
    for (const std::string &f : folders)
        if (mkdir((h->dir + "/" + f).c_str(), 0755) != 0)
            return 0;
    if (!harness_host_start(&h->host, h->dir, {"--menu-delay", "300", "--view-delay", "500"}))
        return 0;
    std::string a;
    // The host counts as started only once its view is there, for which it gets 60 s. The text of
    // the answer is not used, only whether the command succeeded.
    return harness_host_command(&h->host, "wait view 60000", &a);
}

TEST(LogE2E, EachLineTypeAppearsWhenItsEventHappens)
{
    uint16_t port = harness_socketid_port(SOCKET_ID);
    std::string p = std::to_string(port);
    std::string dir = harness_test_dir("log-lines");
    hosts h;
    std::string why;
    fleet_settings c = logging(fleet_client(SOCKET_ID)), r = logging(fleet_client(SOCKET_ID));
    fleet_set(&r, "ServerAddress", "127.0.0.9");
    fleet_settings lonely = logging(fleet_client(SOCKET_ID + 1));
    // The server's folder holds a log of an earlier run, which is appended to.
    ASSERT_TRUE(start_in(&h.server, dir, "server", logging(fleet_server(SOCKET_ID)),
                         {{"skyweavemod.log", "an earlier run\r\n"}}));
    harness_sleep_ms(3000); // its start-up sequence
    // The client hears its server within 10 s of its start-up: no hint.
    ASSERT_TRUE(fleet_start(&h.client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_menu(&h.server, FLEET_CMD_START));
    EXPECT_TRUE(client_follows(&h.server, &h.client, 47.25));
    // These two start while the server sends: one takes none of it, the other
    // hears nothing at all.
    ASSERT_TRUE(fleet_start(&h.refusing, dir, "refusing", fleet_ini(r), HARNESS_MOD_ALL, false, &why)) << why;
    ASSERT_TRUE(fleet_start(&h.lonely, dir, "lonely", fleet_ini(lonely), HARNESS_MOD_ALL, false, &why)) << why;
    for (fleet_host *x : {&h.server, &h.client, &h.refusing, &h.lonely})
        EXPECT_EQ(fleet_boxes(x), "") << x->name;
    ASSERT_TRUE(fleet_command_box(&h.server, FLEET_CMD_PAUSE_RESUME, "Skyweave paused."));
    ASSERT_TRUE(fleet_command_box(&h.server, FLEET_CMD_PAUSE_RESUME, "Skyweave is running."));
    harness_sleep_ms(12000); // past the first counts lines and the hints
    ASSERT_TRUE(shutdown_remotes(&h.server));
    EXPECT_TRUE(ended_on_shutdown(&h.client, 30000));
    harness_sleep_ms(3000); // the hints are given once only
    EXPECT_TRUE(fleet_ping(&h.refusing)) << "a shutdown from another sender is refused";
    for (fleet_host *x : {&h.refusing, &h.lonely, &h.server})
        EXPECT_TRUE(harness_host_close(&x->host, 60000)) << x->name;

    std::vector<std::string> s = log_lines(h.server);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0], "an earlier run") << "the log is appended to";
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[1].substr(25), "start-up: Skyweave " SKYWEAVE_VERSION_STRING)
        << "the start-up's first line names the version";
    for (size_t i = 1; i < s.size(); i++)
        EXPECT_TRUE(has_time(s[i])) << "line " << i << " has no time: " << s[i];
    EXPECT_LINE(s, "start-up: the settings were read from ", "skyweavemod.ini: this PC is a server");
    EXPECT_LINE(s, "start-up: Protocol 0 (UDP), SocketID " + std::to_string(SOCKET_ID),
                "(UDP port " + p + ")", "LocalAddress \"\"", "ClientAddresses \"\"");
    EXPECT_LINE(s, "opened: UDP, sending from any card port ",
                " to the broadcast address 127.255.255.255 port " + p);
    EXPECT_LINE(s, "start-up: the data library ", " is loaded");
    EXPECT_LINE(s, "start-up: the sync thread runs, at above normal priority");
    EXPECT_LINE(s, "start-up: the IPC server's version is ");
    EXPECT_LINE(s, "start-up: done");
    EXPECT_LINE(s, "shown to the user: Skyweave paused.");
    EXPECT_LINE(s, "shown to the user: Skyweave is running.");
    EXPECT_LINE(s, "shown to the user: Shutdown remote PCs. Are you sure ?");
    EXPECT_LINE(s, "counts, last 10 s / since the transport opened: sent ");
    EXPECT_GE(count_lines(s, {"counts, last ", "sent "}), 2u) << "every 10 s, and at the close";
    EXPECT_EQ(last_with(s, "counts, last ").find("sent 0/0,"), std::string::npos)
        << "the server counts its sends\n" << joined(s);
    EXPECT_LINE(s, "closing: the simulator's main window closes");
    EXPECT_LINE(s, "the transport is closed");

    std::vector<std::string> l = log_lines(h.client);
    for (const std::string &line : l)
        EXPECT_TRUE(has_time(line)) << line;
    EXPECT_LINE(l, "start-up: the settings were read from ", "this PC is a client");
    EXPECT_LINE(l, "opened: UDP, listening on port " + p + " of every card; it takes datagrams "
                   "from the PC whose start datagram starts it");
    EXPECT_LINE(l, "client: the first datagram since the transport opened: type 105, 800 bytes, "
                   "from 127.0.0.1 port ");
    EXPECT_LINE(l, "client: the server is 127.0.0.1: datagrams from any other sender are refused");
    EXPECT_LINE(l, "counts, last 10 s / since the transport opened: ", "applied ");
    EXPECT_EQ(last_with(l, "counts, last ").find("applied 0/0,"), std::string::npos)
        << "it applies what comes\n" << joined(l);
    EXPECT_EQ(count_lines(l, {"no datagram from the server"}), 0u) << "no hint for a client that hears its server";
    EXPECT_LINE(l, "closing: the simulator's main window closes, as a shutdown datagram from the "
                   "server asked");

    std::vector<std::string> f = log_lines(h.refusing);
    EXPECT_LINE(f, "it takes datagrams only from ServerAddress 127.0.0.9");
    EXPECT_LINE(f, "refused from other senders ", " (the last from 127.0.0.1)");
    EXPECT_EQ(count_lines(f, {"client: no datagram from the server in the 10 s since start-up",
                              "only from ServerAddress 127.0.0.9",
                              "datagrams came from other senders (the last from 127.0.0.1)"}),
              1u)
        << joined(f);

    std::vector<std::string> n = log_lines(h.lonely);
    EXPECT_EQ(count_lines(n, {"client: no datagram from the server in the 10 s since start-up",
                              "UDP port " + std::to_string(harness_socketid_port(SOCKET_ID + 1)),
                              "SocketID is not " + std::to_string(SOCKET_ID + 1),
                              "has not been started", "ClientAddresses", "multicast"}),
              1u)
        << "the hint, once\n" << joined(n);
    EXPECT_EQ(count_lines(n, {"other senders ("}), 0u) << joined(n);
}

TEST(LogE2E, FailedStepsAndTheReportsTheyMade)
{
    std::string dir = harness_test_dir("log-failures");
    struct failure_case {
        const char *name;
        fleet_settings s;
        // One inner list for each expected log line, holding the parts that line must contain in
        // order.
        std::vector<std::vector<std::string>> lines;
    };
    fleet_settings foreign = logging(fleet_client(SOCKET_ID + 2));
    fleet_set(&foreign, "LocalAddress", "192.0.2.1");
    // With ShowErrors at 1 the report is kept from the user, so the log is the only place where it
    // can be read, marked as not shown.
    fleet_set(&foreign, "ShowErrors", "1");
    fleet_settings list = logging(fleet_server(SOCKET_ID + 3));
    // The first entry is a good address and only the second is not, which shows that one bad entry
    // refuses the whole list and that the log counts entries from 1.
    fleet_set(&list, "ClientAddresses", "127.0.1.1, client-pc");
    failure_case cases[] = {
        {"foreign", foreign,
         {{"LocalAddress 192.0.2.1 is not an address of this PC"},
          {"not shown (ShowErrors is 1): Network error 10049 on bind() in routine SetIpxServer(). "
           "Skyweave has not been started."},
          {"start-up stopped: the transport could not be opened; Skyweave is not started"}}},
        {"list", list,
         {{"ClientAddresses is refused whole: entry 2, \"client-pc\", is not an IPv4 address"},
          {"shown to the user: Network error 10022 on inet_addr() in routine SetIpxClient()."},
          {"start-up stopped: the transport could not be opened"}}},
    };
    for (failure_case &c : cases) {
        fleet_host h;
        std::string why;
        ASSERT_TRUE(fleet_start(&h, dir, c.name, fleet_ini(c.s), HARNESS_MOD_ALL, false, &why)) << why;
        // Only this case shows a box; in the other one ShowErrors holds it back, so waiting for
        // one there would fail.
        if (std::string(c.name) == "list")
            EXPECT_NE(next_box(&h).find("Network error 10022"), std::string::npos);
        EXPECT_TRUE(harness_host_close(&h.host, 60000));
        harness_host_kill(&h.host);
        std::vector<std::string> l = log_lines(h);
        for (const std::vector<std::string> &parts : c.lines)
            EXPECT_EQ(count_lines(l, parts), 1u) << c.name << ": " << parts[0] << "\n" << joined(l);
        // Both failures come before the transport is open, so neither an "opened:" line nor the
        // end of the start-up may be logged.
        EXPECT_EQ(count_lines(l, {"opened:"}), 0u) << c.name << ": nothing was opened";
        EXPECT_EQ(count_lines(l, {"start-up: done"}), 0u) << c.name;
    }
}

// The threads' wait on an address is looked up at run time (a system before
// Windows 8 has none); the log says which way they sleep. The fault table's
// module look-up stands for a system without it.
TEST(LogE2E, TheWayTheThreadsSleepIsNamed)
{
    std::string dir = harness_test_dir("log-sleep");
    const struct {
        const char *name, *faults, *line;
    } cases[] = {
        {"address", "", "start-up: the threads sleep on the wait on an address (WaitOnAddress)"},
        {"event", "GetModuleHandleA", "start-up: the threads sleep on an event: this system has no WaitOnAddress"},
    };
    int k = 6;
    for (const auto &c : cases) {
        fleet_host h;
        std::string why;
        setenv("SKYWEAVE_FAULTS", c.faults, 1);
        bool started = fleet_start(&h, dir, c.name, fleet_ini(logging(fleet_server(SOCKET_ID + k++))),
                                   HARNESS_MOD_ALL, false, &why);
        unsetenv("SKYWEAVE_FAULTS");
        ASSERT_TRUE(started) << c.name << ": " << why;
        EXPECT_TRUE(harness_host_close(&h.host, 60000)) << c.name;
        harness_host_kill(&h.host);
        std::vector<std::string> l = log_lines(h);
        EXPECT_EQ(count_lines(l, {c.line}), 1u) << c.name << "\n" << joined(l);
        EXPECT_EQ(count_lines(l, {"start-up: the threads sleep on "}), 1u) << c.name;
    }
}

TEST(LogE2E, BeyondOneMegabyteANewFileIsBegun)
{
    std::string dir = harness_test_dir("log-rotation");
    std::string old(1048576 - 40, 'x');
    old += "\r\nthe last line of the full log\r\n";
    fleet_host h;
    ASSERT_TRUE(start_in(&h, dir, "host", logging(fleet_client(SOCKET_ID + 4)),
                         {{"skyweavemod.log", old}, {"skyweavemod.log.1", "an older log\r\n"}}));
    std::string host_dir = h.dir;
    harness_sleep_ms(3000); // the start-up sequence, and its lines
    EXPECT_TRUE(harness_host_close(&h.host, 60000));
    EXPECT_EQ(harness_read_file(host_dir + "/skyweavemod.log.1"), old)
        << "the full log became skyweavemod.log.1, replacing the older one";
    std::vector<std::string> l = log_lines(h);
    ASSERT_FALSE(l.empty());
    EXPECT_TRUE(has_time(l[0]) && l[0].find("start-up: Skyweave " SKYWEAVE_VERSION_STRING) != std::string::npos)
        << "a new log begins with this start-up, and its first line names the version: " << l[0];
    ASSERT_GE(l.size(), 2u);
    EXPECT_NE(l[1].find("start-up: the settings were read"), std::string::npos) << l[1];
    EXPECT_LINE(l, "closing: the simulator's main window closes");
    EXPECT_LT(harness_read_file(host_dir + "/skyweavemod.log").size(), 100000u);
}

TEST(LogE2E, ALogThatCannotBeWrittenIsReportedOnceAndSynchronisationGoesOn)
{
    std::string dir = harness_test_dir("log-unwritable");
    fleet_host h;
    ASSERT_TRUE(start_in(&h, dir, "host", logging(fleet_server(SOCKET_ID + 5)), {},
                         {"skyweavemod.log"})) // a folder where the log would go
        << "the host with a folder in the log's place did not start";
    std::string box = next_box(&h);
    // rfind from position 0 can match only at the start, so the box must begin with this text. The
    // error number is left open in the next check.
    EXPECT_EQ(box.rfind("Skyweave cannot write its log file ", 0), 0u) << box;
    EXPECT_NE(box.find("skyweavemod.log (error "), std::string::npos) << box;
    EXPECT_NE(box.find("). Synchronisation goes on without the log."), std::string::npos) << box;
    // The receiver is opened before the server is started, so that it cannot miss the first
    // datagrams.
    int listener = harness_udp_receiver(harness_socketid_port(SOCKET_ID + 5));
    ASSERT_TRUE(fleet_menu(&h, FLEET_CMD_START));
    // Larger than the 800 bytes expected, so that a longer datagram would show up as a wrong size
    // and not be cut to fit.
    unsigned char d[1000];
    EXPECT_EQ(harness_udp_recv(listener, d, sizeof d, 10000, nullptr, nullptr), 800)
        << "the server sends all the same";
    harness_udp_close(listener);
    // The counts are written every 10 s, so after 11 s the log has been wanted again and a second
    // report would have been shown.
    harness_sleep_ms(11000); // a counts line would be due by now
    EXPECT_EQ(fleet_boxes(&h), "") << "reported once, then left alone";
    std::string a;
    // The check above sees only boxes not yet taken by next_box; this one asks for all of them,
    // the first report included, and so must find exactly one.
    harness_host_command(&h.host, "msgbox all", &a);
    EXPECT_EQ(harness_data_lines(a).size(), 1u) << "one box in all:\n" << a;
    EXPECT_TRUE(harness_host_close(&h.host, 60000));
    harness_host_kill(&h.host);
}

} // namespace
