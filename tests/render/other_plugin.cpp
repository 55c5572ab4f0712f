// SPDX-License-Identifier: MIT
// A well-formed VST 2 plug-in that is some other effect: a host sees a different unique ID and
// name. veltrim-render must refuse to render through it.
#include <cstring>

#include "vst2/aeffect.h"

namespace {

vst2::VstIntPtr dispatcher(vst2::AEffect*, vst2::VstInt32 opcode, vst2::VstInt32, vst2::VstIntPtr,
                           void* ptr, float) {
    if (opcode == vst2::effGetEffectName && ptr) {
        std::strcpy(static_cast<char*>(ptr), "Other Flanger");
        return 1;
    }
    return opcode == vst2::effClose ? 1 : 0;
}

void process(vst2::AEffect*, float**, float**, vst2::VstInt32) {}
void setParameter(vst2::AEffect*, vst2::VstInt32, float) {}
float getParameter(vst2::AEffect*, vst2::VstInt32) {
    return 0.0f;
}

vst2::AEffect makeEffect() {
    vst2::AEffect effect{};
    effect.magic = vst2::kEffectMagic;
    effect.dispatcher = dispatcher;
    effect.process = process;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.processReplacing = process;
    effect.numPrograms = 1;
    effect.numParams = 1;
    effect.numInputs = 2;
    effect.numOutputs = 2;
    effect.uniqueID = vst2::fourCC('O', 't', 'h', 'r');
    effect.version = 1;
    return effect;
}

vst2::AEffect theEffect = makeEffect();

}  // namespace

extern "C" __attribute__((visibility("default")))
vst2::AEffect* otherPluginMain(vst2::audioMasterCallback) __asm__("main");

extern "C" vst2::AEffect* otherPluginMain(vst2::audioMasterCallback) {
    return &theEffect;
}
