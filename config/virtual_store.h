/*
 * Windows' file virtualization (Vista and later): a program without
 * administrator rights that writes into a protected folder such as Program
 * Files writes, without knowing it, into the user's VirtualStore, and reads
 * its copy from there once one exists. The simulator's INI file and log are
 * then not where the user looks. The folder where they really are is
 * %LOCALAPPDATA%\VirtualStore followed by the folder's path without its
 * drive. The rule, platform-free; the check of the process is in
 * virtual_store_win.cpp.
 */
#ifndef SKYWEAVE_CONFIG_VIRTUAL_STORE_H
#define SKYWEAVE_CONFIG_VIRTUAL_STORE_H

#include <stddef.h>

/* The VirtualStore folder of the folder that holds `file` (a path "X:\...")
   under the user's local application data folder. False, with out empty,
   when there is none to give: no local application data folder, a path
   without a drive (a network share is not virtualized), or not enough room. */
bool virtual_store_folder(const char *local_app_data, const char *file, char *out, size_t size);

#endif
