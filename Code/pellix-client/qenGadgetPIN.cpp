// qen::GadgetPIN: the panel's parts, its layout, the digits text and the automatic sign-in.
#include "pellix-client/qenGadgetPIN.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenWipe.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qen {

namespace {

// Collects the PIN typed on the system keyboard and signs in with it, with no confirming press.
// The keyboard callbacks only store the text and selection; onRender turns them into the six drawn
// places on each frame, and onTimer watches the length and starts the sign-in. Server, user and
// password have to arrive through fillCredentials beforehand. Signing in empties the PIN, which
// also stops the timer from signing in a second time.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// NaN or infinity becomes 0, so a bad bound cannot spread through the layout arithmetic.
float finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// Null when there is no shell; both callers check for it.
PellixViewerLogic* logic() {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    return shell ? shell->getLogic() : nullptr;
}

// The title's layout: heading, a small gap, then the detail line in white.
String titleText(const char* details) {
    // The message is escaped because the title parses markup: a brace in it would otherwise be
    // read as a tag. Null details give an empty line.
    return String::format("{font:medium}{color:primary}%s{eol}{font:small}{eol}{color:white}%s{eol}",
                          Object::tr("two-factor-auth"),
                          util::escapeMarkup(String(details ? details : "")).c_str());
}

} // namespace

GadgetPIN::GadgetPIN()
    : title(new TextActor())
    , digits(new TextActor())
    , hint(new TextActor())
    , frame(new RectActor())
    , digitsBackground(new RectActor())
    , dimmer(new RectActor())
    , closeButton(new GadgetButton()) {
    dimmer->m_color = Float4(0.0f, 0.0f, 0.0f, 0.75f);

    frame->setSprite("border-bright.png");
    frame->m_color = ColorPreset::Gray;
    frame->m_borderMode = RectActor::BorderNine;
    frame->m_scaleMode = RectActor::ScaleFixedSize;
    // onLayout sets this size again from the theme, so a theme missing here only leaves it unset
    // until then.
    if (Theme* t = theme())
        frame->m_targetSize = Float2(float(t->m_sizeA), float(t->m_sizeA));

    digitsBackground->m_color = Float4(0.0f, 0.0f, 0.0f, 0.5f);

    title->setHorizontalAlign(TextActor::AlignCenter);
    title->setVerticalAlign(TextActor::AlignInkCenter);
    title->setParser(TextActor::ParserMarkup);

    digits->setHorizontalAlign(TextActor::AlignCenter);
    digits->setVerticalAlign(TextActor::AlignCenter);
    digits->setParser(TextActor::ParserMarkup);
    if (Theme* t = theme())
        digits->setFont(t->m_fontLarge.get());

    hint->setHorizontalAlign(TextActor::AlignCenter);
    hint->setVerticalAlign(TextActor::AlignInkCenter);
    hint->setParser(TextActor::ParserMarkup);

    closeButton->setContent(nullptr, nullptr);
    closeButton->m_icon->setSprite("icon-close.png");
    closeButton->m_icon->m_visible = true;
    closeButton->m_icon->m_scale = 0.75f;
    closeButton->m_normalFrontColor = ColorPreset::WhiteRed;
    closeButton->setColorBySelection(false);
    closeButton->signalClicked.connect(this, &GadgetPIN::slotCancel);

    insertChild(dimmer.get());
    insertChild(frame.get());
    insertChild(digitsBackground.get());
    insertChild(title.get());
    insertChild(digits.get());
    insertChild(hint.get());
    insertChild(closeButton.get());

    // A stand-in until enablePin puts the server's own message here.
    title->setText(titleText("An email containing the PIN has been sent to: user@example.org"));
    hint->setText(String::format("{font:small}{color:secondary}%s", tr("two-factor-auth-required")));
}

GadgetPIN::~GadgetPIN() {
    // showKeyboard hands this panel to the system as the receiver, so it is withdrawn before the
    // object goes. The system itself may already be gone.
    if (internal::g_system)
        internal::g_system->hideKeyboard(this);
    wipeString(pin);
    wipeString(password);
}

// Null keeps a value, while "" empties it. The password and PIN arguments must not point into this
// panel's own strings, which are overwritten before the argument is read.
void GadgetPIN::fillCredentials(const char* newServer, const char* newUser, const char* newPassword,
                                const char* newPin) {
    if (newServer)
        server = newServer;
    if (newUser)
        user = newUser;
    if (newPassword) {
        wipeString(password);
        password = newPassword;
    }
    if (newPin) {
        wipeString(pin);
        pin = newPin;
    }
}

void GadgetPIN::setDetails(const char* details) {
    title->setText(titleText(details));
}

void GadgetPIN::showKeyboard() {
    if (internal::g_system)
        internal::g_system->showKeyboard(this, pin.c_str(), 6, selection);
}

void GadgetPIN::clear() {
    clearPIN();
    server.clear();
    user.clear();
    wipeString(password);
}

// The drawn text holds the same characters, so it is emptied along with the PIN. armedAt needs no
// reset here: onTimer clears it when it finds fewer than six characters.
void GadgetPIN::clearPIN() {
    digits->setText("");
    wipeString(pin);
}

// Clearing comes first, so frames drawn during the fade show dashes.
void GadgetPIN::slotCancel() {
    clear();
    setActive(false);
}

// The secrets are overwritten even when there is no logic to sign in with. Server and user stay,
// but another attempt needs the password from fillCredentials again.
void GadgetPIN::signIn() {
    if (PellixViewerLogic* l = logic())
        l->login(server, user, password, pin.c_str());
    // The logic holds its own copies now.
    wipeString(pin);
    wipeString(password);
}

// Unlike onTimer, this checks neither the PIN's length nor whether a login is running.
void GadgetPIN::loginWithPIN() {
    signIn();
    setActive(false);
}

void GadgetPIN::processKeyboardInput(const char* text, const IVec2<int>& newSelection) {
    wipeString(pin);
    if (text)
        pin = text;
    selection = newSelection;
}

void GadgetPIN::processKeyboardSelection(const IVec2<int>& newSelection) {
    selection = newSelection;
}

// With "12" typed and selection.x at 2, the places read 1 2 -, a spacer, then - - -, and the third
// one pulses. Characters after the sixth are not drawn.
void GadgetPIN::generateSeenText() {
    String text;
    String::const_iterator it = pin.begin();
    for (int i = 0; i < int(PinLength); ++i) {
        if (i == 3)
            text += "{spacer}";
        else if (i > 0)
            text += " ";
        if (i == selection.x && internal::g_system) {
            // The factor is 2 pi / 1024, so the grey runs through one sine wave every 1024 ms: 127
            // at 0, 255 at 256, 0 at 768. Staying within 0 to 255 keeps each colour part at two
            // hex digits.
            const uint32_t t = internal::g_system->getTime() % 1024;
            const int c = int(127.5 + 127.5 * std::sin(double(t) * 0.006135923151542565));
            char code[32];
            std::snprintf(code, sizeof code, "{color:%02x%02x%02x}", c, c, c);
            text += code;
            // Full frames go on while the cursor pulses.
            internal::g_system->changeStamp = internal::g_system->frameTime.load();
        } else {
            text += "{color:white}";
        }
        // Places hold whole characters: a character of several bytes is never cut.
        const int32_t codePoint = pin.utf8_parse(it);
        // A place with no character left gets a dash. A typed brace is written as "{!" because the
        // digits are parsed as markup.
        if (codePoint <= 0)
            text += "-";
        else if (codePoint == '{')
            text += "{!";
        else
            text.utf8_append(codePoint);
    }
    digits->setText(std::move(text));
}

void GadgetPIN::onRender(Renderer* r) {
    generateSeenText();
    GadgetAnimColor::onRender(r);
}

// The close button is offered the touch before the panel claims anything; the loop then takes new
// touches until none is left.
void GadgetPIN::onTouch(TouchState* t) {
    if (!t)
        return;
    if (closeButton->isTouchable()) {
        closeButton->validateLayout();
        closeButton->onTouch(t);
    }
    if (t->acquireBegin(this, frame->m_bounds, false))
        showKeyboard();
    while (t->acquireBegin(this, true)) {
    }
}

// Armed at 10000, the panel still waits at 10500 and signs in at 10501. Editing a PIN that keeps
// six or more characters does not restart the delay. Without a system the time is 0 and the panel
// never arms.
void GadgetPIN::onTimer(float) {
    PellixViewerLogic* l = logic();
    // Disarming here makes the full delay run again once the login has ended.
    if (l && l->m_remoteLoginWanted) {
        armedAt = 0;
        return;
    }
    // Counts characters, not bytes, and a PIN longer than six passes too.
    if (pin.utf8_size() < PinLength) {
        armedAt = 0;
        return;
    }
    const uint32_t now = internal::g_system ? internal::g_system->getTime() : 0;
    if (armedAt == 0) {
        armedAt = now;
        return;
    }
    if (now - armedAt <= SignInDelay)
        return;
    signIn();
    setActive(false);
}

// With U = 100 and bounds 1000 by 1200, the panel spans 200 to 800 across and 200 to 1000 down:
// title to 600, digits to 800, hint to 1000. With a height of 700 there is no room for 8 U, so the
// panel is 500 high and the hint is hidden.
void GadgetPIN::onLayout() {
    const Theme* t = theme();
    const float U = t ? float(t->m_sizeA) : 0.0f;
    const float L = finite(m_bounds.leftTop.x), T = finite(m_bounds.leftTop.y);
    // Right and bottom never fall below left and top, so the bounds cannot turn inside out.
    const float R = std::max(L, finite(m_bounds.rightBottom.x)),
                B = std::max(T, finite(m_bounds.rightBottom.y));

    const float available = (B - T) - 2 * U;
    const bool tall = 8 * U <= available;
    const float h = tall ? 8 * U : std::max(0.0f, std::min(6 * U, available));
    const float left = (L + R) / 2 - 3 * U;
    const float right = left + 6 * U;
    const float top = (T + B - h) / 2;
    float bottom = top + h;

    dimmer->m_bounds = rect(L, T, R, B);
    const float grow = float(int(U) / 2);
    frame->m_bounds = rect(left - grow, top - grow, right + grow, bottom + grow);
    frame->m_targetSize = Float2(U, U);

    Rect hintRect = rect(left, bottom, right, bottom);
    if (tall) {
        hintRect = rect(left, bottom - 2 * U, right, bottom);
        bottom -= 2 * U;
    }
    const Rect digitsRect = rect(left, bottom - 2 * U, right, bottom);
    // Rows are taken off the bottom edge one by one; the title gets what remains above.
    bottom -= 2 * U;
    closeButton->setBounds(rect(right - U, top, right, top + U));
    title->setBounds(rect(left, top, right, bottom));
    title->setWordWrap(int(right - left));
    digits->setBounds(digitsRect);
    digitsBackground->m_bounds = digitsRect;
    hint->setBounds(hintRect);
    hint->setWordWrap(int(right - left));
    hint->m_visible = tall;
}

} // namespace qen
