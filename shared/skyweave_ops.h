/*
 * The nineteen operations of the data library, declared once for both sides:
 * skyweavedata exports them under these names, and skyweavemod binds them by
 * name into its library entry table. Every operation takes the host's main
 * window first (the IPC server listens there) and returns 1 for success (for
 * itsraining: it rains), 0 otherwise.
 *
 * C linkage, __cdecl, undecorated names (the library's .def file keeps them so).
 * The window is passed as an opaque pointer-sized handle so that this header
 * builds without windows.h.
 */
#ifndef SKYWEAVE_SHARED_SKYWEAVE_OPS_H
#define SKYWEAVE_SHARED_SKYWEAVE_OPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define SKYWEAVE_OP __cdecl
#else
#define SKYWEAVE_OP
#endif

typedef void *sw_window; /* an HWND */

/* readengineN / writeengineN, readautopilot / writeautopilot,
   readcontrolsurfaces / writecontrolsurfaces: window, the group's area */
typedef int (SKYWEAVE_OP *group_op_fn)(sw_window window, void *area);

/* readblock / writeblock: window, variable offset, size, area */
typedef int (SKYWEAVE_OP *block_op_fn)(sw_window window, uint32_t offset, uint32_t size, void *area);

/* readcloudsvisibility / writecloudsvisibility:
   window, clouds area, visibility area, clouds size, visibility size */
typedef int (SKYWEAVE_OP *clouds_op_fn)(sw_window window, void *clouds, void *visibility,
                                        uint32_t clouds_size, uint32_t visibility_size);

/* readpresstempwind / writepresstempwind:
   window, press area, temp area, wind area, press size, temp size, wind size */
typedef int (SKYWEAVE_OP *ptw_op_fn)(sw_window window, void *press, void *temp, void *wind,
                                     uint32_t press_size, uint32_t temp_size, uint32_t wind_size);

/* itsraining: window, altitude */
typedef int (SKYWEAVE_OP *rain_op_fn)(sw_window window, uint32_t altitude);

/* Group sizes, in bytes, of the fixed-size groups. */
enum {
    SW_ENGINE1_SIZE = 686,
    SW_ENGINE_SIZE = 622, /* engines 2, 3 and 4 */
    SW_CONTROLSURFACES_SIZE = 75,
    SW_AUTOPILOT_SIZE = 88,
    SW_CLOUD_AREA_SIZE = 600 /* what itsraining reads */
};

/* The exports, in the order in which the module binds them. */
#define SKYWEAVE_OPS(X)                                  \
    X(readcloudsvisibility, clouds_op_fn)                \
    X(writecloudsvisibility, clouds_op_fn)               \
    X(readpresstempwind, ptw_op_fn)                      \
    X(writepresstempwind, ptw_op_fn)                     \
    X(readengine1, group_op_fn)                          \
    X(writeengine1, group_op_fn)                         \
    X(readengine2, group_op_fn)                          \
    X(writeengine2, group_op_fn)                         \
    X(readengine3, group_op_fn)                          \
    X(writeengine3, group_op_fn)                         \
    X(readengine4, group_op_fn)                          \
    X(writeengine4, group_op_fn)                         \
    X(readcontrolsurfaces, group_op_fn)                  \
    X(writecontrolsurfaces, group_op_fn)                 \
    X(readautopilot, group_op_fn)                        \
    X(writeautopilot, group_op_fn)                       \
    X(readblock, block_op_fn)                            \
    X(writeblock, block_op_fn)                           \
    X(itsraining, rain_op_fn)

#ifdef __cplusplus
}
#endif

#endif
