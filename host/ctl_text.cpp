// Control channel text helpers (see ctl_text.h).
#include "host/ctl_text.h"
#include <stdio.h>

// Turns control channel text into words, bytes and numbers, and back. read_word() alone
// understands quotes and escapes: ctl_split() calls it for each word, ctl_field() first to find
// where a raw word ends and then to unquote the value, and ctl_quote() writes only escapes it can
// read back. The functions share no state, so they can be called in any order.
static int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads one word starting at i (not a blank). Returns the index after it, or
// (size_t)-1 on a bad quote or escape.
static size_t read_word(const std::string &s, size_t i, std::string *w)
{
    // Quotes may open and close anywhere in a word, so a"b c"d gives ab cd; outside them a
    // backslash is an ordinary character.
    w->clear();
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
        if (s[i] != '"') {
            *w += s[i++];
            continue;
        }
        i++;
        for (;;) {
            if (i >= s.size())
                return (size_t)-1;
            char c = s[i++];
            if (c == '"')
                break;
            if (c != '\\') {
                *w += c;
                continue;
            }
            if (i >= s.size())
                return (size_t)-1;
            char e = s[i++];
            switch (e) {
            case '\\': *w += '\\'; break;
            case '"': *w += '"'; break;
            case 'n': *w += '\n'; break;
            case 'r': *w += '\r'; break;
            case 't': *w += '\t'; break;
            case 'x': {
                // Both digits must be there: \x4 at the end of the text fails, \x41 gives 4 * 16 +
                // 1 = 65.
                if (i + 2 > s.size())
                    return (size_t)-1;
                int a = hexval(s[i]), b = hexval(s[i + 1]);
                if (a < 0 || b < 0)
                    return (size_t)-1;
                *w += (char)(a * 16 + b);
                i += 2;
                break;
            }
            default:
                return (size_t)-1;
            }
        }
    }
    return i;
}

int ctl_split(const std::string &line, std::vector<std::string> *words)
{
    words->clear();
    size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n'))
            i++;
        if (i >= line.size())
            return 1;
        // An empty pair of quotes gives an empty word yet moves i on by two, so the loop always
        // advances.
        std::string w;
        size_t next = read_word(line, i, &w);
        // The words before the bad one stay in the list.
        if (next == (size_t)-1)
            return 0;
        words->push_back(w);
        i = next;
    }
}

std::string ctl_quote(const std::string &text)
{
    std::string out = "\"";
    // Unsigned, so that byte 0xE9 prints as \xe9; a negative char would be sign-extended to more
    // digits.
    for (unsigned char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char b[8];
                snprintf(b, sizeof b, "\\x%02x", c);
                out += b;
            } else {
                out += (char)c;
            }
        }
    }
    return out + "\"";
}

std::string ctl_hex(const void *data, size_t size)
{
    static const char d[] = "0123456789abcdef";
    const unsigned char *p = (const unsigned char *)data;
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; i++) {
        out += d[p[i] >> 4];
        out += d[p[i] & 15];
    }
    return out;
}

int ctl_unhex(const std::string &hex, std::vector<unsigned char> *out)
{
    out->clear();
    if (hex.size() % 2)
        return 0;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int a = hexval(hex[i]), b = hexval(hex[i + 1]);
        // Bytes decoded so far stay in out: 41zz fails with 0x41 left there.
        if (a < 0 || b < 0)
            return 0;
        out->push_back((unsigned char)(a * 16 + b));
    }
    return 1;
}

int ctl_number(const std::string &w, int64_t *out)
{
    size_t i = 0;
    int neg = 0;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) {
        neg = w[i] == '-';
        i++;
    }
    if (i >= w.size())
        return 0;
    uint64_t v = 0;
    // A bare 0x is too short for this branch and fails in the decimal one, at the x.
    if (w.size() - i > 2 && w[i] == '0' && (w[i + 1] == 'x' || w[i + 1] == 'X')) {
        i += 2;
        for (; i < w.size(); i++) {
            int h = hexval(w[i]);
            // Above this limit one of the top four bits is set, and multiplying by 16 would lose
            // it.
            if (h < 0 || v > 0x0FFFFFFFFFFFFFFFull)
                return 0;
            v = v * 16 + (uint64_t)h;
        }
    } else {
        for (; i < w.size(); i++) {
            if (w[i] < '0' || w[i] > '9' || v > 922337203685477579ull)
                return 0;
            v = v * 10 + (uint64_t)(w[i] - '0');
        }
    }
    // The magnitude is checked before the sign is applied, so the negation cannot overflow.
    if (v > 0x7FFFFFFFFFFFFFFFull)
        return 0;
    *out = neg ? -(int64_t)v : (int64_t)v;
    return 1;
}

int ctl_field(const std::string &line, const std::string &key, std::string *value)
{
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            i++;
        size_t start = i;
        std::string w;
        size_t next = read_word(line, i, &w);
        // An empty word means the end of the line or a tab, which the skip above does not pass;
        // without this test i would never move.
        if (next == (size_t)-1 || next == start)
            return 0;
        // The raw word tells key from value; the value is unquoted.
        std::string raw = line.substr(start, next - start);
        // Matching whole raw words keeps quoted text from posing as a field: in a="x b=1" b=2 the
        // key b gives 2.
        if (raw.size() > key.size() && raw.compare(0, key.size(), key) == 0 && raw[key.size()] == '=') {
            std::string v;
            std::string rest = raw.substr(key.size() + 1);
            if (read_word(rest, 0, &v) == (size_t)-1)
                return 0;
            *value = v;
            return 1;
        }
        if (raw == key + "=") {
            value->clear();
            return 1;
        }
        i = next;
    }
    return 0;
}

int ctl_field_number(const std::string &line, const std::string &key, int64_t *value)
{
    // A missing field and a value that is no number both give 0, and value keeps what it held.
    std::string v;
    return ctl_field(line, key, &v) && ctl_number(v, value);
}

void ctl_vline(std::string *out, const char *fmt, va_list ap)
{
    va_list again;
    // The first vsnprintf uses up ap, so the second pass needs its own copy.
    va_copy(again, ap);
    char small[256];
    int n = vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(again);
        *out += "err format\n";
        return;
    }
    // n leaves out the closing zero: 255 characters still fit, 256 take the second pass.
    if ((size_t)n < sizeof small) {
        out->append(small, (size_t)n);
    } else {
        std::string big((size_t)n + 1, '\0');
        vsnprintf(&big[0], big.size(), fmt, again);
        out->append(big.data(), (size_t)n);
    }
    va_end(again);
    *out += "\n";
}
