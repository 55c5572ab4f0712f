// SPDX-License-Identifier: MIT
// The VST 2 edition's plug-in instance: the host's operations turned into calls on the plug-in
// core, the host's rate and transport read once per block, and the editor bridge attached.
#pragma once

#include "kit/core_editor_host.h"
#include "plugin/plugin_core.h"
#include "vst2/audioeffect.h"

namespace veltrim {

inline constexpr vst2::VstInt32 kUniqueId = vst2::fourCC('c', '6', '1', '8');
inline constexpr vst2::VstInt32 kVendorVersion = 1;

class APlugin final : public vst2::AudioEffectX, public CoreEditorHost {
  public:
    explicit APlugin(vst2::audioMasterCallback audioMaster);
    ~APlugin() override;

    // Parameters: any thread. Values are clamped to [0, 1]; indices outside 0..7 are ignored.
    void setParameter(vst2::VstInt32 index, float value) override;
    float getParameter(vst2::VstInt32 index) override;

    // Audio thread: `process` adds to the outputs, `processReplacing` overwrites them.
    void process(float** inputs, float** outputs, vst2::VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, vst2::VstInt32 sampleFrames) override;

    // Programs and texts: the host's control thread.
    vst2::VstInt32 getProgram() override { return core.currentProgram(); }
    void setProgram(vst2::VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(vst2::VstInt32 index, char* label) override;
    void getParameterDisplay(vst2::VstInt32 index, char* text) override;
    void getParameterName(vst2::VstInt32 index, char* text) override;
    float getVu() override { return 0.0f; }
    // The engine reset: clears the signal history at the host's current rate.
    void suspend() override;
    bool getProgramNameIndexed(vst2::VstInt32 category, vst2::VstInt32 index, char* text) override;
    bool getOutputProperties(vst2::VstInt32 index, vst2::VstPinProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    vst2::VstInt32 getVendorVersion() override { return kVendorVersion; }
    // Cannot, for every capability, without reading the text.
    vst2::VstInt32 canDo(char* /*text*/) override { return -1; }

    // EditorHost: the panel's edits go to the host as automation.
    void editorSetParameterAutomated(int index, float value) override;

  private:
    template <bool Accumulate>
    void processBlock(float** inputs, float** outputs, vst2::VstInt32 sampleFrames);
    void notifyEditor();

    PluginCore core;
};

}  // namespace veltrim
