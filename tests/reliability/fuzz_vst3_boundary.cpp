// SPDX-License-Identifier: MIT
// The fuzzer of the VST 3 edition's entry and interfaces (vst3_session.h).
#include "tests/reliability/fuzz_entry.h"
#include "tests/reliability/vst3_session.h"

namespace veltrim::reliability {
const FuzzTarget kFuzzTarget{"VST 3", runVst3Session, vst3SessionCalls};
}
