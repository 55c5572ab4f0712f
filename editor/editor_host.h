// SPDX-License-Identifier: MIT
// What the editor needs of its plug-in, so that the editor knows no plug-in class.
#pragma once

#include <cstdint>

namespace veltrim {

class EditorHost {
  public:
    virtual ~EditorHost() = default;
    // The plug-in's current value of parameter `index` (0..7). Any thread.
    virtual float editorParameter(int index) const = 0;
    // The current tempo-sync rate, written by the audio thread once per block. Any thread.
    virtual std::uint16_t editorSyncNoteLength() const = 0;
    // Stores the value (setParameter) and reports it to the host for automation. UI thread.
    virtual void editorSetParameterAutomated(int index, float value) = 0;
    // A knob drag or a switch click starts and ends: the values sent between belong to one
    // gesture (for a host that records automation by gestures). UI thread. Hosts without such a
    // notion need not override them.
    virtual void editorBeginGesture(int /*index*/) {}
    virtual void editorEndGesture(int /*index*/) {}
};

}  // namespace veltrim
