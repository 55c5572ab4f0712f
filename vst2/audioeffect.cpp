// SPDX-License-Identifier: MIT
// Opcode decoding and the base answers of the VST 2 layer.
#include "vst2/audioeffect.h"

#include <climits>
#include <cmath>

namespace vst2 {
namespace {

AudioEffect* instanceOf(AEffect* effect) {
    // The constructor stores object as an AudioEffect pointer, so the cast back from void must
    // name that same type. A derived class with several bases, cast straight from void, could
    // yield a wrong address.
    return effect ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

VstIntPtr dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                        void* ptr, float opt) {
    AudioEffect* instance = instanceOf(effect);
    // The call is virtual, so an AudioEffectX instance sees the opcode first and passes on what it
    // does not handle. A null record or a null object answers 0.
    return instance ? instance->dispatcher(opcode, index, value, ptr, opt) : 0;
}

void processEntry(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames) {
    if (AudioEffect* instance = instanceOf(effect))
        instance->process(inputs, outputs, sampleFrames);
}

void processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                           VstInt32 sampleFrames) {
    if (AudioEffect* instance = instanceOf(effect))
        instance->processReplacing(inputs, outputs, sampleFrames);
}

void setParameterEntry(AEffect* effect, VstInt32 index, float value) {
    if (AudioEffect* instance = instanceOf(effect)) instance->setParameter(index, value);
}

float getParameterEntry(AEffect* effect, VstInt32 index) {
    AudioEffect* instance = instanceOf(effect);
    return instance ? instance->getParameter(index) : 0.0f;
}

}  // namespace

// The record starts zeroed, so the flags and the initial delay are 0 until a derived constructor
// sets them. The entries are plain functions, since the host calls through C pointers; each finds
// its instance through object.
AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : numPrograms(numPrograms), numParams(numParams), audioMaster(audioMaster) {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
}

AudioEffect::~AudioEffect() {
    // A derived destructor that deletes the editor earlier must also set it to null, or it would
    // be deleted twice.
    delete editor;
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    // Attaching null clears the flag again, so the host is told of an editor only while one is
    // set.
    setFlag(effFlagsHasEditor, editor != nullptr);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
    // Without a host callback every request answers 0. The rate and block size then keep their
    // stored values, and getTimeInfo gives null.
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    // The value is stored before the host hears of it, so a host that calls getParameter from
    // inside the callback reads the new one.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

double AudioEffect::updateSampleRate() {
    // The host may answer by dispatching effSetSampleRate before this call returns. If it sends
    // 48000 that way, the load below already yields 48000; if it sends nothing, the previous rate
    // stands.
    callHost(audioMasterGetSampleRate);
    return sampleRate.load(std::memory_order_relaxed);
}

VstInt32 AudioEffect::updateBlockSize() {
    callHost(audioMasterGetBlockSize);
    return blockSize.load(std::memory_order_relaxed);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effClose:
            close();
            delete this;  // nothing of the instance may be touched after this
            return 1;
        // With a 64-bit value, -4294967296 is below the program count but its low 32 bits are 0,
        // so a bare cast would select program 0. It is passed as -1 instead. 4294967296 fails the
        // first test and is dropped.
        case effSetProgram:
            // Every value below the program count reaches setProgram, which ignores what it
            // cannot use; a value outside the 32-bit range must not wrap into a valid index.
            if (value < numPrograms)
                setProgram(value < INT32_MIN ? -1 : static_cast<VstInt32>(value));
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName:
            if (text) setProgramName(text);
            return 0;
        case effGetProgramName:
            if (text) getProgramName(text);
            return 0;
        case effGetParamLabel:
            if (text) getParameterLabel(index, text);
            return 0;
        case effGetParamDisplay:
            if (text) getParameterDisplay(index, text);
            return 0;
        case effGetParamName:
            if (text) getParameterName(index, text);
            return 0;
        case effGetVu: {
            // Scales 1.0 to 32767, and the cast drops the fraction, so 0.5 gives 16383. NaN,
            // infinity and magnitudes of 2147483647 or more answer 0, because converting a
            // floating-point value that does not fit the integer type is undefined.
            const double vu = static_cast<double>(getVu()) * 32767.0;
            return std::isfinite(vu) && std::fabs(vu) < 2147483647.0 ? static_cast<VstIntPtr>(vu)
                                                                     : 0;
        }
        // The rate travels in the float argument, the block size in the integer one.
        case effSetSampleRate:
            setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            setBlockSize(static_cast<VstInt32>(value));
            return 0;
        // Zero means switched off; any other value resumes.
        case effMainsChanged:
            if (value == 0)
                suspend();
            else
                resume();
            return 0;
        case effEditGetRect:
            // getRect writes through ptr, so a null one is turned away before the editor is
            // called.
            if (!editor || !ptr) return 0;
            return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        case effEditOpen:
            // ptr is the parent window itself, not a place to write, and goes to the editor
            // unchecked.
            return editor && editor->open(ptr) ? 1 : 0;
        case effEditClose:
            if (editor) editor->close();
            return 0;
        case effEditIdle:
            if (editor) editor->idle();
            return 0;
        case effIdentify:
            return fourCC('N', 'v', 'E', 'f');
        case effGetChunk:
            // A nonzero index asks for a single preset, in both chunk opcodes; effSetChunk also
            // carries the byte size in value.
            return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
        case effSetChunk:
            return ptr ? setChunk(ptr, static_cast<VstInt32>(value), index != 0) : 0;
        default:
            return 0;
    }
}

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
    // The filter goes in the value argument, and the host's integer answer is really a pointer, so
    // an answer of 0 becomes null. Callers must test for that before reading.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

// Handles the VST 2 opcodes here and leaves the rest to the base. Text and property opcodes with a
// null pointer answer 0 without reaching the virtual method.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effCanBeAutomated:
            return 1;
        case effGetNumProgramCategories:
            return 1;
        case effGetProgramNameIndexed:
            // For this opcode value holds the category and index the program, so they change
            // places in the call: index 3 with value 0 asks for program 3 of category 0.
            return text && getProgramNameIndexed(static_cast<VstInt32>(value), index, text) ? 1 : 0;
        case effConnectInput:
        case effConnectOutput:
            return 1;
        case effGetInputProperties:
            return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetOutputProperties:
            return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetPlugCategory:
            return getPlugCategory();
        case effSetBlockSizeAndSampleRate:
            // Both settings are stored in one operation, the size from value and the rate from
            // opt.
            setBlockSize(static_cast<VstInt32>(value));
            setSampleRate(opt);
            return 1;
        case effSetBypass:
        case effGetTailSize:
            return 0;
        case effGetEffectName:
            return text && getEffectName(text) ? 1 : 0;
        case effGetVendorString:
            return text && getVendorString(text) ? 1 : 0;
        case effGetProductString:
            return text && getProductString(text) ? 1 : 0;
        case effGetVendorVersion:
            return getVendorVersion();
        case effCanDo:
            // Unlike the name queries, text is passed on even when null, so an override that reads
            // it must check it first.
            return canDo(text);
        case effKeysRequired:
            return 1;
        case effGetVstVersion:
            return getVstVersion();
        case effGetCurrentMidiProgram:
            return -1;
        case effEditKeyDown:
            // Without an editor the answer is -1, the same as from an editor that does not
            // override the key handlers.
            return editor ? editor->onKeyDown(index, static_cast<VstInt32>(value), opt) : -1;
        case effEditKeyUp:
            return editor ? editor->onKeyUp(index, static_cast<VstInt32>(value), opt) : -1;
        case effSetEditKnobMode:
            return editor ? editor->setKnobMode(static_cast<VstInt32>(value)) : 0;
        default:
            // effClose also takes this path and deletes the instance, so nothing here may use a
            // member after the base returns; its result is simply passed on.
            return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

}  // namespace vst2
