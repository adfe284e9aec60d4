// Harness: where the Win32 tree is, test directories and host folders.
#include "tests/harness/harness.h"
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Prepares the folders that hosts run in and does the plain file work for it. Locations come from
// environment variables; a host folder is removed, made anew with its modules directory, filled
// with the chosen files and given an optional ini. Files placed there may share their contents
// with the build tree through hard links, so both writing and copying unlink the target name
// first. Failure comes back as 0 or an empty string, and a folder left half made stays until the
// next call for the same path removes it.
std::string harness_win32_dir(void)
{
    const char *d = getenv("SKYWEAVE_WIN32_DIR");
    return d ? d : "";
}

std::string harness_simhost_path(void)
{
    return harness_win32_dir() + "/host/simhost.exe";
}

std::string harness_modules_dir(void)
{
    return harness_win32_dir() + "/modules";
}

// lstat does not follow symbolic links, so a link to a directory is unlinked itself and what it
// points to stays.
static void remove_tree(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        DIR *d = opendir(path.c_str());
        if (d) {
            struct dirent *e;
            while ((e = readdir(d)) != nullptr) {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                    continue;
                remove_tree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Makes each missing parent in turn: for "/tmp/a" first "/tmp", where EEXIST is accepted, then
// "/tmp/a". Starting at 1 keeps a leading slash from giving an empty path.
static int make_dirs(const std::string &path)
{
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            std::string p = path.substr(0, i);
            if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST)
                return 0;
        }
    }
    return 1;
}

std::string harness_test_dir(const std::string &name)
{
    const char *t = getenv("SKYWEAVE_TEST_TMP");
    std::string base = std::string(t && *t ? t : "/tmp") + "/skyweave-" + std::to_string(getpid());
    std::string dir = base + "/" + name;
    remove_tree(dir);
    make_dirs(dir);
    return dir;
}

int harness_write_file(const std::string &path, const std::string &text)
{
    unlink(path.c_str());   // never write through a hard link into the build tree
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose writes out what is still buffered, so a full disk may show only here.
    return fclose(f) == 0 && ok;
}

std::string harness_read_file(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "";
    std::string s;
    char b[65536];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0)
        s.append(b, n);
    fclose(f);
    return s;
}

// A hard link where the file system allows it (the DLLs are large and every
// host folder needs them), else a copy.
static int copy_file(const std::string &from, const std::string &to)
{
    unlink(to.c_str());
    if (link(from.c_str(), to.c_str()) == 0)
        return 1;
    // Opening the file first tells a missing source from an empty one; harness_read_file returns
    // "" for both.
    std::string data;
    FILE *f = fopen(from.c_str(), "rb");
    if (!f)
        return 0;
    fclose(f);
    data = harness_read_file(from);
    return harness_write_file(to, data);
}

int harness_add_module(const std::string &dir, const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return copy_file(path, dir + "/modules/" + name);
}

int harness_make_folder(const std::string &parent, const std::string &name, unsigned modules,
                        const char *ini, std::string *dir)
{
    std::string d = parent + "/" + name;
    remove_tree(d);
    if (!make_dirs(d + "/modules"))
        return 0;
    static const struct {
        unsigned bit;
        const char *file;
    } files[] = {{HARNESS_MOD_SKYWEAVE, "skyweavemod.dll"},
                 {HARNESS_MOD_DATA, "skyweavedata.ext"},
                 {HARNESS_MOD_IPC, "ipcserver.dll"}};
    for (const auto &f : files)
        if ((modules & f.bit) && !copy_file(harness_modules_dir() + "/" + f.file, d + "/modules/" + f.file))
            return 0;
    if (ini) {
        std::string text;
        // A line end that already has its CR is left alone: "a\r\nb\n" becomes "a\r\nb\r\n". The
        // test against ini keeps p[-1] from reading before the text.
        for (const char *p = ini; *p; p++) {
            if (*p == '\n' && (p == ini || p[-1] != '\r'))
                text += '\r';
            text += *p;
        }
        if (!harness_write_file(d + "/skyweavemod.ini", text))
            return 0;
    }
    *dir = d;
    return 1;
}
