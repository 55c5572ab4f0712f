// SPDX-License-Identifier: MIT
// The VST 2 editor bridge's rectangle; everything else is the editor session's.
#include "vst2/aplugin_editor.h"

namespace veltrim {

bool APluginEditor::getRect(vst2::ERect** rect) {
    editorRect.top = 0;
    editorRect.left = 0;
    if (const TPluginEditorWindow* window = session.window()) {
        editorRect.bottom = static_cast<vst2::VstInt16>(window->clientHeight());
        editorRect.right = static_cast<vst2::VstInt16>(window->clientWidth());
    }
    *rect = &editorRect;
    return true;
}

}  // namespace veltrim
