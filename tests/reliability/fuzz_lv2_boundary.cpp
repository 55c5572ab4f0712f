// SPDX-License-Identifier: MIT
// The fuzzer of the LV2 edition's DSP library entry points (lv2_session.h).
#include "tests/reliability/fuzz_entry.h"
#include "tests/reliability/lv2_session.h"

namespace veltrim::reliability {
const FuzzTarget kFuzzTarget{"LV2", runLv2Session};
}
