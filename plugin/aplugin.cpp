// SPDX-License-Identifier: MIT
#include "plugin/aplugin.h"

#include <cstdio>
#include <cstring>

#include "editor/aplugin_editor.h"
#include "plugin/parameters.h"

namespace veltrim {
namespace {

void copyText(char* destination, const char* source) {
    std::strcpy(destination, source);
}

}  // namespace

APlugin::APlugin(vst2::audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    // Each instance gets its own copy of the factory programs, because setParameter() writes edits
    // back into the bank. The factory table itself is never changed.
    for (int i = 0; i < kNumPrograms; ++i) {
        for (int p = 0; p < kNumParams; ++p)
            programs[i].values[p].store(factoryPresets[i].values[p], std::memory_order_relaxed);
        programs[i].setName(factoryPresets[i].name);
    }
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
    curProgram.store(0, std::memory_order_relaxed);
    // Needs the bank filled above: this copies program 0 into `params`, the values that
    // getParameter() and the displays read.
    setProgram(0);
}

APlugin::~APlugin() {
    // The bridge (and a window still open) goes first, while the instance is whole.
    delete editor;
    editor = nullptr;
    editorClosed.store(true, std::memory_order_relaxed);
}

void APlugin::setParameter(vst2::VstInt32 index, float value) {
    if (value > 1.0f)
        value = 1.0f;
    else if (!(value >= 0.0f))  // negative values and NaN
        value = 0.0f;
    if (index < 0 || index >= kNumParams) return;
    params[index].store(value, std::memory_order_relaxed);
    // The edit is stored in the current program too, so it is still there when the host switches
    // away and back.
    programs[curProgram.load(std::memory_order_relaxed)].values[index].store(
        value, std::memory_order_relaxed);
    if (editor) editor->update();
}

float APlugin::getParameter(vst2::VstInt32 index) {
    // Above the last index reads the last parameter; below the first reads the first.
    if (index >= kNumParams) index = kNumParams - 1;
    if (index < 0) index = 0;
    return params[index].load(std::memory_order_relaxed);
}

void APlugin::setProgram(vst2::VstInt32 program) {
    if (program < 0 || program >= kNumPrograms) return;
    // The new number must be stored before the loop. setParameter() writes each value back into
    // the current program, so going from program 2 to 5 in the other order would overwrite program
    // 2 with the values of 5.
    curProgram.store(program, std::memory_order_relaxed);
    for (int i = 0; i < kNumParams; ++i)
        setParameter(i, programs[program].values[i].load(std::memory_order_relaxed));
    notifyEditor();
}

void APlugin::setProgramName(char* name) {
    programs[curProgram.load(std::memory_order_relaxed)].setName(name);
    notifyEditor();
}

void APlugin::getProgramName(char* name) {
    programs[curProgram.load(std::memory_order_relaxed)].copyName(name);
}

// The category is ignored, as there is one flat bank. An index outside it returns false and leaves
// `text` untouched.
bool APlugin::getProgramNameIndexed(vst2::VstInt32 /*category*/, vst2::VstInt32 index, char* text) {
    if (index < 0 || index >= kNumPrograms) return false;
    programs[index].copyName(text);
    return true;
}

void APlugin::notifyEditor() {
    if (!editorClosed.load(std::memory_order_relaxed) && editor) editor->update();
}

void APlugin::getParameterLabel(vst2::VstInt32 /*index*/, char* label) {
    copyText(label, kParameterLabel);
}

void APlugin::getParameterDisplay(vst2::VstInt32 index, char* text) {
    if (index < 0) return;
    if (index >= kNumParams) index = kNumParams - 1;
    if (kParameters[index].isSwitch) return;
    // The text of one parameter can depend on another: Rate shows hertz, or a note value when Sync
    // is on, so all values are passed along. With a sync note length of 32, for example, Rate
    // reads "1/4", from 128 / 32. Switches return earlier and leave the host's text as it was.
    float values[kNumParams];
    for (int i = 0; i < kNumParams; ++i) values[i] = params[i].load(std::memory_order_relaxed);
    copyText(text, parameterDisplayText(index, values, engine.syncNoteLength()).c_str());
}

void APlugin::getParameterName(vst2::VstInt32 index, char* text) {
    if (index < 0) return;
    if (index >= kNumParams) index = kNumParams - 1;
    copyText(text, kParameters[index].name);
}

// Also run by the constructor, so the engine has been reset at the host's sample rate before the
// first block.
void APlugin::suspend() {
    engine.reset(updateSampleRate());
}

bool APlugin::getOutputProperties(vst2::VstInt32 index, vst2::VstPinProperties* properties) {
    if (index != 0 && index != 1) return false;
    // Pins count from 0 but are labelled from 1: index 0 gives " 1".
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

// The shared body of both VST 2 entry points. `Accumulate` is passed to the engine: true for
// process(), which by the VST 2 convention adds to the outputs, false for processReplacing(),
// which overwrites them.
template <bool Accumulate>
void APlugin::processBlock(float** inputs, float** outputs, vst2::VstInt32 sampleFrames) {
    // The rate is read again for every block, so a change without a suspend() reaches the engine
    // before its controls are updated.
    engine.checkSampleRate(updateSampleRate());
    // The host's transport only in sync mode; the engine keeps the free rate for a block
    // without one, or with a tempo or position it cannot use.
    TransportInfo transport{};
    // Stays null when sync is off or the host returns no time information. Otherwise it points at
    // the local copy, which lives only as long as this call.
    const TransportInfo* hostTransport = nullptr;
    if (engine.syncEnabled()) {
        if (const vst2::VstTimeInfo* time = getTimeInfo(vst2::kVstTempoValid)) {
            transport = {time->tempo, time->samplePos};
            hostTransport = &transport;
        }
    }
    // Comes before the buffer checks on purpose of order: a block with no frames or a missing
    // channel still updates the controls, then returns without touching the outputs.
    engine.updateControls(hostTransport);
    if (sampleFrames <= 0 || !inputs || !outputs || !inputs[0] || !inputs[1] || !outputs[0] ||
        !outputs[1])
        return;
    engine.processBlock(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, Accumulate);
}

void APlugin::process(float** inputs, float** outputs, vst2::VstInt32 sampleFrames) {
    processBlock<true>(inputs, outputs, sampleFrames);
}

void APlugin::processReplacing(float** inputs, float** outputs, vst2::VstInt32 sampleFrames) {
    processBlock<false>(inputs, outputs, sampleFrames);
}

// An index out of range reads 0 here, whereas getParameter() falls back to the nearest valid
// parameter.
float APlugin::editorParameter(int index) const {
    return index >= 0 && index < kNumParams ? params[index].load(std::memory_order_relaxed) : 0.0f;
}

std::uint16_t APlugin::editorSyncNoteLength() const {
    return engine.syncNoteLength();
}

// Goes through the VST 2 automation call instead of storing into `params` directly, so the host
// learns of the edit and can record it.
void APlugin::editorSetParameterAutomated(int index, float value) {
    setParameterAutomated(index, value);
}

}  // namespace veltrim
