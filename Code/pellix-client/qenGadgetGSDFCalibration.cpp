// qen::GadgetGSDFCalibration: the wizard's parts, its step machine (accept, back, slider) and its
// layout in the theme's sizes. The luminance function is qen::util::gsdfLuminanceFloat (qenGSDF.h).
#include "pellix-client/qenGadgetGSDFCalibration.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "pellix/qenGSDF.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Null without a system; the callers below test for it and fall back to a null font or to sizes of
// 0.
const Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

Sprite* sprite(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

BitmapFont* largeFont() {
    const Theme* t = theme();
    return t ? t->m_fontLarge.get() : nullptr;
}

BitmapFont* smallFont() {
    const Theme* t = theme();
    return t ? t->m_fontSmall.get() : nullptr;
}

// The fonts are looked up once, when the constructor calls this; a null font is passed on to the
// actor as it is.
void setupText(TextActor& text, BitmapFont* font, const Float4& color, TextActor::Align horizontal,
               TextActor::Align vertical, bool autoSize) {
    text.setFont(font);
    text.m_color = color;
    text.setHorizontalAlign(horizontal);
    text.setVerticalAlign(vertical);
    text.m_shadow = true;
    text.setAutoSize(autoSize);
}

void setupIconButton(GadgetButton& button, const char* icon) {
    button.setContent(nullptr, sprite(icon));
    button.m_icon->setSprite(icon);
    button.m_icon->m_visible = true;
    button.m_icon->m_scale = 0.75f;
}

void setupTextButton(GadgetButton& button, const char* key) {
    // A text button: the sprite stays hidden, and no help bubble is offered.
    button.setContent(Object::tr(key), nullptr);
    button.setHelpResource("");
}

Rect rectOf(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

} // namespace

GadgetGSDFCalibration::GadgetGSDFCalibration()
    : m_closeButton(new GadgetButton)
    , m_patchActor(new RectActor)
    , m_backgroundActor(new RectActor)
    , m_titleText(new TextActor)
    , m_progressText(new TextActor)
    , m_luminanceLabel(new TextActor)
    , m_luminanceValue(new TextActor)
    , m_instructionText(new TextActor)
    , m_acceptButton(new GadgetButton)
    , m_backButton(new GadgetButton)
    , m_slider(new GadgetInteractiveScrollbar)
    , m_graph(new GraphActor)
    , m_plusButton(new GadgetButton)
    , m_minusButton(new GadgetButton) {
    m_layer = Layer;

    setupIconButton(*m_closeButton, "icon-close.png");
    m_closeButton->m_normalFrontColor = ColorPreset::WhiteRed;
    m_closeButton->setColorBySelection(false);
    // Connected first: the shell's close receiver, connected later, finds the wizard closed.
    m_closeButton->signalClicked.connect(this, &Gadget::deactivate);

    m_backgroundActor->m_color = Float4(0.2f, 0.2f, 0.2f, 1.0f);
    m_patchActor->m_color = Float4(0, 0, 0, 1);

    setupText(*m_titleText, largeFont(), ColorPreset::White, TextActor::AlignCenter, TextActor::AlignCenter,
              true);
    setupText(*m_progressText, largeFont(), ColorPreset::White, TextActor::AlignLeft, TextActor::AlignCenter,
              true);
    setupText(*m_luminanceLabel, smallFont(), ColorPreset::White, TextActor::AlignRight,
              TextActor::AlignInkBottom, false);
    // The pattern is the program's own; the translation is only its argument.
    m_luminanceLabel->setText(String::format("%s [cd/m^2]: ", tr("luminance")));
    setupText(*m_luminanceValue, largeFont(), ColorPreset::Primary, TextActor::AlignLeft,
              TextActor::AlignInkBottom, true);
    setupText(*m_instructionText, largeFont(), ColorPreset::White, TextActor::AlignCenter,
              TextActor::AlignCenter, true);
    m_instructionText->setText(tr("ambient-light-turn-off-display"));

    setupTextButton(*m_acceptButton, "accept");
    m_acceptButton->signalClicked.connect(this, &GadgetGSDFCalibration::acceptValue);
    setupTextButton(*m_backButton, "back");
    m_backButton->signalClicked.connect(this, &GadgetGSDFCalibration::goBack);

    m_slider->setHorizontal(true);
    m_slider->m_alwaysVisible = true;
    m_slider->m_trackActor.m_color = Float4(1, 1, 1, 0.15f);
    m_slider->m_trackActor.m_visible = true;
    m_slider->m_thumbActor.m_color = ColorPreset::White;
    m_slider->setSingleTapMode(2);
    m_slider->setDoubleTapMode(2);
    m_slider->signalPositionChanged.connect(this, &GadgetGSDFCalibration::valueChanged);

    m_graph->setTitle(tr("measurement"));
    m_graph->setHorizontalAxisLabel("DDL");
    m_graph->setVerticalAxisLabel(String::format("%s\n(cd/m^2)", tr("luminance")).c_str());
    m_graph->setHorizontalAxisColor(ColorPreset::White);
    m_graph->setVerticalAxisColor(ColorPreset::White);

    setupIconButton(*m_plusButton, "icon-plus.png");
    m_plusButton->signalClicked.connect(this, &GadgetGSDFCalibration::slotPlus);
    setupIconButton(*m_minusButton, "icon-minus.png");
    m_minusButton->signalClicked.connect(this, &GadgetGSDFCalibration::slotMinus);

    insertChild(m_backgroundActor.get());
    insertChild(m_patchActor.get());
    insertChild(m_titleText.get());
    insertChild(m_minusButton.get());
    insertChild(m_slider.get());
    insertChild(m_plusButton.get());
    insertChild(m_acceptButton.get());
    insertChild(m_backButton.get());
    insertChild(m_closeButton.get());
    insertChild(m_luminanceLabel.get());
    insertChild(m_luminanceValue.get());
    insertChild(m_instructionText.get());
    insertChild(m_graph.get());
    insertChild(m_progressText.get());

    // Gives the steps, the slider and the visibility of the parts a defined state before the first
    // opening. It comes last because it uses the parts created and connected above.
    startCalibration();
}

GadgetGSDFCalibration::~GadgetGSDFCalibration() = default;

// ------------------------------------------------------------------------------------------------
// Passes

void GadgetGSDFCalibration::onTouch(TouchState* t) {
    // The wizard's own parts see the touch first; what they leave free is claimed below, so no new
    // touch reaches the screen underneath.
    Gadget::onTouch(t);
    if (!t)
        return;
    while (t->acquireBegin(this, true)) {
    }
}

void GadgetGSDFCalibration::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
}

void GadgetGSDFCalibration::setActive(bool active) {
    GadgetAnimColor::setActive(active);
    // Closing keeps the state as it is. Opening begins again at the ambient step, and that also
    // holds for a call with true while the wizard is already open.
    if (!active)
        return;
    if (System* system = internal::g_system) {
        system->hideKeyboard(nullptr);
        system->delegateHideStatusBar.send();
    }
    startCalibration();
}

// While the wizard fades, what lies below can still show through, so it reports blocking only once
// its colour is opaque.
bool GadgetGSDFCalibration::isBlockingUnderlying() {
    return m_animColor.isOpaque();
}

void GadgetGSDFCalibration::onLayout() {
    const Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    const float B = t ? float(t->m_sizeB) : 0.0f;
    const float D = t ? float(t->m_sizeD) : 0.0f;
    // The slider's height is half of A cut to a whole number: A = 45 gives 22.
    const float H = float(int(A / 2));
    const float x0 = m_bounds.leftTop.x, y0 = m_bounds.leftTop.y;
    const float x1 = m_bounds.rightBottom.x, y1 = m_bounds.rightBottom.y;
    const float w = x1 - x0, h = y1 - y0;

    // 1. The inner rectangle, 10 % in from every edge.
    const float X0 = x0 + 0.1f * w, X1 = x1 - 0.1f * w;
    const float Y0 = y0 + 0.1f * h, Y1 = y1 - 0.1f * h;

    // 2. Title and progress share the top row; the close button ends it.
    const Rect top = rectOf(X0, Y0, X1 - 1.5f * A, Y0 + A);
    // Title and progress get the same rectangle; only their alignment, centred and left, sets them
    // apart.
    m_titleText->setBounds(top);
    m_progressText->setBounds(top);
    m_closeButton->setBounds(rectOf(X1 - 1.5f * A, Y0, X1, Y0 + A));

    // 3. The slider along the bottom.
    m_slider->setBounds(rectOf(X0, Y1 - H, X1, Y1));

    // 4. Back and accept either side of the centre, as wide as the accept text and a unit.
    const float cx = (X0 + X1) / 2;
    // The width comes from the laid-out accept text, and the back button takes the same width
    // whatever its own text is.
    const float tw = m_acceptButton->m_text->getActualSize().x;
    m_backButton->setBounds(rectOf(cx - (tw + A), Y1 - H - A, cx, Y1 - H));
    m_acceptButton->setBounds(rectOf(cx + D, Y1 - H - A, cx + D + tw + A, Y1 - H));

    // 5. The luminance row: label, value, minus, plus.
    const float rowTop = Y1 - H - 2.5f * A + B, rowBottom = Y1 - H - A - B;
    // The label is right-aligned and ends B left of the centre, the value starts B right of it, so
    // the two read as one line. The row is 1.5 A - 2 B high, 52 for A = 40 and B = 4.
    m_luminanceLabel->setWordWrap(int(cx - B - X0));
    m_luminanceLabel->setBounds(rectOf(X0, rowTop, cx - B, rowBottom));
    m_luminanceValue->setWordWrap(int(2.5f * A));
    m_luminanceValue->setBounds(rectOf(cx + B, rowTop, cx + B + 2.5f * A, rowBottom));
    m_minusButton->setBounds(rectOf(cx + 2 * B + 2.5f * A, rowTop, cx + 2 * B + 3.5f * A, rowBottom));
    m_plusButton->setBounds(rectOf(cx + 3 * B + 3.5f * A, rowTop, cx + 3 * B + 4.5f * A, rowBottom));

    // 6. The graph between the top row and the luminance row.
    m_graph->setBounds(rectOf(X0, Y0 + A, X1, Y1 - H - 2.5f * A));

    // 7. Background and instruction over the whole wizard.
    m_backgroundActor->m_bounds = m_bounds;
    m_instructionText->setWordWrap(int(w));
    m_instructionText->setBounds(m_bounds);

    // 8. The patch: a square of a fifth of the inner area, centred on the wizard.
    const float half = std::round(0.5f * std::sqrt(0.2f * (X1 - X0) * (Y1 - Y0)));
    // An inner area of 1000 x 500 gives a fifth of 100000, a root of 316.2 and a rounded half side
    // of 158, so the patch is 316 wide.
    const float px = (x0 + x1) / 2, py = (y0 + y1) / 2;
    m_patchActor->m_bounds = rectOf(px - half, py - half, px + half, py + half);
}

// ------------------------------------------------------------------------------------------------
// Steps

float GadgetGSDFCalibration::jndIndex(const StateParams& params) {
    // The value is an offset from the step's minimum, not an index. In the range 1 to 400 a value
    // of 100 gives index 101, and a value of 500 is held at 400.
    const float range = params.maximum - params.minimum;
    // Written as a negation so that a NaN range also ends here, as an empty or reversed one does;
    // clamp needs an upper bound that is not below 0.
    if (!(range > 0))
        return params.minimum;
    return params.minimum + std::clamp(params.value, 0.0f, range);
}

void GadgetGSDFCalibration::placeSlider(const StateParams& params) {
    // The inverse of valueChanged: value 99.75 in a range of 399 is a quarter, and its root puts
    // the slider at 0.5. The position is stored under m_step, so m_step must already be the step
    // that params belongs to.
    const float range = params.maximum - params.minimum;
    // An empty range (the white patch accepted at the ambient index) leaves nothing to divide.
    const float position = range > 0 ? std::sqrt(std::clamp(params.value / range, 0.0f, 1.0f)) : 0.0f;
    StateParams& stored = m_stepParams[size_t(m_step)];
    stored.sliderTotal = 1;
    stored.sliderStart = position;
    stored.sliderEnd = position;
    m_slider->setPosition(1, position, position);
}

float GadgetGSDFCalibration::patchGrey() const {
    // Steps count from 1 and PatternOrder from 0. An entry of 17 gives white and 0 gives black;
    // the ambient and result steps have no pattern and return black.
    if (m_step < 1 || m_step > PatternCount)
        return 0;
    return float(PatternOrder[size_t(m_step - 1)]) / 17.0f;
}

void GadgetGSDFCalibration::startCalibration() {
    // Only the ambient step's parameters are reset. The later steps keep the values chosen in an
    // earlier run, and acceptValue fits them into the new range when it reaches each step.
    m_step = 0;
    m_ambientLuminance = 0;
    m_measurements.clear();
    m_rejection = util::CalibrationProblem::None;
    StateParams& ambient = m_stepParams[0];
    ambient.value = 0;
    ambient.minimum = 1;
    ambient.maximum = 400;
    updateGUI();
    placeSlider(ambient);
}

void GadgetGSDFCalibration::valueChanged(float total, float start, float end) {
    // m_step indexes m_stepParams below, so a change that arrives outside the measuring steps is
    // dropped.
    if (m_step < 0 || m_step > PatternCount)
        return;
    StateParams& params = m_stepParams[size_t(m_step)];
    // The slider never reports such a start; a stray one must not reach the luminance.
    const float s = std::isfinite(start) && start > 0 ? std::min(start, 1.0f) : 0.0f;
    // The square makes the slider finer at the dark end. In a range of 399, moving from 0.10 to
    // 0.11 adds about 0.8 to the value, moving from 0.90 to 0.91 about 7.2.
    params.value = s * s * std::max(params.maximum - params.minimum, 0.0f);
    // The position is kept as reported, because goBack hands these three numbers back to the
    // slider.
    params.sliderTotal = total;
    params.sliderStart = start;
    params.sliderEnd = end;
    updateGUI();
}

void GadgetGSDFCalibration::slotPlus() {
    // One press moves the slider by a quarter of a unit of its width: 0.0005 of the track at width
    // 500. A slider not yet laid out has no width, and the check avoids the division by zero.
    const float width = m_slider->getBounds().width();
    if (width > 0)
        m_slider->scrollByOffset(0.25f / width);
}

void GadgetGSDFCalibration::slotMinus() {
    const float width = m_slider->getBounds().width();
    if (width > 0)
        m_slider->scrollByOffset(-0.25f / width);
}

void GadgetGSDFCalibration::acceptValue() {
    // The first step gives the ambient luminance, each later one a pair of patch grey and
    // luminance. The stored luminance includes the ambient part, unlike the number updateGUI
    // shows. The grey is read from the patch actor, so it must happen before updateGUI colours the
    // patch for the next step.
    const int s = m_step;
    if (s < 0 || s > PatternCount)
        return;
    const float j = jndIndex(m_stepParams[size_t(s)]);
    const float luminance = util::gsdfLuminanceFloat(j);
    if (s == 0)
        m_ambientLuminance = luminance;
    else
        m_measurements.push_back(Float2(m_patchActor->m_color.x, luminance));

    // The patches are not shown in order of grey, so the pairs are sorted by it before they are
    // checked, drawn and sent. Until this point the list must keep the order of the steps, since
    // goBack removes its last entry.
    if (s == PatternCount) {
        std::stable_sort(m_measurements.begin(), m_measurements.end(),
                         [](const Float2& a, const Float2& b) { return a.x < b.x; });
        // Cleared before the check, so a rejected run does not leave the curve of an earlier one
        // in the graph.
        m_graph->clearGraphs();
        m_rejection = util::findCalibrationProblem(m_ambientLuminance, m_measurements);
        if (m_rejection != util::CalibrationProblem::None) {
            // A curve that gives no lookup is neither sent nor called a calibration: the user
            // reads why, and what to do, in place of the graph.
            m_titleText->setText(tr("calibration-not-saved"));
            m_instructionText->setText(tr(m_rejection == util::CalibrationProblem::TooDim
                                              ? "calibration-rejected-too-dim"
                                              : "calibration-rejected-not-increasing"));
            // Set before updateGUI, which picks the message or the graph from m_step and
            // m_rejection together. It leaves the texts alone on this step, so those set just
            // above stay.
            m_step = ResultStep;
            updateGUI();
            return;
        }
        m_graph->setHorizontalAxisInterval(0, 1);
        // After the sort, front and back are the darkest and the brightest patch, so the axis
        // spans the measured luminances.
        m_graph->setVerticalAxisInterval(m_measurements.front().y, m_measurements.back().y);
        m_graph->addGraph(m_measurements.data(), int(m_measurements.size()), "", 0, ColorPreset::Primary);
        m_graph->m_gridLines = 17;
        m_titleText->setText(tr("device-calibrated-saved"));
        // The listener gets the sorted pairs and runs while m_step still stands at the last
        // pattern.
        signalFinished.send(m_ambientLuminance, m_measurements);
        m_step = ResultStep;
        updateGUI();
        return;
    }

    const int t = s + 1;
    m_step = t;
    StateParams& next = m_stepParams[size_t(t)];
    const StateParams& previous = m_stepParams[size_t(s)];
    // The ranges rely on the order of the patches: brightest first, darkest second, then rising.
    // With ambient index 50, step 1 runs from 50 to 1000; accepting 700 makes step 2 run from 50
    // to 700; accepting 80 there makes step 3 run from 80 to 700, and accepting 120 makes step 4
    // run from 120 to 700. A different PatternOrder would need different rules here.
    if (t == 1) {
        next.minimum = j;
        next.maximum = 1000;
    } else if (t == 2) {
        next.minimum = previous.minimum;
        next.maximum = j;
    } else {
        next.minimum = j;
        next.maximum = previous.maximum;
    }
    // The value chosen last time for this step is the slider's start, within the new range.
    next.value = std::clamp(next.value, 0.0f, std::max(next.maximum - next.minimum, 0.0f));
    // m_step is already the new step, so the slider position is stored with the right parameters;
    // updateGUI then shows the luminance for them.
    placeSlider(next);
    updateGUI();
}

void GadgetGSDFCalibration::goBack() {
    if (m_step < 1 || m_step > PatternCount)
        return;
    // At step n the list holds n - 1 pairs. Going back from step 5 to 4 removes the fourth, which
    // accepting step 4 again adds anew; at step 1 there is nothing to remove.
    if (!m_measurements.empty())
        m_measurements.pop_back();
    --m_step;
    // Returning to the ambient step is a full restart: the ambient luminance and the slider go
    // back to their beginning, not to the value accepted before.
    if (m_step == 0) {
        startCalibration();
        return;
    }
    // The range and value of the earlier step are still stored unchanged, so only the slider has
    // to be put back.
    const StateParams& params = m_stepParams[size_t(m_step)];
    m_slider->setPosition(params.sliderTotal, params.sliderStart, params.sliderEnd);
    updateGUI();
}

void GadgetGSDFCalibration::updateGUI() {
    // Visibility and activity follow from m_step and m_rejection alone, so callers set both before
    // calling.
    const int s = m_step;
    const bool measuring = s >= 0 && s <= PatternCount;
    const bool pattern = s >= 1 && s <= PatternCount;

    // The result stands on the wizard's own grey too: the screen it was opened over (the
    // settings page) would otherwise show through the graph and the final message.
    m_backgroundActor->m_visible = measuring || s == ResultStep;
    m_patchActor->m_visible = pattern;
    m_minusButton->setActive(measuring);
    m_slider->setActive(measuring);
    m_plusButton->setActive(measuring);
    m_acceptButton->setActive(measuring);
    m_backButton->setActive(pattern);
    m_luminanceLabel->m_visible = measuring;
    m_luminanceValue->m_visible = measuring;
    const bool rejected = s == ResultStep && m_rejection != util::CalibrationProblem::None;
    // The same actor serves two purposes: the instruction for the ambient step, and the reason for
    // a rejection in place of the graph.
    m_instructionText->m_visible = s == 0 || rejected;
    m_graph->m_visible = s == ResultStep && !rejected;
    m_titleText->m_visible = s != 0;
    m_progressText->m_visible = pattern;

    const float grey = patchGrey();
    // This colour is also data: acceptValue records its first component as the grey of the
    // measurement.
    m_patchActor->m_color = Float4(grey, grey, grey, 1);
    // The result step has no parameters to index, and the texts that acceptValue set for it must
    // not be overwritten.
    if (!measuring)
        return;
    // The number shown is the patch's own share: an index worth 120 with an ambient luminance of
    // 0.5 reads 119.5. At step 0 the ambient luminance is still 0, so the full value appears.
    const float luminance = util::gsdfLuminanceFloat(jndIndex(m_stepParams[size_t(s)])) - m_ambientLuminance;
    m_luminanceValue->setText(String::format("%.4g", double(luminance)));
    m_progressText->setText(String::format("%d of %d", s, PatternCount));
    // The instruction is set again here because a rejected run leaves its reason in the same
    // actor.
    if (s == 0)
        m_instructionText->setText(tr("ambient-light-turn-off-display"));
    else
        m_titleText->setText(String::format("TG18-LN%02d", PatternOrder[size_t(s - 1)] + 1));
}

} // namespace qen
