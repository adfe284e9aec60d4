// The table of the DLLs' layers (layers.txt at the tree's top) and the rule it
// sets: a folder's sources include only their own folder, folders of a lower
// rank in the same DLL, and shared/ ("both"). Platform-free, on paths relative
// to the tree's top.
#pragma once

#include <string>
#include <vector>

struct layer {
    std::string folder; // relative to the top, without a trailing '/'
    int rank;           // 0 is the bottom; -1 on a row of dll "tests"
    std::string dll;    // "mod", "lib", "both" or "tests" (no DLL's code)
};

// The rows of the table's text; every line that is neither blank, a comment
// nor a row of four columns with a known dll and a rank (a number, or - for
// "tests") is reported in *errors as "line N: text". A folder named twice is
// reported too.
std::vector<layer> parse_layers(const std::string &text, std::vector<std::string> *errors);

// The layer of a path: the longest folder of the table that it lies in, or
// null.
const layer *layer_of(const std::vector<layer> &table, const std::string &path);

// Whether a source of from may include one of to.
bool include_allowed(const layer &from, const layer &to);

struct include_edge {
    std::string file;     // the including file
    std::string included; // what it includes
};

// The edges that go up, across to the other DLL or into or out of a folder of
// no layer, as "file -> included"; edges from a "tests" folder are not checked.
std::vector<std::string> wrong_way(const std::vector<layer> &table, const std::vector<include_edge> &edges);

// The folders that hold one of the files but that the table does not name
// (a file's own folder must be a row; lying in a row's folder is not enough),
// each once, in the order first met.
std::vector<std::string> unnamed_folders(const std::vector<layer> &table, const std::vector<std::string> &files);
