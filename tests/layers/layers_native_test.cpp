// The folders of the two DLLs include one way only, in the order of the one
// table of layers (layers.txt, whose path SKYWEAVE_LAYERS gives). Every
// #include line of module/, sync/, config/, datalib/ and shared/ is read; an
// include from one folder into another must go down the layers, and
// skyweavemod's layers never meet skyweavedata's but in shared/. Since every
// allowed edge goes to a strictly lower rank, the folder graph has no cycle.
// Every folder there that holds sources must be a row of the table, so that a
// new folder cannot escape the check.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/layers/layer_table.h"

namespace fs = std::filesystem;

namespace {

const char *const product_tops[] = {"module", "sync", "config", "datalib", "shared"};

std::string root(void)
{
    const char *r = getenv("SKYWEAVE_ROOT");
    return r ? r : "";
}

// The table as the tree holds it; a test that reads it fails at once when the
// file is missing or holds a row it cannot read.
std::vector<layer> the_table(void)
{
    const char *path = getenv("SKYWEAVE_LAYERS");
    EXPECT_TRUE(path && *path) << "SKYWEAVE_LAYERS names the table of layers";
    if (!path || !*path)
        return {};
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "the table of layers is read from " << path;
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> errors;
    std::vector<layer> table = parse_layers(text.str(), &errors);
    for (const std::string &e : errors)
        ADD_FAILURE() << path << ", a row that is not read: " << e;
    return table;
}

bool is_source(const fs::path &p)
{
    std::string ext = p.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".rc";
}

// Every source file of the product folders, relative to the root.
std::vector<std::string> product_files(void)
{
    std::vector<std::string> files;
    for (const char *top : product_tops)
        for (const auto &entry : fs::recursive_directory_iterator(fs::path(root()) / top))
            if (entry.is_regular_file() && is_source(entry.path()))
                files.push_back(fs::relative(entry.path(), root()).generic_string());
    return files;
}

// Every quoted include of the DLLs' sources, resolved against the root or,
// failing that, the including file's folder (the resource script's
// "dialog_ids.h"). Includes that resolve to no file are collected apart. The
// sources of a "tests" row are no DLL's and are left out.
std::vector<include_edge> source_edges(const std::vector<layer> &table, std::vector<std::string> *unresolved,
                                       size_t *files)
{
    std::vector<include_edge> edges;
    const std::regex include_line("^\\s*#\\s*include\\s+\"([^\"]+)\"");
    *files = 0;
    for (const std::string &file : product_files()) {
        const layer *l = layer_of(table, file);
        if (l && l->dll == "tests")
            continue;
        ++*files;
        fs::path path = fs::path(root()) / file;
        std::ifstream in(path);
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include_line))
                continue;
            std::string name = m[1];
            fs::path beside = path.parent_path() / name;
            if (fs::exists(fs::path(root()) / name))
                edges.push_back({file, name});
            else if (fs::exists(beside))
                edges.push_back({file, fs::relative(beside, root()).generic_string()});
            else
                unresolved->push_back(file + ": " + name);
        }
    }
    return edges;
}

std::string lines(const std::vector<std::string> &list)
{
    std::string text;
    for (const std::string &s : list)
        text += "\n  " + s;
    return text;
}

TEST(Layers, EveryIncludeOfTheDllsGoesDown)
{
    ASSERT_FALSE(root().empty()) << "SKYWEAVE_ROOT names the source tree";
    std::vector<layer> table = the_table();
    ASSERT_FALSE(table.empty());
    std::vector<std::string> unresolved;
    size_t files = 0;
    std::vector<include_edge> edges = source_edges(table, &unresolved, &files);
    ASSERT_GT(files, 50u) << "the sources were found under " << root();
    EXPECT_TRUE(unresolved.empty()) << "includes of no file:" << lines(unresolved);

    std::set<std::string> crossing;
    for (const include_edge &e : edges) {
        const layer *from = layer_of(table, e.file), *to = layer_of(table, e.included);
        if (from != to)
            crossing.insert((from ? from->folder : "?") + " -> " + (to ? to->folder : "?"));
    }
    ASSERT_FALSE(crossing.empty()) << "the layers include each other somewhere";

    std::vector<std::string> wrong = wrong_way(table, edges);
    EXPECT_TRUE(wrong.empty()) << "includes that go up a layer or across to the other DLL:" << lines(wrong);
}

TEST(Layers, EveryFolderOfTheDllsIsInTheTable)
{
    ASSERT_FALSE(root().empty()) << "SKYWEAVE_ROOT names the source tree";
    std::vector<layer> table = the_table();
    std::vector<std::string> files = product_files();
    ASSERT_GT(files.size(), 50u) << "the sources were found under " << root();
    std::vector<std::string> unnamed = unnamed_folders(table, files);
    EXPECT_TRUE(unnamed.empty()) << "folders holding sources that layers.txt does not name:" << lines(unnamed);
    for (const char *top : product_tops)
        EXPECT_NE(layer_of(table, std::string(top) + "/x.h"), nullptr) << top << "/ is in the table";
}

// The check for folders, on a table and files of its own: a folder that is
// not a row is reported even where it lies inside one that is.
TEST(Layers, AFolderOutsideTheTableIsReported)
{
    std::vector<std::string> errors;
    std::vector<layer> table = parse_layers("shared 0 both -\nsync 3 mod sync\nsync/x 4 mod x\n", &errors);
    ASSERT_TRUE(errors.empty());
    struct {
        std::vector<std::string> files;
        std::vector<std::string> unnamed;
    } cases[] = {
        {{"sync/a.cpp", "sync/x/b.h", "shared/c.h"}, {}},
        {{"sync/a.cpp", "sync/new/b.cpp", "sync/new/c.h"}, {"sync/new"}},
        {{"sync/x/deeper/d.cpp"}, {"sync/x/deeper"}},
        {{"module/e.cpp", "shared/f.h", "config/dialogs/g.rc"}, {"module", "config/dialogs"}},
        {{"top.cpp"}, {""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unnamed_folders(table, c.files), c.unnamed) << c.files[0];
}

TEST(Layers, TheTableRefusesRowsItCannotRead)
{
    struct {
        const char *text;
        size_t rows;
        size_t errors;
    } cases[] = {
        {"# a comment\n\n   \nshared 0 both -\n", 1, 0},
        {"module/base 1 mod base\nconfig\t2\tmod\tconfig\r\n", 2, 0},
        {"datalib/tests - tests -\n", 1, 0},
        {"sync 3 mod\n", 0, 1},              // three columns
        {"sync 3 mod sync extra\n", 0, 1},   // five
        {"sync three mod sync\n", 0, 1},     // a rank that is no number
        {"sync - mod sync\n", 0, 1},         // no rank for a DLL's folder
        {"datalib/tests 2 tests -\n", 0, 1}, // a rank for no DLL's folder
        {"sync 3 exe sync\n", 0, 1},         // no such DLL
        {"sync/ 3 mod sync\n", 0, 1},        // a trailing slash
        {"sync 3 mod sync\nsync 4 mod again\n", 1, 1}, // a folder twice
    };
    for (const auto &c : cases) {
        std::vector<std::string> errors;
        std::vector<layer> table = parse_layers(c.text, &errors);
        EXPECT_EQ(table.size(), c.rows) << c.text;
        EXPECT_EQ(errors.size(), c.errors) << c.text;
    }
}

// The rule itself, on the tree's table and edges of its own: what is refused
// and what is not.
TEST(Layers, TheRuleRefusesUpwardSidewaysAndForeignEdges)
{
    std::vector<layer> table = the_table();
    ASSERT_FALSE(table.empty());
    struct {
        const char *file, *included;
        bool wrong;
    } cases[] = {
        {"module/startup_win.cpp", "sync/engine.h", false},
        {"module/startup_win.cpp", "module/base/process_state.h", false},
        {"config/dialogs/config_dialog_win.cpp", "sync/transport.h", false},
        {"sync/engine_win.cpp", "config/reports.h", false},
        {"datalib/exchange.h", "shared/skyweave_ops.h", false},
        {"module/menu.h", "module/menu_ids.h", false},
        {"datalib/tests/responder.cpp", "module/startup.h", false},  // no DLL's code: not checked
        {"sync/engine_win.cpp", "config/dialogs/dialogs.h", true},   // up
        {"config/paths_win.cpp", "module/startup.h", true},          // up
        {"module/base/worker_win.cpp", "config/settings.h", true},   // up from the bottom
        {"shared/system_calls.h", "module/base/worker.h", true},     // up from shared
        {"datalib/ipc_client_win.cpp", "module/base/worker.h", true}, // into the other DLL
        {"config/settings.h", "datalib/exchange.h", true},           // into the other DLL
        {"datalib/ops_block.cpp", "datalib/tests/responder.h", true}, // into no DLL's code
        {"tools/x.cpp", "module/menu.h", true},                      // a folder of no layer
    };
    for (const auto &c : cases) {
        std::vector<std::string> wrong = wrong_way(table, {{c.file, c.included}});
        EXPECT_EQ(!wrong.empty(), c.wrong) << c.file << " -> " << c.included;
    }
}

} // namespace
