// qen::GadgetStructuredReportDialog: its parts, the placement in the theme's sizes, the lock
// and the one answer per opening.
#include "pellix-client/qenGadgetStructuredReportDialog.h"

#include "core/gui/qenModalScreen.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// A NaN or infinite extent counts as 0, so the size worked out from the bounds stays a finite
// number.
float finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// Null while there is no system; callers test the result before they take a font from it.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// The button comes back as a raw pointer with no owner yet: the constructor hands it straight to a
// SmartPointer member, which takes it over.
GadgetButton* textButton(const char* text, const char* help) {
    auto* button = new GadgetButton();
    button->setContent(text, nullptr);
    button->setHelpResource(help);
    button->m_background->m_visible = false;
    return button;
}

// A hidden label counts as 0 wide, so it adds nothing to the width the two bottom buttons share.
float labelWidth(GadgetButton* button) {
    return button->m_text->m_visible ? button->m_text->getActualSize().x : 0.0f;
}

const Rect EmptyRect{Float2(0, 0), Float2(0, 0)};

} // namespace

GadgetStructuredReportDialog::GadgetStructuredReportDialog()
    : m_okButton(textButton(tr("ok"), "help-ok-button"))
    , m_closeButton(new GadgetButton())
    , m_cancelButton(textButton(tr("cancel"), "help-cancel-button"))
    , m_frameRect(new RectActor())
    , m_title(new TextActor())
    , m_reportText(new GadgetTextEditor())
    , m_seriesDescription(new GadgetTextField()) {
    m_okButton->signalClicked.connect(this, &GadgetStructuredReportDialog::slotOk);

    m_closeButton->setContent(nullptr, nullptr);
    m_closeButton->m_icon->setSprite("icon-close.png");
    m_closeButton->m_icon->m_visible = true;
    m_closeButton->m_icon->m_scale = 0.75f;
    m_closeButton->m_normalFrontColor = ColorPreset::WhiteRed;
    m_closeButton->setColorBySelection(false);
    m_closeButton->signalClicked.connect(this, &GadgetStructuredReportDialog::slotCancel);

    m_cancelButton->signalClicked.connect(this, &GadgetStructuredReportDialog::slotCancel);

    m_frameRect->setSprite("border-bright.png");
    m_frameRect->m_color = ColorPreset::Gray;
    m_frameRect->m_borderMode = RectActor::BorderNine;
    m_frameRect->m_scaleMode = RectActor::ScaleFixedSize;

    m_title->setParser(TextActor::ParserMarkup);
    m_title->setAutoSize(true);
    m_title->m_color = ColorPreset::White;
    m_title->setHorizontalAlign(TextActor::AlignLeft);
    m_title->setVerticalAlign(TextActor::AlignTop);

    m_warning.m_color = ColorPreset::WhiteRed;
    m_warning.setParser(TextActor::ParserMarkup);
    m_warning.setHorizontalAlign(TextActor::AlignCenter);
    m_warning.setVerticalAlign(TextActor::AlignCenter);

    m_seriesDescription->m_infotipEnabled = false;

    insertChild(m_frameRect.get());
    insertChild(m_title.get());
    insertChild(m_okButton.get());
    insertChild(m_cancelButton.get());
    insertChild(m_closeButton.get());
    insertChild(m_reportText.get());
    insertChild(m_seriesDescription.get());
}

GadgetStructuredReportDialog::~GadgetStructuredReportDialog() {
    // The keyboard must not keep sending to an input that goes with the dialog.
    if (internal::g_system) {
        internal::g_system->hideKeyboard(m_reportText.get());
        internal::g_system->hideKeyboard(m_seriesDescription.get());
    }
    // Going away is not an answer: the receiver is dropped without being called.
    resultDelegate.clear();
}

// Worked out from the present bounds, not from the last layout. With A = 40, bounds 390 high give
// 390 < 400, which is small; bounds 800 high give 400, which is not.
bool GadgetStructuredReportDialog::isSmall() {
    return getDefaultSize().y < 10 * currentThemeSizes().A;
}

// With A = 40, bounds of 1000 x 600 give 940 x 400, while bounds of 1000 x 300 are below the 400
// limit and are filled whole. Negative extents count as 0.
Float2 GadgetStructuredReportDialog::getDefaultSize() {
    const float W = std::max(0.0f, finite(m_bounds.width()));
    const float H = std::max(0.0f, finite(m_bounds.height()));
    const float A = currentThemeSizes().A;
    if (H >= 10 * A)
        return Float2(std::round(W - 1.5f * A), std::round(10 * A));
    return Float2(std::round(W), std::round(H));
}

// The fourth component is the factor the fade is heading for, so a new tint in the middle of a
// fade leaves the fade's goal as it was. closeAndNotifyCaller relies on this when it tints right
// after setActive(false).
void GadgetStructuredReportDialog::tintWindow(const Float4& rgb) {
    m_animColor.setColor(Float4(rgb.x, rgb.y, rgb.z, m_animColor.getWantAnimFactor()));
}

// Heading, series description and button labels are left as they are, so the owner may set them
// before or after this call; only the report text starts empty.
void GadgetStructuredReportDialog::popup() {
    m_locked = false;
    m_warning.setText("");
    tintWindow(ColorPreset::White);
    m_keepPosition = false;
    m_title->setParser(TextActor::ParserMarkup);
    postLayout();
    setMovable(true);
    m_reportText->setText("");
    // In a small window the input with the keyboard is the one shown, so this also picks the
    // report text as the visible input.
    m_reportText->showKeyboard();
    setActive(true);
}

// Null shows an empty heading. The layout is redone because in a tall window the heading's height
// decides where the inputs begin.
void GadgetStructuredReportDialog::setTitleText(const char* markup) {
    m_title->setText(markup ? markup : "");
    postLayout();
}

void GadgetStructuredReportDialog::setSeriesDescription(const String& text) {
    m_seriesDescription->setText(text.c_str());
}

String GadgetStructuredReportDialog::getSeriesDescription() const {
    return m_seriesDescription->m_content;
}

String GadgetStructuredReportDialog::getReportText() const {
    return m_reportText->m_content;
}

// Nothing is answered or closed here: the lock lasts until unlock, popup or closeAndNotifyCaller.
// A small window shows no input once the keyboard is gone, leaving the warning over the frame and
// buttons.
void GadgetStructuredReportDialog::lock(const char* warning) {
    m_locked = true;
    m_warning.setText(warning ? warning : "");
    if (internal::g_system)
        internal::g_system->hideKeyboard(nullptr);
    tintWindow(ColorPreset::Gray);
    postLayout();
}

void GadgetStructuredReportDialog::unlock() {
    m_locked = false;
    m_warning.setText("");
    tintWindow(ColorPreset::White);
    postLayout();
}

void GadgetStructuredReportDialog::slotOk() {
    closeAndNotifyCaller(1);
}

void GadgetStructuredReportDialog::slotCancel() {
    closeAndNotifyCaller(0);
}

void GadgetStructuredReportDialog::onBack() {
    closeAndNotifyCaller(0);
}

void GadgetStructuredReportDialog::closeAndNotifyCaller(int result) {
    // The receiver may let go of the dialog while it handles the answer; this reference keeps the
    // object alive until the function is done.
    SmartPointer<GadgetStructuredReportDialog> self(this);
    setActive(false);
    m_locked = false;
    m_warning.setText("");
    tintWindow(ColorPreset::White);
    // Hints given to the series field belong to one opening and must not show up in the next.
    m_seriesDescription->m_hintText.clear();
    m_seriesDescription->m_hintTextEditing.clear();
    m_seriesDescription->postLayout();
    // An owner may have relabelled the buttons. Their width follows the labels, hence the new
    // layout below.
    m_okButton->setContent(tr("ok"), nullptr);
    m_cancelButton->setContent(tr("cancel"), nullptr);
    postLayout();
    if (internal::g_system && m_reportText->hasKeyboard())
        internal::g_system->hideKeyboard(m_reportText.get());
    // The receiver goes before it hears the answer, so one that reopens the dialog from its
    // slot keeps its new connection.
    resultDelegate.sendOnce(result);
}

void GadgetStructuredReportDialog::onLayout() {
    const ThemeSizes s = currentThemeSizes();
    Metrics* metrics = getMetricsByOrientation();
    if (!isMovable())
        metrics->offset = Float2(0, 0);
    // The size has to be in the metrics before the base class lays out, since everything after
    // that call is placed from m_frame.
    metrics->size = getDefaultSize();
    GadgetWindow::onLayout();
    const bool small = metrics->size.y < 10 * s.A;

    const float x0 = m_frame.leftTop.x, y0 = m_frame.leftTop.y;
    const float x1 = m_frame.rightBottom.x, y1 = m_frame.rightBottom.y;
    m_frameRect->m_bounds = m_frame;
    m_frameRect->m_targetSize = Float2(s.A, s.A);
    m_warning.setBounds(m_frame);
    if (Theme* t = theme())
        m_warning.setFont(t->m_fontLarge.get());

    m_closeButton->setBounds(
        rect(x1 - s.B - s.D - s.C, y0 + s.B + s.D, x1 - s.B - s.D, y0 + s.B + s.D + s.C));

    // Both buttons get the wider label's width plus C / 2 and are placed from the right edge. With
    // x1 = 500, B = 10, C = 30 and w = 60, OK spans 415 to 490 and Cancel 330 to 405.
    const float w = std::max(labelWidth(m_okButton.get()), labelWidth(m_cancelButton.get()));
    const float buttonsTop = y1 - s.B - s.A;
    const float okLeft = x1 - s.B - w - s.C / 2;
    m_okButton->setBounds(rect(okLeft, buttonsTop, x1 - s.B, y1 - s.B));
    const float cancelRight = okLeft - s.B;
    m_cancelButton->setBounds(rect(cancelRight - w - s.C / 2, buttonsTop, cancelRight, y1 - s.B));

    float titleBottom = y0 + s.B;
    if (!small) {
        const float left = x0 + s.B, top = y0 + s.B, right = x1 - s.B - s.C - 2 * s.D;
        // These bounds are provisional: the heading needs its width and word wrap before its
        // height can be measured, and gets its final bottom edge afterwards.
        m_title->setBounds(rect(left, top, right, buttonsTop));
        m_title->setWordWrap(int(std::max(0.0f, right - left)));
        const float h = m_title->getActualSize().y;
        // However long the title, the series field and a unit of the report's text keep their
        // room above the buttons.
        const float roomForTitle = std::max(0.0f, buttonsTop - top - 2 * s.A - 2 * s.D);
        // At least 2 A high, at most the room left. With A = 40, B = 10, D = 4 and a frame 400
        // high, 340 lie above the buttons and the room is 252: a heading 30 high gets 80, one 300
        // high gets 252, which leaves 40 for the series field and 40 for the report.
        titleBottom = top + std::min(std::max(h, 2 * s.A), roomForTitle);
        m_title->setBounds(rect(left, top, right, titleBottom));
    }

    const float left = x0 + s.B;
    // A small window has no heading, so the inputs start at the top beside the close icon and end
    // a further 1.5 A short of the right edge.
    const float right = small ? x1 - s.B - 1.5f * s.A : x1 - s.B;
    const Rect series = rect(left, titleBottom, right, titleBottom + s.A);
    const Rect report = rect(left, series.rightBottom.y + s.D, right, buttonsTop - s.D);
    // onRender and onTouch go by these flags, so what is drawn and what takes touches match this
    // layout. In a small window both are false while neither input has the keyboard.
    m_seriesDescriptionShown = !small || m_seriesDescription->hasKeyboard();
    m_reportTextShown = !small || m_reportText->hasKeyboard();
    m_seriesDescription->setBounds(m_seriesDescriptionShown ? series : EmptyRect);
    m_reportText->setBounds(m_reportTextShown ? report : EmptyRect);
}

void GadgetStructuredReportDialog::onRender(Renderer* r) {
    if (!r)
        return;
    const bool small = isSmall();
    // The keyboard moved since the last layout: a small window shows the input that holds it.
    if (small && (m_reportTextShown != m_reportText->hasKeyboard() ||
                  m_seriesDescriptionShown != m_seriesDescription->hasKeyboard())) {
        postLayout();
        // Done at once rather than on the next frame, because the flags and bounds are used
        // further down in this same draw.
        validateLayout();
    }
    r->pushColor(m_animColor.getColor());
    if (!r->isClipEmpty())
        m_frameRect->onRender(r);
    if (Theme* t = theme())
        m_reportText->m_textGadget->m_text->setFont(t->m_fontMedium.get());
    m_reportText->m_textGadget->m_text->m_color = ColorPreset::White;
    m_reportText->m_textGadget->m_text->m_shadow = true;
    if (!small && !r->isClipEmpty())
        m_title->onRender(r);
    // The parts are drawn directly, so each one's pending layout has to be brought up to date
    // first.
    auto draw = [r](Gadget* part, bool shown) {
        if (shown && part->isVisible() && !r->isClipEmpty()) {
            part->validateLayout();
            part->onRender(r);
        }
    };
    draw(m_reportText.get(), m_reportTextShown);
    draw(m_seriesDescription.get(), m_seriesDescriptionShown);
    draw(m_okButton.get(), true);
    draw(m_cancelButton.get(), true);
    draw(m_closeButton.get(), true);
    r->popColor();
    if (m_locked && !r->isClipEmpty())
        m_warning.onRender(r);
}

void GadgetStructuredReportDialog::onTouch(TouchState* t) {
    if (!t)
        return;
    // A click can close the dialog and its receiver may release it, yet members are still used
    // after the buttons have had the touch.
    SmartPointer<GadgetStructuredReportDialog> self(this);
    auto touch = [t](Gadget* part, bool shown) {
        if (shown && part->isTouchable()) {
            part->validateLayout();
            part->onTouch(t);
        }
    };
    if (!m_locked) {
        touch(m_okButton.get(), true);
        touch(m_reportText.get(), m_reportTextShown);
        touch(m_seriesDescription.get(), m_seriesDescriptionShown);
    }
    touch(m_cancelButton.get(), true);
    touch(m_closeButton.get(), true);
    // The order matters: the parts come before the window, whose drag gets what they leave, and
    // swallowing comes last because it claims new touches that nothing here took.
    GadgetWindow::onTouch(t);
    modal::swallowNewTouches(t, this);
}

} // namespace qen
