// qen::GadgetTimeline: texts, buttons and slider of the cine bar, its layout and its two toggles.
#include "pellix-client/qenGadgetTimeline.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/system/qenTouchState.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewSet.h"
#include "pellix-client/qenZadiviVavivu.h"

#include <algorithm>

namespace qen {

namespace {

// From this duration on (ms) the texts read minutes:seconds.
constexpr int MinutesFrom = 5000;
// The buttons' sprites, as a share of the size that fits the button.
constexpr float PlayScale = 0.75f;
constexpr float PauseScale = 0.7f;
constexpr float ModeScale = 0.75f;
// The left-pointing arrow turned to point right.
constexpr int PointingRight = 2;

// Null while there is no system.
Sprite* sprite(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// Returned without an owner; the constructor's member takes it. The text is a placeholder until
// the first setTime, and the font is fetched once, here.
TextActor* newTimeText() {
    TextActor* text = new TextActor;
    text->m_color = ColorPreset::White;
    if (Theme* t = theme())
        text->setFont(t->m_fontSmall.get());
    text->setVerticalAlign(TextActor::AlignCenter);
    text->setText("00:00");
    return text;
}

GadgetButton* newButton(const char* spriteName, float scale) {
    GadgetButton* button = GadgetButton::create(sprite(spriteName));
    button->m_icon->m_scale = scale;
    return button;
}

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// "%.2fs" of ms as seconds, computed in single precision.
String seconds(int ms) {
    // 1234 ms reads "1.23s".
    return String::format("%.2fs", double(float(ms) * 0.001f));
}

// "mm:ss" of ms.
String minutesAndSeconds(int ms) {
    // Parts of a second are cut off and minutes run on past the hour: 125999 ms reads "02:05",
    // 3600000 ms reads "60:00". The value must not be negative, which setTime sees to.
    return String::format("%02d:%02d", ms / 60000, (ms / 1000) % 60);
}

// The active view of the shell, or null while there is none.
View* activeView() {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    return shell ? shell->getActiveView() : nullptr;
}

} // namespace

GadgetTimeline::GadgetTimeline()
    : m_currentTimeText(newTimeText())
    , m_durationText(newTimeText())
    , m_playButton(newButton("icon-arrow-left.png", PlayScale))
    , m_pauseButton(newButton("icon-pause.png", PauseScale))
    , m_modeButton(newButton("icon-revert.png", ModeScale))
    , m_slider(new GadgetInteractiveScrollbar) {
    m_playButton->m_icon->m_orientation = PointingRight;
    m_playButton->m_infotipEnabled = false;
    m_pauseButton->m_infotipEnabled = false;
    // Play and pause share one place in the layout, so one of them has to be inactive; until
    // setTime says otherwise the film counts as stopped.
    m_pauseButton->setActiveSkipAnim(false);
    m_modeButton->setHelpResource("help-dicom-cine-mode-button");
    m_playButton->signalClicked.connect(this, &GadgetTimeline::togglePlayPause);
    m_pauseButton->signalClicked.connect(this, &GadgetTimeline::togglePlayPause);
    m_modeButton->signalClicked.connect(this, &GadgetTimeline::toggleMode);

    // The film's slider is read all the time: it never fades after the last action.
    m_slider->m_alwaysVisible = true;
    m_slider->m_trackActor.m_visible = true;
    m_slider->m_trackActor.m_color = ColorPreset::Gray;
    m_slider->m_thumbActor.m_color = ColorPreset::White;
    m_slider->setSingleTapMode(2);
    m_slider->setDoubleTapMode(2);

    insertChild(m_slider.get());
    insertChild(m_currentTimeText.get());
    insertChild(m_durationText.get());
    insertChild(m_playButton.get());
    insertChild(m_pauseButton.get());
    insertChild(m_modeButton.get());
}

GadgetTimeline::~GadgetTimeline() = default;

void GadgetTimeline::setTime(bool running, bool sweep, int current, int duration) {
    // A time before the film's start reads as its start.
    current = std::max(current, 0);
    duration = std::max(duration, 0);
    // The duration alone picks the format, so both texts always match: 1500 of 4000 ms reads
    // "1.50s" and "4.00s", 1500 of 60000 ms reads "00:01" and "01:00".
    if (duration < MinutesFrom) {
        m_currentTimeText->setText(seconds(current));
        m_durationText->setText(seconds(duration));
    } else {
        m_currentTimeText->setText(minutesAndSeconds(current));
        m_durationText->setText(minutesAndSeconds(duration));
    }
    // The slider counts in milliseconds: on a range as long as the film it gets the span of one
    // millisecond that starts at the current time.
    m_slider->setPosition(float(duration), float(current), float(current) + 1);
    m_playButton->setActiveSkipAnim(!running);
    m_pauseButton->setActiveSkipAnim(running);
    // The icon is replaced only on a change, so m_sweepShown must agree with the icon the button
    // has, which is icon-revert.png after construction.
    if (sweep != m_sweepShown) {
        m_sweepShown = sweep;
        m_modeButton->setContent(nullptr, sprite(sweep ? "icon-sweep.png" : "icon-revert.png"));
        m_modeButton->m_icon->m_scale = ModeScale;
    }
}

// The active view alone decides the new state and every view of its set receives it: if it stands
// still while others run, all run afterwards. The buttons are not switched here but by the next
// setTime.
void GadgetTimeline::togglePlayPause() {
    View* active = activeView();
    if (!active)
        return;
    const bool running = !active->isCineRunning();
    // A copy: a view may leave the set while the film starts.
    const Vector<View*> views = active->getCoactingSet()->m_views;
    for (View* view : views)
        view->setCineRunning(running);
}

void GadgetTimeline::toggleMode() {
    View* active = activeView();
    if (!active)
        return;
    // Mode 2 becomes 1 and whatever else becomes 2. As with play and pause, the active view
    // decides for its whole set, and the icon follows through setTime.
    const int mode = active->getCineMode() == 2 ? 1 : 2;
    const Vector<View*> views = active->getCoactingSet()->m_views;
    for (View* view : views)
        view->setCineMode(mode);
}

// The touch goes straight to each part, so its layout is brought up to date first; the two time
// texts take none.
void GadgetTimeline::onTouch(TouchState* touches) {
    Gadget* const offered[] = {m_slider.get(), m_playButton.get(), m_pauseButton.get(), m_modeButton.get()};
    for (Gadget* gadget : offered)
        if (gadget->isTouchable()) {
            gadget->validateLayout();
            gadget->onTouch(touches);
        }
}

void GadgetTimeline::onLayout() {
    const Rect& bounds = getBounds();
    const float x0 = bounds.leftTop.x, y0 = bounds.leftTop.y;
    const float x1 = bounds.rightBottom.x, y1 = bounds.rightBottom.y;
    const Theme* t = theme();
    // Without a theme the sizes are 0: the buttons shrink to nothing along the bar and the slider
    // takes its full length.
    const int sizeA = t ? t->m_sizeA : 0;
    const float a = float(sizeA), b = float(t ? t->m_sizeB : 0);
    // Wider than high lies flat, anything else, a square included, stands upright. With A = 40 and
    // B = 10, a bar of 400 x 40 has play at 0 to 40, the slider at 50 to 350 in the lower half
    // with the texts above it, and the mode button at 360 to 400.
    if (x1 - x0 > y1 - y0) {
        m_playButton->setBounds(rect(x0, y0, x0 + a, y1));
        m_pauseButton->setBounds(rect(x0, y0, x0 + a, y1));
        m_modeButton->setBounds(rect(x1 - a, y0, x1, y1));
        m_slider->setHorizontal(true);
        m_slider->setBounds(rect(x0 + a + b, y0 + a / 2, x1 - a - b, y1));
        m_currentTimeText->setHorizontalAlign(TextActor::AlignLeft);
        m_currentTimeText->setBounds(rect(x0 + a + b, y0, (x0 + x1) / 2, y0 + a / 2));
        m_durationText->setHorizontalAlign(TextActor::AlignRight);
        m_durationText->setBounds(rect((x0 + x1) / 2, y0, x1 - a - b, y0 + a / 2));
    } else {
        // Halved as a whole number, so an A of 41 gives 20. With A = 40 and B = 10, a bar 400 high
        // has from the top play to 40, current time 50 to 70, slider 70 to 330, duration 330 to
        // 350 and mode from 360.
        const float h = float(sizeA / 2);
        m_playButton->setBounds(rect(x0, y0, x1, y0 + a));
        m_pauseButton->setBounds(rect(x0, y0, x1, y0 + a));
        m_modeButton->setBounds(rect(x0, y1 - a, x1, y1));
        m_currentTimeText->setHorizontalAlign(TextActor::AlignCenter);
        m_currentTimeText->setBounds(rect(x0, y0 + a + b, x1, y0 + a + b + h));
        m_durationText->setHorizontalAlign(TextActor::AlignCenter);
        m_durationText->setBounds(rect(x0, y1 - a - b - h, x1, y1 - a - b));
        m_slider->setHorizontal(false);
        m_slider->setBounds(rect(x0, y0 + a + b + h, x1, y1 - a - b - h));
    }
}

} // namespace qen
