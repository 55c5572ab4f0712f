// SPDX-License-Identifier: MIT
// The fuzzer of the CLAP edition's entry, factory, plug-in and extensions (clap_session.h).
#include "tests/reliability/clap_session.h"
#include "tests/reliability/fuzz_entry.h"

namespace veltrim::reliability {
const FuzzTarget kFuzzTarget{"CLAP", runClapSession, clapSessionCalls};
}
