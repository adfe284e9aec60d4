/*
 * Skyweave's version, spelled once for the whole tree: both DLLs' version
 * resources, the log's opening line, the rig's status reports and the
 * archive's name (tools/dist.sh reads the three numbers from here).
 */
#ifndef SKYWEAVE_SHARED_VERSION_H
#define SKYWEAVE_SHARED_VERSION_H

#define SKYWEAVE_VERSION_MAJOR 1
#define SKYWEAVE_VERSION_MINOR 1
#define SKYWEAVE_VERSION_PATCH 0

#define SKYWEAVE_VERSION_TEXT_(a, b, c) #a "." #b "." #c
#define SKYWEAVE_VERSION_TEXT(a, b, c) SKYWEAVE_VERSION_TEXT_(a, b, c)
#define SKYWEAVE_VERSION_STRING \
    SKYWEAVE_VERSION_TEXT(SKYWEAVE_VERSION_MAJOR, SKYWEAVE_VERSION_MINOR, SKYWEAVE_VERSION_PATCH)

#endif
