// SPDX-License-Identifier: MIT
// What every plug-in library does when a host loads it, whatever its format.
#include "plugin/library_load.h"
#include "plugin/parameters.h"

namespace {

// The host's floating-point traps cannot reach the flanger's arithmetic, and the value texts
// take the user's decimal separator, read once here rather than on every text.
__attribute__((constructor)) void onLibraryLoad() {
    veltrim::maskFloatingPointExceptions();
    veltrim::readDecimalSeparator();
}

}  // namespace
