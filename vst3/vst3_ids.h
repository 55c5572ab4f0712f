// SPDX-License-Identifier: MIT
// The VST 3 edition's identities, which hosts save in sessions and automation and which must
// never change once released: the class ID, the parameter IDs and the program list's ID.
#pragma once

#include <cstdint>

#include "engine/params.h"
#include "vst3/vst3_abi.h"

namespace veltrim::vst3ids {

// The one class: processor and edit controller in one object.
inline constexpr ::vst3::Uid kClassId =
    ::vst3::makeUid(0xDA10A321, 0x046C4796, 0xBBE8A141, 0x1089B4D1);

// Parameters 0..7 are the eight controls in their table order; 8 selects a program.
inline constexpr ::vst3::ParamID kProgramParamId = kNumParams;
inline constexpr std::int32_t kParameterCount = kNumParams + 1;

// The root unit's one program list: the sixteen programs.
inline constexpr ::vst3::ProgramListID kProgramListId = 1;

}  // namespace veltrim::vst3ids
