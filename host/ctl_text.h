// Text helpers of the host's control channel, shared by the host and by the
// native harness that talks to it: splitting a command line into words
// (double quotes with C escapes), quoting text for answers, hex bytes,
// numbers in decimal or 0x hex, and key=value fields of an answer line.
#ifndef SKYWEAVE_HOST_CTL_TEXT_H
#define SKYWEAVE_HOST_CTL_TEXT_H
#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>
#include <string>
#include <vector>

// Words separated by blanks; "..." groups, with \\ \" \n \r \t \xHH inside.
// 1, or 0 for an unterminated quote or a bad escape.
int ctl_split(const std::string &line, std::vector<std::string> *words);

// "..." with the escapes above for ", \, control and non-ASCII bytes.
std::string ctl_quote(const std::string &text);

// Lower-case hex, two digits a byte, no separators.
std::string ctl_hex(const void *data, size_t size);
// 1, or 0 for an odd length or a non-hex digit.
int ctl_unhex(const std::string &hex, std::vector<unsigned char> *out);

// Decimal (optionally signed) or 0x hex; the whole word must be a number.
int ctl_number(const std::string &word, int64_t *out);

// Finds key=value in an answer line; a quoted value is unquoted. 1/0.
int ctl_field(const std::string &line, const std::string &key, std::string *value);
// The same, as a number.
int ctl_field_number(const std::string &line, const std::string &key, int64_t *value);

// Appends one answer line (printf format, then "\n"), however long it is.
void ctl_vline(std::string *out, const char *fmt, va_list ap);

#endif
