/*
 * Declares the nineteen exports from the one shared declaration of their
 * types, so that a definition whose arguments or convention drifted from what
 * the module binds does not compile.
 */
#ifndef SKYWEAVE_DATALIB_EXPORTS_H
#define SKYWEAVE_DATALIB_EXPORTS_H

#include <type_traits>

#include "shared/skyweave_ops.h"

extern "C" {
#define SKYWEAVE_DECLARE_EXPORT(name, fn) std::remove_pointer<fn>::type name;
SKYWEAVE_OPS(SKYWEAVE_DECLARE_EXPORT)
#undef SKYWEAVE_DECLARE_EXPORT
}

#endif
