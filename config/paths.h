/*
 * The start-up paths: the host's folder, the settings file in it and the data
 * library below it. Built by the start-up sequence, and by Config... before
 * the first start-up so that the dialog reads and writes the right file.
 */
#ifndef SKYWEAVE_CONFIG_PATHS_H
#define SKYWEAVE_CONFIG_PATHS_H

/* The folder and the two paths from the current directory; false (with a
   message, and the ready flag cleared) when the folder is too long for them,
   which are then left empty. */
bool build_startup_paths(void);

#endif
