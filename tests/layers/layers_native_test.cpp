// The folders of the two DLLs include one way only. Every #include line of
// module/, sync/, config/, datalib/ and shared/ is read; an include from one
// folder into another must go down the layers below, and skyweavemod's layers
// never meet skyweavedata's but in shared/. Since every allowed edge goes to a
// strictly lower rank, the folder graph has no cycle.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The layers, as README.md's Layout shows them.
struct layer {
    const char *folder;
    int rank;
    const char *dll; // "both", "mod" (skyweavemod) or "lib" (skyweavedata)
};
const layer layers[] = {
    {"shared", 0, "both"},
    {"module/base", 1, "mod"},
    {"config", 2, "mod"},
    {"sync", 3, "mod"},
    {"config/dialogs", 4, "mod"},
    {"module", 5, "mod"},
    {"datalib", 1, "lib"},
};

// The layer of a path relative to the root: the longest folder it lies in.
const layer *layer_of(const std::string &path)
{
    const layer *best = nullptr;
    for (const layer &l : layers) {
        std::string f = std::string(l.folder) + "/";
        if (path.compare(0, f.size(), f) == 0 && (!best || f.size() > strlen(best->folder) + 1))
            best = &l;
    }
    return best;
}

bool allowed(const layer &from, const layer &to)
{
    if (&from == &to)
        return true;
    bool same_dll = std::string(to.dll) == "both" || std::string(to.dll) == from.dll;
    return same_dll && to.rank < from.rank;
}

struct edge {
    std::string file;     // the including file, relative to the root
    std::string included; // what it includes, relative to the root
};

// The edges that go the wrong way (or into a folder of no layer), as
// "file -> included" lines.
std::vector<std::string> wrong_way(const std::vector<edge> &edges)
{
    std::vector<std::string> wrong;
    for (const edge &e : edges) {
        const layer *from = layer_of(e.file);
        const layer *to = layer_of(e.included);
        if (!from || !to || !allowed(*from, *to))
            wrong.push_back(e.file + " -> " + e.included);
    }
    return wrong;
}

std::string root(void)
{
    const char *r = getenv("SKYWEAVE_ROOT");
    return r ? r : "";
}

// Every quoted include of the DLLs' sources, resolved against the root or,
// failing that, the including file's folder (the resource script's
// "dialog_ids.h"). Includes that resolve to no file are collected apart.
std::vector<edge> source_edges(std::vector<std::string> *unresolved, size_t *files)
{
    std::vector<edge> edges;
    const std::regex include_line("^\\s*#\\s*include\\s+\"([^\"]+)\"");
    *files = 0;
    for (const char *top : {"module", "sync", "config", "datalib", "shared"}) {
        for (const auto &entry : fs::recursive_directory_iterator(fs::path(root()) / top)) {
            std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".rc"))
                continue;
            std::string file = fs::relative(entry.path(), root()).generic_string();
            if (file.compare(0, 14, "datalib/tests/") == 0)
                continue; // the library's own tests, not part of a DLL
            ++*files;
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, m, include_line))
                    continue;
                std::string name = m[1];
                fs::path from_root = fs::path(root()) / name;
                fs::path beside = entry.path().parent_path() / name;
                if (fs::exists(from_root))
                    edges.push_back({file, name});
                else if (fs::exists(beside))
                    edges.push_back({file, fs::relative(beside, root()).generic_string()});
                else
                    unresolved->push_back(file + ": " + name);
            }
        }
    }
    return edges;
}

TEST(Layers, EveryIncludeOfTheDllsGoesDown)
{
    ASSERT_FALSE(root().empty()) << "SKYWEAVE_ROOT names the source tree";
    std::vector<std::string> unresolved;
    size_t files = 0;
    std::vector<edge> edges = source_edges(&unresolved, &files);
    ASSERT_GT(files, 50u) << "the sources were found under " << root();
    EXPECT_TRUE(unresolved.empty()) << "includes of no file, first: " << unresolved[0];

    std::set<std::string> crossing;
    for (const edge &e : edges)
        if (layer_of(e.file) != layer_of(e.included))
            crossing.insert(std::string(layer_of(e.file) ? layer_of(e.file)->folder : "?") + " -> " +
                            (layer_of(e.included) ? layer_of(e.included)->folder : "?"));
    ASSERT_FALSE(crossing.empty()) << "the layers include each other somewhere";

    std::vector<std::string> wrong = wrong_way(edges);
    std::string list;
    for (const std::string &w : wrong)
        list += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << "includes that go up a layer or across to the other DLL:" << list;
}

// The rule itself, on edges of its own: what is refused and what is not.
TEST(Layers, TheRuleRefusesUpwardSidewaysAndForeignEdges)
{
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
        {"sync/engine_win.cpp", "config/dialogs/dialogs.h", true},   // up
        {"config/paths_win.cpp", "module/startup.h", true},          // up
        {"module/base/worker_win.cpp", "config/settings.h", true},   // up from the bottom
        {"shared/system_calls.h", "module/base/worker.h", true},     // up from shared
        {"datalib/ipc_client_win.cpp", "module/base/worker.h", true}, // into the other DLL
        {"config/settings.h", "datalib/exchange.h", true},           // into the other DLL
        {"tools/x.cpp", "module/menu.h", true},                      // a folder of no layer
    };
    for (const auto &c : cases) {
        std::vector<std::string> wrong = wrong_way({{c.file, c.included}});
        EXPECT_EQ(!wrong.empty(), c.wrong) << c.file << " -> " << c.included;
    }
}

} // namespace
