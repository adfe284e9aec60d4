// The started flag is written through set_started_flag only: the setter also
// signals the force-update thread's wait for the flag, and a write that went
// around it would leave that thread waiting. Every source of the repository
// is read (the DLLs, the tests, the bench, the stand-in host); a line that
// writes the flag - an assignment, an increment, an atomic store, exchange or
// read-modify-write, or its address taken, through which it could be written
// - is refused anywhere but in the setter's own file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char *const setter_file = "module/base/process_state.cpp";
const char *const this_file = "tests/layers/started_flag_writers_native_test.cpp"; // its cases

// Where the flag's address is handed to a reader that can only read it (a
// pointer to const), with the reason.
struct const_reader {
    const char *file;
    const char *line; // the line's text, trimmed
};
const const_reader const_readers[] = {
    // followme_env::started is a const std::atomic<uint32_t> *: the rules read it
    {"sync/followme_win.cpp", "env->started = &started_flag;"},
};

std::string trimmed(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The code of a line: without a // comment (the sources keep block comments
// to their headers and declarations, never around a write).
std::string code_of(const std::string &line)
{
    size_t c = line.find("//");
    return c == std::string::npos ? line : line.substr(0, c);
}

bool writes_flag(const std::string &line)
{
    static const std::regex writes(
        "\\bstarted_flag\\s*(=[^=]|\\+=|-=|\\|=|&=|\\^=|\\+\\+|--)"
        "|(\\+\\+|--)\\s*started_flag\\b"
        "|\\bstarted_flag\\s*(\\.|->)\\s*(store|exchange|fetch_\\w+|compare_exchange_\\w+)\\s*\\("
        "|\\batomic_(store|exchange|fetch_\\w+|compare_exchange_\\w+)\\w*\\s*\\(\\s*&\\s*started_flag\\b");
    return std::regex_search(code_of(line), writes);
}

bool takes_address(const std::string &line)
{
    static const std::regex address("&\\s*(::\\s*)?started_flag\\b");
    return std::regex_search(code_of(line), address);
}

bool is_const_reader(const std::string &file, const std::string &line)
{
    for (const const_reader &r : const_readers)
        if (file == r.file && trimmed(code_of(line)) == r.line)
            return true;
    return false;
}

std::string root(void)
{
    const char *r = getenv("SKYWEAVE_ROOT");
    return r ? r : "";
}

TEST(StartedFlag, OnlyTheSetterWritesIt)
{
    ASSERT_FALSE(root().empty()) << "SKYWEAVE_ROOT names the source tree";
    std::vector<std::string> refused;
    size_t files = 0, setter_writes = 0, const_reads = 0;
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
                if (line.find("started_flag") == std::string::npos)
                    continue;
                bool write = writes_flag(line);
                bool address = takes_address(line);
                if (!write && !address)
                    continue;
                if (file == setter_file && write)
                    setter_writes++;
                else if (!write && is_const_reader(file, line))
                    const_reads++;
                else
                    refused.push_back(file + ":" + std::to_string(number) + ": " + trimmed(line));
            }
        }
    }
    ASSERT_GT(files, 100u) << "the sources were found under " << root();
    EXPECT_EQ(setter_writes, 1u) << "the setter writes the flag in one place";
    EXPECT_EQ(const_reads, sizeof const_readers / sizeof const_readers[0])
        << "every reader listed still takes the address as listed";
    std::string list;
    for (const std::string &r : refused)
        list += "\n  " + r;
    EXPECT_TRUE(refused.empty()) << "writes of the started flag that go around set_started_flag:" << list;
}

// The check itself, on lines of its own: what counts as a write, what not.
TEST(StartedFlag, TheCheckTellsWritesFromReads)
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
        {"EXPECT_EQ(started_flag.load(), 1u);", false, false},
        {"set_started_flag(1);", false, false},
        {"x = started_flag;", false, false},
        {"started_flags = 1;", false, false},
        {"// started_flag = 1 in a comment", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(writes_flag(c.line), c.write) << c.line;
        EXPECT_EQ(takes_address(c.line), c.address) << c.line;
    }
    EXPECT_TRUE(is_const_reader("sync/followme_win.cpp", "    env->started = &started_flag;"));
    EXPECT_FALSE(is_const_reader("sync/engine_win.cpp", "    env->started = &started_flag;"));
}

} // namespace
