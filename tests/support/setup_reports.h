/*
 * The network error reports of the transport's set-up steps as the Win32
 * tests read them back from the boxes they caught: "Network error %d on %s()
 * in routine %s()." split into routine, function and code (a box of another
 * text comes back as routine "?" with its text as the function).
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_SETUP_REPORTS_H
#define SKYWEAVE_TESTS_SUPPORT_SETUP_REPORTS_H

#include <stdio.h>

#include <string>
#include <vector>

#include "tests/support/box_catcher.h"

struct setup_report {
    std::string routine, function;
    int code;
};

inline std::vector<setup_report> reports_of(const box_catcher &boxes)
{
    std::vector<setup_report> out;
    for (const caught_box &b : boxes.boxes) {
        int code;
        char function[64], routine[64];
        if (sscanf(b.text.c_str(), "Network error %d on %63[^(]() in routine %63[^(]().", &code,
                   function, routine) == 3)
            out.push_back({routine, function, code});
        else
            out.push_back({"?", b.text, 0});
    }
    return out;
}

/* " routine/function/code" for each, or " (none)". */
inline std::string reports_text(const std::vector<setup_report> &reports)
{
    std::string t;
    for (const setup_report &r : reports)
        t += " " + r.routine + "/" + r.function + "/" + std::to_string(r.code);
    return t.empty() ? " (none)" : t;
}

#endif
