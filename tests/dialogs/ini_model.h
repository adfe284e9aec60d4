/*
 * A small model of a profile (INI) file as the Win32 profile writer keeps it
 * on this system: sections and keys in file order, names matched without
 * regard to case, a new key appended to its section, a new section appended
 * to the file, values stripped of surrounding spaces, CRLF lines and no blank
 * lines. The end-to-end tests build a host's settings file with it and predict
 * the exact bytes that the dialog's OK leaves behind.
 */
#ifndef SKYWEAVE_TESTS_DIALOGS_INI_MODEL_H
#define SKYWEAVE_TESTS_DIALOGS_INI_MODEL_H

#include <strings.h>

#include <string>
#include <utility>
#include <vector>

struct ini_model {
    struct section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };
    std::vector<section> sections;

    static std::string strip(const std::string &v)
    {
        size_t b = v.find_first_not_of(' ');
        if (b == std::string::npos)
            return "";
        size_t e = v.find_last_not_of(' ');
        return v.substr(b, e - b + 1);
    }

    ini_model &set(const std::string &sec, const std::string &key, const std::string &value)
    {
        section *s = NULL;
        for (section &x : sections)
            if (strcasecmp(x.name.c_str(), sec.c_str()) == 0)
                s = &x;
        if (!s) {
            sections.push_back({sec, {}});
            s = &sections.back();
        }
        for (auto &k : s->keys)
            if (strcasecmp(k.first.c_str(), key.c_str()) == 0) {
                k.second = strip(value);
                return *this;
            }
        s->keys.push_back({key, strip(value)});
        return *this;
    }

    ini_model &remove(const std::string &sec, const std::string &key)
    {
        for (section &x : sections)
            if (strcasecmp(x.name.c_str(), sec.c_str()) == 0)
                for (size_t i = 0; i < x.keys.size(); i++)
                    if (strcasecmp(x.keys[i].first.c_str(), key.c_str()) == 0)
                        x.keys.erase(x.keys.begin() + i--);
        return *this;
    }

    std::string bytes() const
    {
        std::string out;
        for (const section &s : sections) {
            out += "[" + s.name + "]\r\n";
            for (const auto &k : s.keys)
                out += k.first + "=" + k.second + "\r\n";
        }
        return out;
    }
};

#endif
