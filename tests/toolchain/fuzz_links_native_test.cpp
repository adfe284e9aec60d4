// Every fuzz target sees the code it feeds: each static library it links (the
// build lists them per target in <native>/fuzz_links/<target>.txt, each line
// "name archive") is built with libFuzzer's coverage, so that every object of
// the archive that holds code carries the coverage counters' section. An
// archive built without it gives the fuzzer no coverage of its code, and the
// fuzzer then keeps next to no inputs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct member {
    std::string name;
    bool code = false;        // a .text section of some size
    bool instrumented = false; // the counters of -fsanitize=fuzzer-no-link
};

// The objects of an archive and their sections, from objdump -h.
std::vector<member> members_of(const std::string &archive)
{
    std::vector<member> out;
    std::string command = "objdump -h '" + archive + "' 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        size_t format = l.find(":     file format");
        if (format != std::string::npos) {
            out.push_back(member());
            out.back().name = l.substr(0, format);
            continue;
        }
        if (out.empty())
            continue;
        std::istringstream words(l);
        std::string index, section, size;
        if (!(words >> index >> section >> size) || index.empty() || index[0] < '0' || index[0] > '9')
            continue;
        if (section.compare(0, 5, ".text") == 0 && std::stoul(size, nullptr, 16) > 0)
            out.back().code = true;
        if (section == "__sancov_cntrs")
            out.back().instrumented = true;
    }
    pclose(p);
    return out;
}

} // namespace

TEST(FuzzTargets, EveryLibraryTheyLinkIsInstrumented)
{
    const std::string dir = SKYWEAVE_FUZZ_LINKS;
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << "no list of what the fuzz targets link in " << dir;
    std::vector<std::string> lists;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0)
            lists.push_back(n);
    }
    closedir(d);
    ASSERT_GE(lists.size(), 7u) << "fewer fuzz targets listed than the suite has";
    int archives = 0;
    for (const std::string &list : lists) {
        std::ifstream in(dir + "/" + list);
        std::string name, archive;
        while (in >> name >> archive) {
            archives++;
            std::vector<member> objects = members_of(archive);
            EXPECT_FALSE(objects.empty()) << list << ": no objects read from " << archive;
            for (const member &m : objects)
                EXPECT_TRUE(!m.code || m.instrumented)
                    << list << ": " << name << " (" << m.name << ") is built without the fuzzer's coverage";
        }
    }
    EXPECT_GE(archives, 6) << "the fuzz targets that link libraries list none";
}
