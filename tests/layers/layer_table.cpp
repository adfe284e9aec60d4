#include "tests/layers/layer_table.h"

#include <algorithm>
#include <sstream>

std::vector<layer> parse_layers(const std::string &text, std::vector<std::string> *errors)
{
    std::vector<layer> table;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::istringstream row(line);
        std::string folder, rank, dll, cmake, extra;
        bool ok = static_cast<bool>(row >> folder >> rank >> dll >> cmake) && !(row >> extra);
        ok = ok && (dll == "mod" || dll == "lib" || dll == "both" || dll == "tests");
        ok = ok && folder.back() != '/' && folder[0] != '/';
        int value = -1;
        if (ok && dll == "tests")
            ok = rank == "-";
        else if (ok) {
            ok = !rank.empty() && rank.size() < 4 &&
                 std::all_of(rank.begin(), rank.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (ok)
                value = std::stoi(rank);
        }
        for (const layer &l : table)
            ok = ok && l.folder != folder;
        if (ok)
            table.push_back({folder, value, dll});
        else
            errors->push_back("line " + std::to_string(number) + ": " + line);
    }
    return table;
}

const layer *layer_of(const std::vector<layer> &table, const std::string &path)
{
    const layer *best = nullptr;
    for (const layer &l : table) {
        std::string f = l.folder + "/";
        if (path.compare(0, f.size(), f) == 0 && (!best || l.folder.size() > best->folder.size()))
            best = &l;
    }
    return best;
}

bool include_allowed(const layer &from, const layer &to)
{
    if (&from == &to)
        return true;
    if (from.dll == "tests" || to.dll == "tests")
        return false;
    bool same_dll = to.dll == "both" || to.dll == from.dll;
    return same_dll && to.rank < from.rank;
}

std::vector<std::string> wrong_way(const std::vector<layer> &table, const std::vector<include_edge> &edges)
{
    std::vector<std::string> wrong;
    for (const include_edge &e : edges) {
        const layer *from = layer_of(table, e.file);
        if (from && from->dll == "tests")
            continue;
        const layer *to = layer_of(table, e.included);
        if (!from || !to || !include_allowed(*from, *to))
            wrong.push_back(e.file + " -> " + e.included);
    }
    return wrong;
}

std::vector<std::string> unnamed_folders(const std::vector<layer> &table, const std::vector<std::string> &files)
{
    std::vector<std::string> unnamed;
    for (const std::string &file : files) {
        size_t slash = file.rfind('/');
        std::string folder = slash == std::string::npos ? "" : file.substr(0, slash);
        bool named = std::any_of(table.begin(), table.end(), [&](const layer &l) { return l.folder == folder; });
        if (!named && std::find(unnamed.begin(), unnamed.end(), folder) == unnamed.end())
            unnamed.push_back(folder);
    }
    return unnamed;
}
