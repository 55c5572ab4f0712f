// SPDX-License-Identifier: MIT
// The VST 2 edition's plug-in instance, a thin layer over the plug-in core.
#include "vst2/aplugin.h"

#include <cstdio>
#include <cstring>

#include "vst2/aplugin_editor.h"

namespace veltrim {
namespace {

void copyText(char* destination, const char* source) {
    std::strcpy(destination, source);
}

}  // namespace

// The base constructor has already filled the record, so the setters here replace its defaults,
// such as one input and its placeholder id. setEditor comes before setProgram, whose notifyEditor
// then finds an editor to update. suspend asks the host for its rate while construction is still
// under way; until the host has given one, the core is reset at 44100.
APlugin::APlugin(vst2::audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams), CoreEditorHost(core) {
    setEditor(new APluginEditor(this, *this));
    suspend();
    hasVu(false);
    setNumInputs(2);
    setNumOutputs(2);
    canMono(true);
    canProcessReplacing(true);
    isSynth(false);
    setUniqueID(kUniqueId);
    setInitialDelay(0);
    setProgram(0);
}

APlugin::~APlugin() {
    // The bridge (and a window still open) goes first, while the instance is whole.
    delete editor;
    // ~AudioEffect deletes the same pointer later; null makes that second delete do nothing.
    editor = nullptr;
}

void APlugin::setParameter(vst2::VstInt32 index, float value) {
    // The editor is updated only when the core answers true for the index and value.
    if (core.setParameter(index, value) && editor) editor->update();
}

float APlugin::getParameter(vst2::VstInt32 index) {
    return core.parameter(index);
}

void APlugin::setProgram(vst2::VstInt32 program) {
    // The dispatcher lets negative values through, so the lower bound has to be checked here. A
    // rejected program leaves both the selection and the editor as they were.
    if (program < 0 || program >= kNumPrograms) return;
    core.selectProgram(program);
    notifyEditor();
}

void APlugin::setProgramName(char* name) {
    core.program(core.currentProgram()).setName(name);
    notifyEditor();
}

void APlugin::getProgramName(char* name) {
    core.program(core.currentProgram()).copyName(name);
}

bool APlugin::getProgramNameIndexed(vst2::VstInt32 /*category*/, vst2::VstInt32 index, char* text) {
    // On false, text is left unwritten.
    if (index < 0 || index >= kNumPrograms) return false;
    core.program(index).copyName(text);
    return true;
}

void APlugin::notifyEditor() {
    // The session ignores it while its panel is closed.
    if (editor) editor->update();
}

void APlugin::getParameterLabel(vst2::VstInt32 /*index*/, char* label) {
    copyText(label, kParameterLabel);
}

void APlugin::getParameterDisplay(vst2::VstInt32 index, char* text) {
    if (index < 0) return;
    // An index past the end shows the last parameter, so kNumParams becomes kNumParams - 1, while
    // a negative one leaves text unwritten.
    if (index >= kNumParams) index = kNumParams - 1;
    // For a switch the buffer stays as the host passed it.
    if (kParameters[index].isSwitch) return;
    copyText(text, core.displayText(index).c_str());
}

void APlugin::getParameterName(vst2::VstInt32 index, char* text) {
    if (index < 0) return;
    if (index >= kNumParams) index = kNumParams - 1;
    copyText(text, kParameters[index].name);
}

void APlugin::suspend() {
    core.reset(updateSampleRate());
}

bool APlugin::getOutputProperties(vst2::VstInt32 index, vst2::VstPinProperties* properties) {
    if (index != 0 && index != 1) return false;
    // Pin numbers shown to the host start at 1: index 0 gives " 1" and index 1 gives " 2".
    std::snprintf(properties->label, sizeof properties->label, " %d", static_cast<int>(index) + 1);
    properties->flags = vst2::kVstPinIsActive | vst2::kVstPinIsStereo;
    return true;
}

bool APlugin::getEffectName(char* name) {
    copyText(name, kEffectName);
    return true;
}

bool APlugin::getVendorString(char* text) {
    copyText(text, kVendorName);
    return true;
}

bool APlugin::getProductString(char* text) {
    copyText(text, kProductName);
    return true;
}

template <bool Accumulate>
void APlugin::processBlock(float** inputs, float** outputs, vst2::VstInt32 sampleFrames) {
    // A changed rate resets the engine the way suspend does, which asks the host for the rate
    // once more.
    if (core.sampleRateChanged(updateSampleRate())) suspend();
    // The host's transport only in sync mode.
    TransportInfo transport{};
    // Stays null when sync is off or the host returns no time info. transport is declared outside
    // the branch because the core reads it through this pointer after the branch has ended.
    const TransportInfo* hostTransport = nullptr;
    if (core.syncEnabled()) {
        if (const vst2::VstTimeInfo* time = getTimeInfo(vst2::kVstTempoValid)) {
            transport = {time->tempo, time->samplePos};
            hostTransport = &transport;
        }
    }
    // If either array is missing, all four channel pointers go to the core as null, and neither
    // array is indexed.
    const bool buffers = inputs && outputs;
    core.processBlock(hostTransport, buffers ? inputs[0] : nullptr, buffers ? inputs[1] : nullptr,
                      buffers ? outputs[0] : nullptr, buffers ? outputs[1] : nullptr, sampleFrames,
                      Accumulate);
}

void APlugin::process(float** inputs, float** outputs, vst2::VstInt32 sampleFrames) {
    processBlock<true>(inputs, outputs, sampleFrames);
}

void APlugin::processReplacing(float** inputs, float** outputs, vst2::VstInt32 sampleFrames) {
    processBlock<false>(inputs, outputs, sampleFrames);
}

void APlugin::editorSetParameterAutomated(int index, float value) {
    // Runs setParameter on this instance first, which updates the core and the editor, then
    // reports the value to the host.
    setParameterAutomated(index, value);
}

}  // namespace veltrim
