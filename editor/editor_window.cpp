// SPDX-License-Identifier: MIT
// The front panel's layout, painting, mouse routing and handlers.
#include "editor/editor_window.h"

#include <cmath>

#include "plugin/parameters.h"

namespace veltrim {

using editor::Artwork;
using editor::Knob;
using editor::KnobSettings;
using editor::Label;
using editor::Picture;
using editor::Point;
using editor::Rect;

namespace {

constexpr KnobSettings kCommonKnob{};
// Feedback runs from -100 % to +100 % in whole percent: twice the positions, same steps.
constexpr KnobSettings kFeedbackKnob{0, 200, 100, 100, 210, 300, 13};

// Knob positions per unit of the parameter's value. The index is not checked, so it must be a
// valid parameter index.
int scaleOf(int index) {
    return kParameters[static_cast<std::size_t>(index)].editorScale;
}

}  // namespace

// Rounding instead of truncating lets a position survive the trip through a float. At scale 100,
// position 29 becomes 0.29f, which times 100 is about 28.999999; that rounds back to 29, where a
// cast would give 28 and UpdaterTimer would move the knob.
int knobPosition(float value, int scale) {
    return static_cast<int>(std::lrint(static_cast<double>(value) * scale));
}

float knobValue(int position, int scale) {
    return static_cast<float>(static_cast<double>(position) / scale);
}

// For example, 610 by 130 at 1.25 is 762.5 by 162.5, which gives 763 by 163. The session sizes the
// native window with this same function, so window and composed surface agree.
int scaledPixels(int panelPixels, double factor) {
    return static_cast<int>(std::lround(panelPixels * factor));
}

// nearbyint takes halves to even by default, so 0.5 reads as off, while 1.5 becomes 2 and gives
// -1. NaN fails both comparisons and gives -1 too.
int switchState(float value) {
    const double s = std::nearbyint(static_cast<double>(value));
    if (s == 0.0) return 0;
    if (s == 1.0) return 1;
    return -1;
}

// Members are initialised in the order the class declares them, not the order written here. scale
// must stay declared before composed, which is sized from it, and skin and labelFont before the
// pictures and labels built from them.
TPluginEditorWindow::TPluginEditorWindow(ParamArray& mirror,
                                         std::unique_ptr<editor::NativeWindow> native,
                                         double factor)
    : paramMirror(mirror),
      native(std::move(native)),
      scale(limitedScale(factor)),
      composed(cairo_image_surface_create(CAIRO_FORMAT_RGB24, scaledPixels(kWidth, scale),
                                          scaledPixels(kHeight, scale))),
      DIBImage1({0, 0, kWidth, kHeight}, skin.surface(Artwork::Chassis), *this,
                skin.surface2x(Artwork::Chassis)),
      par0(kParamDelay, {31, 52}, kCommonKnob, *this),
      par1(kParamRate, {106, 52}, kCommonKnob, *this),
      par2(kParamDepth, {202, 52}, kCommonKnob, *this),
      par4(kParamMix, {369, 52}, kCommonKnob, *this),
      par5(kParamLevel, {444, 52}, kCommonKnob, *this),
      SpreadButton({264, 44, 15, 15}, nullptr, *this),
      SpreadLED({288, 28, 13, 13}, skin.surface(Artwork::LedLit), *this,
                skin.surface2x(Artwork::LedLit)),
      par0Label({91, 32}, labelFont, *this),
      par2Label({262, 32}, labelFont, *this),
      par3Label({354, 32}, labelFont, *this),
      par4Label({429, 32}, labelFont, *this),
      par5Label({504, 32}, labelFont, *this),
      SyncButton({168, 44, 15, 15}, nullptr, *this),
      SyncLED({192, 28, 13, 13}, skin.surface(Artwork::LedLit), *this,
              skin.surface2x(Artwork::LedLit)),
      par1Label({166, 32}, labelFont, *this),
      par3(kParamFeedback, {294, 52}, kFeedbackKnob, *this),
      knobs{&par0, &par1, &par2, &par3, &par4, &par5},
      labels{&par0Label, &par1Label, &par2Label, &par3Label, &par4Label, &par5Label} {
    // Each row sets exactly one of picture, knob and label, and layerAt relies on that when it
    // falls through to picture. The order matters twice: compose draws from first to last, and
    // layerAt searches from last to first, so a later row covers an earlier one and also takes its
    // clicks.
    layers = {{
        {&DIBImage1},
        {nullptr, &par0},
        {nullptr, &par1},
        {nullptr, &par2},
        {nullptr, &par4},
        {nullptr, &par5},
        {&SpreadButton, nullptr, nullptr, &TPluginEditorWindow::SpreadButtonClick},
        {&SpreadLED},
        {nullptr, nullptr, &par0Label},
        {nullptr, nullptr, &par2Label},
        {nullptr, nullptr, &par3Label},
        {nullptr, nullptr, &par4Label},
        {nullptr, nullptr, &par5Label},
        {&SyncButton, nullptr, nullptr, &TPluginEditorWindow::SyncButtonClick},
        {&SyncLED},
        {nullptr, nullptr, &par1Label},
        {nullptr, &par3},
    }};
}

TPluginEditorWindow::~TPluginEditorWindow() {
    // A drag cut short by the window's end still ends its gesture.
    if (gesture >= 0 && plugin) plugin->editorEndGesture(gesture);
    // composed is a raw cairo reference, so it has to be released by hand, here and when
    // setScaleFactor replaces it.
    cairo_surface_destroy(composed);
}

// --- Handlers ------------------------------------------------------------------------------

void TPluginEditorWindow::UpdaterTimer() {
    // A change notice that arrives through knobChange while this is set still invalidates the
    // knob, but par0Change returns at once. Values that came from the mirror are therefore not
    // sent back to the plug-in.
    updating = true;
    for (Knob* k : {&par0, &par1, &par2, &par3, &par4, &par5}) {
        const float value =
            paramMirror[static_cast<std::size_t>(k->tag())].load(std::memory_order_relaxed);
        const int target = knobPosition(value, scaleOf(k->tag()));
        // The comparison is between positions, not values. With a scale of 100 and the knob at 29,
        // a mirrored 0.291 moves nothing, and the mirror keeps its finer value.
        if (target != k->position()) k->setPosition(target);
    }
    updating = false;
    const std::pair<Picture*, int> switches[] = {{&SpreadLED, kParamSpread},
                                                 {&SyncLED, kParamSync}};
    for (const auto& [led, index] : switches) {
        // A state of -1 matches neither test, so the LED stays as it was.
        const int s = switchState(paramMirror[index].load(std::memory_order_relaxed));
        if (s == 0) led->setVisible(false);
        if (s == 1) led->setVisible(true);
    }
}

void TPluginEditorWindow::par0Change(Knob& sender) {
    if (updating) return;
    const int i = sender.tag();
    auto& entry = paramMirror[static_cast<std::size_t>(i)];
    // The mirror is written first because UpdaterTimer moves knobs to whatever it holds; with the
    // old value left there, the next timer run would pull the knob back.
    entry.store(knobValue(sender.position(), scaleOf(i)), std::memory_order_relaxed);
    if (plugin) plugin->editorSetParameterAutomated(i, entry.load(std::memory_order_relaxed));
    // The text of the window's own values; the bridge may have renewed them meanwhile.
    float values[kNumParams];
    // The display text is made from the whole set of values, so the atomics are copied into plain
    // floats. They are loaded one at a time, so another thread may store between two loads.
    for (int j = 0; j < kNumParams; ++j)
        values[j] = paramMirror[static_cast<std::size_t>(j)].load(std::memory_order_relaxed);
    labels[static_cast<std::size_t>(i)]->setText(
        parameterDisplayText(i, values, syncNoteMirror).c_str());
}

// Toggles a switch. Mirror and LED change together, so the next UpdaterTimer finds them in
// agreement and does not flip the LED back.
void TPluginEditorWindow::clickSwitch(Picture& led, int index) {
    // The LED, not the mirror, holds the switch's state in the window.
    auto& entry = paramMirror[static_cast<std::size_t>(index)];
    if (led.visible()) {
        entry.store(0.0f, std::memory_order_relaxed);
        led.setVisible(false);
    } else {
        entry.store(1.0f, std::memory_order_relaxed);
        led.setVisible(true);
    }
    if (plugin) {
        // A click is a complete gesture of its own. It cannot overlap a knob's, because a captured
        // knob keeps the mouse until every button is up.
        plugin->editorBeginGesture(index);
        plugin->editorSetParameterAutomated(index, entry.load(std::memory_order_relaxed));
        plugin->editorEndGesture(index);
    }
}

void TPluginEditorWindow::SpreadButtonClick() {
    clickSwitch(SpreadLED, kParamSpread);
}

void TPluginEditorWindow::SyncButtonClick() {
    clickSwitch(SyncLED, kParamSync);
}

// This only shows the label; its text is set in par0Change.
void TPluginEditorWindow::parMouseDown(Knob& sender) {
    labels[static_cast<std::size_t>(sender.tag())]->setVisible(true);
}

void TPluginEditorWindow::parMouseUp(Knob& sender) {
    labels[static_cast<std::size_t>(sender.tag())]->setVisible(false);
}

void TPluginEditorWindow::knobChange(Knob& sender) {
    // Invalidating comes before par0Change because that returns early during a timer run, and a
    // knob moved by the timer must be redrawn as well.
    invalidate(sender.bounds());
    par0Change(sender);
}

void TPluginEditorWindow::knobMouseDown(Knob& sender, editor::MouseButton) {
    parMouseDown(sender);
}

void TPluginEditorWindow::knobMouseUp(Knob& sender, editor::MouseButton) {
    parMouseUp(sender);
}

// --- Window --------------------------------------------------------------------------------

void TPluginEditorWindow::moveTo(Point topLeft) {
    if (native) native->moveTo(topLeft);
}

bool TPluginEditorWindow::alive() const {
    // A panel without a native window counts as alive, so the session does not replace it.
    return !native || native->alive();
}

void TPluginEditorWindow::setUpdaterEnabled(bool enable, editor::TimePoint now) {
    Updater.setEnabled(enable, now);
}

// The order matters. pumpTime is set first because pointerPressed hands it to mousePress during
// the pump; events, the timer and the knobs' ticks then add to dirty, and the single repaint at
// the end shows all of it.
void TPluginEditorWindow::idle(editor::TimePoint now) {
    pumpTime = now;
    if (native && native->alive()) native->pumpEvents(*this);
    if (Updater.fire(now)) UpdaterTimer();
    for (Knob* k : knobs) k->tick(now);
    repaint();
}

void TPluginEditorWindow::setScaleFactor(double factor) {
    factor = limitedScale(factor);
    // Compared after limiting, so asking for 5 when the scale is already 3 does nothing.
    if (factor == scale) return;
    scale = factor;
    cairo_surface_destroy(composed);
    composed = cairo_image_surface_create(CAIRO_FORMAT_RGB24, clientWidth(), clientHeight());
    if (native && native->alive()) native->resize(clientWidth(), clientHeight());
    // The new surface holds none of the old picture, so the whole panel must be drawn again. The
    // native window is resized before repaint presents to it.
    dirty = {0, 0, kWidth, kHeight};
    repaint();
}

Point TPluginEditorWindow::toPanel(Point device) const {
    if (scale == 1.0) return device;
    // At scale 1.5, device columns 0 to 3 give panel columns 0, 1, 1 and 2. floor matters during a
    // drag outside the window: column -1 gives -1, where a cast would give 0.
    return {static_cast<int>(std::floor((device.x + 0.5) / scale)),
            static_cast<int>(std::floor((device.y + 0.5) / scale))};
}

Rect TPluginEditorWindow::toDevice(Rect panel) const {
    if (scale == 1.0) return panel;
    // Rounds outwards so that partly covered pixels are included: at 1.5 the Spread LED, {288, 28,
    // 13, 13}, becomes {432, 42, 20, 20}. Rounding up can pass the surface's edge, as 610 at 1.33
    // is 811.3, giving 812 against a width of 811, hence the intersection.
    const int left = static_cast<int>(std::floor(panel.left * scale));
    const int top = static_cast<int>(std::floor(panel.top * scale));
    const int right = static_cast<int>(std::ceil(panel.right() * scale));
    const int bottom = static_cast<int>(std::ceil(panel.bottom() * scale));
    return editor::intersect({left, top, right - left, bottom - top},
                             {0, 0, clientWidth(), clientHeight()});
}

void TPluginEditorWindow::exposed(Rect area) {
    if (scale == 1.0) {
        invalidate(area);
        return;
    }
    // The reverse of toDevice, again rounded outwards: at 1.5, device column 4 alone invalidates
    // panel columns 2 and 3.
    const int left = static_cast<int>(std::floor(area.left / scale));
    const int top = static_cast<int>(std::floor(area.top / scale));
    const int right = static_cast<int>(std::ceil(area.right() / scale));
    const int bottom = static_cast<int>(std::ceil(area.bottom() / scale));
    invalidate({left, top, right - left, bottom - top});
}

void TPluginEditorWindow::invalidate(Rect area) {
    // dirty is one bounding rectangle in panel pixels. If both LEDs change, {192, 28, 13, 13} and
    // {288, 28, 13, 13} merge into {192, 28, 109, 13}, and everything between them is redrawn too.
    // An area wholly outside the panel adds nothing.
    dirty = unite(dirty, intersect(area, {0, 0, kWidth, kHeight}));
}

void TPluginEditorWindow::repaint() {
    if (dirty.empty()) return;
    compose(dirty);
    // Without a live native window the panel is still composed and dirty still cleared, so image()
    // stays current.
    if (native && native->alive()) native->present(composed, toDevice(dirty));
    dirty = {};
}

void TPluginEditorWindow::composeAll() {
    // Leaves dirty alone and presents nothing, so a pending repaint still takes place.
    compose({0, 0, kWidth, kHeight});
}

void TPluginEditorWindow::compose(Rect area) {
    cairo_t* cr = cairo_create(composed);
    // Clipped to whole device pixels, so that a partial repaint gives the same pixels as a whole
    // one at any scale; then everything is drawn in panel pixels.
    const Rect device = toDevice(area);
    cairo_rectangle(cr, device.left, device.top, device.width, device.height);
    cairo_clip(cr);
    if (scale != 1.0) {
        // Where 610 x 130 times the factor is no whole number, the last column or row is only
        // partly the chassis: it is the chassis's grey over the same grey, whatever lay there.
        cairo_set_source_rgb(cr, 204 / 255.0, 204 / 255.0, 204 / 255.0);
        cairo_paint(cr);
        cairo_scale(cr, scale, scale);
    }
    // Every layer is visited even for a small area; the clip discards what falls outside it.
    for (const Layer& layer : layers) {
        if (layer.picture) layer.picture->paint(cr);
        if (layer.label) layer.label->paint(cr);
        if (layer.knob) {
            const Knob& k = *layer.knob;
            const Rect b = k.bounds();
            // Knob top centred in the knob (at its top-left, being the knob's size), then the
            // unrotated pointer; both with their colour keys.
            editor::paintPicture(cr, skin.surface(Artwork::Knob), skin.surface2x(Artwork::Knob),
                                 b.left, b.top, b.width, b.height);
            const Point p = k.pointerTopLeft(k.position());
            editor::paintPicture(cr, skin.surface(Artwork::Pointer),
                                 skin.surface2x(Artwork::Pointer), b.left + p.x, b.top + p.y,
                                 Knob::kPointerSize, Knob::kPointerSize);
        }
    }
    cairo_destroy(cr);
    // cairo requires a flush before a surface's pixels are read other than through cairo.
    cairo_surface_flush(composed);
}

// --- Mouse ---------------------------------------------------------------------------------

const TPluginEditorWindow::Layer* TPluginEditorWindow::layerAt(Point p) const {
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        // Hidden labels and pictures let the press through to what lies beneath. A visible label
        // takes it, and nothing follows, as its row has neither knob nor click.
        const bool hit = it->knob    ? it->knob->bounds().contains(p)
                         : it->label ? it->label->visible() && it->label->bounds().contains(p)
                                     : it->picture->visible() && it->picture->bounds().contains(p);
        if (hit) return &*it;
    }
    return nullptr;
}

namespace {

// Button 3 gives 8. A number outside 0 to 31 would be an invalid shift, so it gives 0, which press
// and release both ignore.
unsigned buttonBit(int button) {
    return button >= 0 && button < 32 ? 1u << button : 0u;
}

// The result may be negative or beyond the knob's size, since a captured knob keeps receiving
// moves from outside its bounds.
Point inKnob(const Knob& k, Point p) {
    return {p.x - k.bounds().left, p.y - k.bounds().top};
}

}  // namespace

void TPluginEditorWindow::mousePress(int button, Point p, editor::TimePoint now) {
    const unsigned bit = buttonBit(button);
    if (!bit || (buttonsDown & bit)) return;
    // Only the first button down chooses the control. Further buttons go to that same control,
    // wherever the pointer is by then.
    if (buttonsDown == 0) {
        captured = layerAt(p);
        clickArmed = false;
    }
    buttonsDown |= bit;
    if (!captured) return;
    if (captured->knob && gesture < 0 && plugin) {
        // Every value a knob sends while the mouse holds it is one gesture.
        gesture = captured->knob->tag();
        // The gesture opens before the knob sees the press, so a value sent by the press itself
        // falls inside it.
        plugin->editorBeginGesture(gesture);
    }
    if (captured->knob) {
        captured->knob->mousePress(static_cast<editor::MouseButton>(button),
                                   inKnob(*captured->knob, p), now);
    } else if (captured->click && button == static_cast<int>(editor::MouseButton::Left)) {
        // The bounds are tested again because the left button may not be the first one down: with
        // the right button held on a switch, a left press elsewhere must not arm a click.
        clickArmed = captured->picture->bounds().contains(p);
    }
}

void TPluginEditorWindow::mouseMove(Point p) {
    if (captured && captured->knob) captured->knob->mouseMove(inKnob(*captured->knob, p));
}

void TPluginEditorWindow::mouseRelease(int button, Point p) {
    const unsigned bit = buttonBit(button);
    if (!(buttonsDown & bit)) return;  // pressed before our window had the mouse
    buttonsDown &= ~bit;
    // Kept in a local because captured is cleared on the last release, before the control is told
    // of it.
    const Layer* target = captured;
    if (buttonsDown == 0) captured = nullptr;
    if (!target) return;
    if (target->knob) {
        target->knob->mouseRelease(static_cast<editor::MouseButton>(button),
                                   inKnob(*target->knob, p));
        // The knob handles the release first, so a last value it sends still belongs to the
        // gesture. gesture is reset before the call, so it already reads as closed if the plug-in
        // calls back.
        if (buttonsDown == 0 && gesture >= 0) {
            const int ended = gesture;
            gesture = -1;
            if (plugin) plugin->editorEndGesture(ended);
        }
    } else if (target->click && button == static_cast<int>(editor::MouseButton::Left) &&
               clickArmed) {
        clickArmed = false;
        // A click: pressed and released inside the area.
        if (target->picture->bounds().contains(p)) (this->*(target->click))();
    }
}

}  // namespace veltrim
