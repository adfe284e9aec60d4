// What the control channel's command files share: the answer's final line,
// a number word, and the entry points of the command families, which
// command_run (sh_commands.cpp) calls by the command's first word.
#ifndef SKYWEAVE_HOST_SH_COMMANDS_H
#define SKYWEAVE_HOST_SH_COMMANDS_H
#include <stdint.h>
#include <string>
#include <vector>

// Appends the final line, "ok ..." or "err KIND ...", printf-style.
void fin(std::string *a, const char *fmt, ...);
// Word i of w as a number (decimal or 0x hex); 0 when it is missing or not one.
int num(const std::vector<std::string> &w, size_t i, int64_t *v);

// sh_commands_sim.cpp: the globals block, the position, the key and position logs.
void cmd_globals(const std::vector<std::string> &w, std::string *a);
void cmd_log(const std::vector<std::string> &w, std::string *a, int pos);   // pos: poslog, else keylog
void cmd_pos(const std::vector<std::string> &w, std::string *a);

// sh_commands_ipc.cpp: the IPC server module's variable space and options,
// its "UIPCMAIN" window, the weather written through it.
void cmd_ipc(const std::vector<std::string> &w, std::string *a);
void cmd_uipc(std::string *a);
void cmd_weather(const std::vector<std::string> &w, std::string *a);

#endif
