// The in-memory INI used by the settings tests and fuzz target (see ini_text.h).
#include "tests/settings/ini_text.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

// Turns INI text into a list of entries and serves it through the settings_io callbacks, whose
// context is the ini_text itself. Both readers look entries up through find, and a write changes
// the same list, so a later read sees it. The ini_text must outlive the settings_io made from it,
// which holds only a bare pointer.
static std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r'))
        a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        b--;
    return s.substr(a, b - a);
}

void ini_text::parse(const char *text, size_t length)
{
    entries.clear();
    std::string section;
    size_t i = 0;
    while (i < length) {
        size_t end = i;
        while (end < length && text[end] != '\n')
            end++;
        std::string line = trim(std::string(text + i, end - i));
        // Steps past the newline; after an unterminated last line this is length + 1, which also
        // ends the loop.
        i = end + 1;
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name.
            section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim(line.substr(0, eq));
        // The first of duplicate keys wins; later ones are dropped.
        if (!find(section, key))
            entries.push_back({section, key, trim(line.substr(eq + 1))});
    }
}

// The result points into entries, so a parse or an added entry can invalidate it.
const ini_entry *ini_text::find(const std::string &section, const std::string &key) const
{
    for (const ini_entry &e : entries)
        if (strcasecmp(e.section.c_str(), section.c_str()) == 0 &&
            strcasecmp(e.key.c_str(), key.c_str()) == 0)
            return &e;
    return nullptr;
}

static uint32_t read_int(void *context, const char *section, const char *key, uint32_t def)
{
    const ini_entry *e = static_cast<ini_text *>(context)->find(section, key);
    if (!e || e->value.empty())
        return def;
    const char *p = e->value.c_str();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    uint32_t value = 0;
    if (p[0] == '0' && p[1] == 'x') {
        for (p += 2; isxdigit((unsigned char)*p); p++)
            value = value * 16 + (uint32_t)(isdigit((unsigned char)*p) ? *p - '0' : (tolower(*p) - 'a' + 10));
    } else {
        // Stops at the first non-digit: "5 ; five" gives 5, and "abc" gives 0, not the default.
        for (; isdigit((unsigned char)*p); p++)
            value = value * 10 + (uint32_t)(*p - '0');
    }
    // Negation wraps modulo 2^32, so "-1" gives 4294967295.
    return negative ? 0u - value : value;
}

static void read_text(void *context, const char *section, const char *key, const char *def,
                      char *out, size_t size)
{
    const ini_entry *e = static_cast<ini_text *>(context)->find(section, key);
    const char *value = e ? e->value.c_str() : def;
    strncpy(out, value, size - 1);
    // strncpy leaves no terminator when the value fills the space; size must be at least 1.
    out[size - 1] = 0;
}

static void write_text(void *context, const char *section, const char *key, const char *value)
{
    ini_text *ini = static_cast<ini_text *>(context);
    // Logged even when the value is unchanged, so writes counts calls.
    ini->writes.push_back({section, key, value});
    for (ini_entry &e : ini->entries)
        if (strcasecmp(e.section.c_str(), section) == 0 && strcasecmp(e.key.c_str(), key) == 0) {
            e.value = value;
            return;
        }
    ini->entries.push_back({section, key, value});
}

settings_io ini_text::io()
{
    return settings_io{this, read_int, read_text, write_text};
}
