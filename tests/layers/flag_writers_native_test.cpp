// The flags of process_state.h are written through their setters only: each
// setter keeps its word at 0 or 1, and the started flag's also signals the
// force-update thread's wait for it (a write that went around it would leave
// that thread waiting). Every source of the repository is read (the DLLs, the
// tests, the bench, the stand-in host); a line that writes a flag - an
// assignment, an increment, an atomic store, exchange or read-modify-write,
// or its address taken, through which it could be written - is refused
// anywhere but in its setter. Where a flag's address is handed on, the line
// is listed below with what the receiver may do with it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char *const this_file = "tests/layers/flag_writers_native_test.cpp"; // its cases

// Each flag and the file whose setter writes it, once.
struct flag {
    const char *name;
    const char *setter_file;
};
const flag flags[] = {
    {"started_flag", "module/base/process_state.cpp"},
    {"ready_flag", "module/base/process_state.h"},
    {"paused_state", "module/base/process_state.h"},
    {"run_flag", "module/base/process_state.h"},
    {"shutdown_requested_flag", "module/base/process_state.h"},
    {"weather_resend_flag", "module/base/process_state.h"},
    {"raining_state", "module/base/process_state.h"},
};

// Where a flag's address is handed on, with the reason.
struct hand_over {
    const char *file;
    const char *line; // the line's text, trimmed
};
const hand_over hand_overs[] = {
    // followme_env::started is a const std::atomic<uint32_t> *: the rules read it
    {"sync/followme_win.cpp", "env->started = &started_flag;"},
    // followme_env::raining: the rain check stores 0 or 1 (RainCheckStoresOnlyZeroOrOne)
    {"sync/followme_win.cpp", "env->raining = &raining_state;"},
};

std::string trimmed(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The code of a line: without its string literals (a test's expected texts
// spell writes) and without a // comment (the sources keep block comments to
// their headers and declarations, never around a write).
std::string code_of(const std::string &line)
{
    static const std::regex literal("\"(\\\\.|[^\"\\\\])*\"");
    std::string code = std::regex_replace(line, literal, "\"\"");
    size_t c = code.find("//");
    return c == std::string::npos ? code : code.substr(0, c);
}

bool writes_flag(const std::string &name, const std::string &line)
{
    const std::string f = "\\b" + name + "\\b";
    const std::regex writes(
        f + "\\s*(=[^=]|\\+=|-=|\\|=|&=|\\^=|\\+\\+|--)"
        "|(\\+\\+|--)\\s*" + f +
        "|" + f + "\\s*(\\.|->)\\s*(store|exchange|fetch_\\w+|compare_exchange_\\w+)\\s*\\("
        "|\\batomic_(store|exchange|fetch_\\w+|compare_exchange_\\w+)\\w*\\s*\\(\\s*&\\s*" + f);
    return std::regex_search(code_of(line), writes);
}

bool takes_address(const std::string &name, const std::string &line)
{
    const std::regex address("(^|[^&])&\\s*(::\\s*)?\\b" + name + "\\b");
    return std::regex_search(code_of(line), address);
}

bool is_hand_over(const std::string &file, const std::string &line)
{
    for (const hand_over &h : hand_overs)
        if (file == h.file && trimmed(code_of(line)) == h.line)
            return true;
    return false;
}

std::string root(void)
{
    const char *r = getenv("SKYWEAVE_ROOT");
    return r ? r : "";
}

TEST(Flags, OnlyTheSettersWriteThem)
{
    ASSERT_FALSE(root().empty()) << "SKYWEAVE_ROOT names the source tree";
    std::vector<std::string> refused;
    size_t files = 0, hand_overs_seen = 0;
    std::vector<size_t> setter_writes(sizeof flags / sizeof flags[0], 0);
    for (const char *top : {"module", "sync", "config", "datalib", "shared", "tests", "bench", "host"}) {
        for (const auto &entry : fs::recursive_directory_iterator(fs::path(root()) / top)) {
            std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
                continue;
            std::string file = fs::relative(entry.path(), root()).generic_string();
            if (file == this_file)
                continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); number++) {
                for (size_t i = 0; i < sizeof flags / sizeof flags[0]; i++) {
                    if (line.find(flags[i].name) == std::string::npos)
                        continue;
                    bool write = writes_flag(flags[i].name, line);
                    bool address = takes_address(flags[i].name, line);
                    if (!write && !address)
                        continue;
                    if (file == flags[i].setter_file && write)
                        setter_writes[i]++;
                    else if (!write && is_hand_over(file, line))
                        hand_overs_seen++;
                    else
                        refused.push_back(file + ":" + std::to_string(number) + ": " + trimmed(line));
                }
            }
        }
    }
    ASSERT_GT(files, 100u) << "the sources were found under " << root();
    for (size_t i = 0; i < sizeof flags / sizeof flags[0]; i++)
        EXPECT_EQ(setter_writes[i], 1u) << "the setter writes " << flags[i].name << " in one place";
    EXPECT_EQ(hand_overs_seen, sizeof hand_overs / sizeof hand_overs[0])
        << "every hand-over listed still takes the address as listed";
    std::string list;
    for (const std::string &r : refused)
        list += "\n  " + r;
    EXPECT_TRUE(refused.empty()) << "writes of a flag that go around its setter:" << list;
}

// The rain check, handed the raining state, stores only 0 or 1 into it.
TEST(Flags, RainCheckStoresOnlyZeroOrOne)
{
    ASSERT_FALSE(root().empty()) << "SKYWEAVE_ROOT names the source tree";
    std::ifstream in(fs::path(root()) / "sync/followme_rules.cpp");
    ASSERT_TRUE(in.good());
    const std::regex any_write("raining\\s*->\\s*(\\w+)\\s*\\(([^)]*)\\)");
    std::string line;
    size_t stores = 0;
    std::vector<std::string> refused;
    while (std::getline(in, line)) {
        std::string code = code_of(line);
        for (std::sregex_iterator m(code.begin(), code.end(), any_write), end; m != end; ++m) {
            std::string call = (*m)[1], argument = trimmed((*m)[2]);
            if (call == "load")
                continue;
            if (call == "store" && (argument == "0" || argument == "1"))
                stores++;
            else
                refused.push_back(trimmed(line));
        }
        if (std::regex_search(code, std::regex("\\*\\s*env\\s*->\\s*raining\\s*=")))
            refused.push_back(trimmed(line));
    }
    EXPECT_GE(stores, 2u) << "the rain check stores 1 and 0";
    std::string list;
    for (const std::string &r : refused)
        list += "\n  " + r;
    EXPECT_TRUE(refused.empty()) << "writes of the raining state other than 0 or 1:" << list;
}

// The check itself, on lines of its own: what counts as a write, what not.
TEST(Flags, TheCheckTellsWritesFromReads)
{
    struct {
        const char *line;
        bool write, address;
    } cases[] = {
        {"    started_flag = 1;", true, false},
        {"started_flag=0;", true, false},
        {"started_flag |= 1;", true, false},
        {"++started_flag;", true, false},
        {"started_flag--;", true, false},
        {"started_flag.store(1);", true, false},
        {"started_flag.exchange(value)", true, false},
        {"started_flag.fetch_or(1);", true, false},
        {"started_flag.compare_exchange_strong(e, 1);", true, false},
        {"std::atomic_store(&started_flag, 1u);", true, true},
        {"uint32_t *p = (uint32_t *)&started_flag;", false, true},
        {"if (started_flag == 0)", false, false},
        {"if (!started_flag || received != DATAGRAM_SIZE) {", false, false},
        {"if (x && started_flag)", false, false},
        {"EXPECT_EQ(started_flag.load(), 1u);", false, false},
        {"set_started_flag(1);", false, false},
        {"x = started_flag;", false, false},
        {"started_flags = 1;", false, false},
        {"// started_flag = 1 in a comment", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(writes_flag("started_flag", c.line), c.write) << c.line;
        EXPECT_EQ(takes_address("started_flag", c.line), c.address) << c.line;
    }
    // the same rule for every flag's name
    EXPECT_TRUE(writes_flag("ready_flag", "ready_flag = c.ready;"));
    EXPECT_TRUE(writes_flag("raining_state", "raining_state.store(2);"));
    EXPECT_FALSE(writes_flag("ready_flag", "set_ready_flag(c.ready);"));
    EXPECT_FALSE(writes_flag("run_flag", "log_call(std::string(\"stop run_flag=\") + x);"))
        << "a text inside quotes is not code";
    EXPECT_TRUE(writes_flag("run_flag", "f(\"x\"); run_flag = 0;")) << "code after a text still is";
    EXPECT_TRUE(is_hand_over("sync/followme_win.cpp", "    env->started = &started_flag;"));
    EXPECT_FALSE(is_hand_over("sync/engine_win.cpp", "    env->started = &started_flag;"));
}

} // namespace
