/*
 * The sync engine: the loop of the sync thread. A server reads one data group
 * at a time in a cycle of ten packet types and broadcasts it; a client receives
 * each datagram and writes what it carries into its simulator.
 */
#ifndef SKYWEAVE_SYNC_ENGINE_H
#define SKYWEAVE_SYNC_ENGINE_H

#include <windows.h>

DWORD WINAPI sync_thread_routine(LPVOID);

#endif
