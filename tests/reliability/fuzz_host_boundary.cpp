// SPDX-License-Identifier: MIT
// The fuzzer of the VST 2 plug-in's whole host boundary (host_session.h).
#include "tests/reliability/fuzz_entry.h"
#include "tests/reliability/host_session.h"

namespace veltrim::reliability {
const FuzzTarget kFuzzTarget{"host", runHostSession, nullptr, prepareProcessForSessions};
}
