// qen::GadgetSecureLogin: building the sign-in screen, its sliding layout with the logos that
// give way to the form, the touches it keeps from what lies below, and the logic's sign-in
// interface, which it hands on to the server form and the PIN entry.
#include "pellix-client/qenGadgetSecureLogin.h"

#include "core/gui/qenGadgetHelp.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "core/system/qenVersion.h"
#include "core/types/qenString.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"

#include <cmath>

namespace qen {

namespace {

// Null when no system exists; the callers hand that null on as the picture, so the screen can
// still be built without a system.
Sprite* sprite(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// One rectangle lies wholly left of, right of, above or below the other, not even sharing an
// edge.
bool strictlyApart(const Rect& p, const Rect& q) {
    // All four tests are strict: a rectangle ending at x = 100 and one starting at x = 100 fail
    // 100 < 100 and count as meeting, unless they are apart in y. Being apart along one axis is
    // enough.
    return p.rightBottom.x < q.leftTop.x || p.leftTop.x > q.rightBottom.x || p.rightBottom.y < q.leftTop.y ||
           p.leftTop.y > q.rightBottom.y;
}

// A tap opens the address of the resource package under the key, through the shell.
void openLink(const char* key) {
    // The shell is looked up at the moment of the tap, not when the buttons are built; while there
    // is none, the tap does nothing.
    if (ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton())
        shell->slotOpenURL(key);
}

} // namespace

GadgetSecureLogin::GadgetSecureLogin()
    : backgroundRect(new RectActor())
    , productLogoButton(new GadgetButton())
    , vendorLogoButton(new GadgetButton())
    , serverForm(new GadgetNetworkConfig())
    , pinEntry(new GadgetPIN())
    , versionText(new TextActor()) {
    m_layer = Layer;
    backgroundRect->m_color = ColorPreset::NotSoDarkGray;

    productLogoButton->m_background->setSprite("bg-product-slogan.png");
    productLogoButton->m_background->m_scaleMode = RectActor::ScaleFixedWidth;
    productLogoButton->setContent(
        nullptr, sprite(Version::isVersionResearch() ? "icon-product-slogan.png" : "icon-product-logo.png"));
    productLogoButton->m_icon->m_scale = 0.975f;
    productLogoButton->m_icon->m_scaleMode = RectActor::ScaleFit;
    productLogoButton->m_infotipEnabled = false;
    // The handler captures nothing, so the connection holds no reference to this screen.
    productLogoButton->signalClicked.connect([] { openLink("product-homepage-url"); });

    vendorLogoButton->m_background->m_visible = false;
    vendorLogoButton->setContent(nullptr, sprite("icon-vendor-logo.png"));
    // onLayout uses the same constant for the height of the version strip, so the logo's scale and
    // that strip change together.
    vendorLogoButton->m_icon->m_scale = VendorIconScale;
    vendorLogoButton->m_icon->m_scaleMode = RectActor::ScaleFit;
    vendorLogoButton->m_icon->m_horizontalAlign = 1;
    vendorLogoButton->m_icon->m_verticalAlign = 1;
    vendorLogoButton->m_infotipEnabled = false;
    vendorLogoButton->signalClicked.connect([] { openLink("vendor-homepage-url"); });

    // Without a system there is no theme, and the text keeps the font it was created with.
    if (Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr)
        versionText->setFont(theme->m_fontSmall.get());
    versionText->setHorizontalAlign(TextActor::AlignLeft);
    versionText->setVerticalAlign(TextActor::AlignCenter);
    // Put together once, at construction, from what tr() returns at that time; nothing in this
    // class sets it again.
    versionText->setText(String(tr("version")) + " " + Version::getVersionString());

    // The PIN entry starts closed; enablePin opens it later.
    pinEntry->setActiveSkipAnim(false);

    insertChild(backgroundRect.get());
    insertChild(productLogoButton.get());
    insertChild(versionText.get());
    insertChild(vendorLogoButton.get());
    insertChild(serverForm.get());
    insertChild(pinEntry.get());
    // Laid out again on every frame of a fade: the screen slides with it.
    enableRelayoutOn(16, this);
}

GadgetSecureLogin::~GadgetSecureLogin() = default;

// Gives whole pixels: 0 at f = 1, where the screen stands in place, and the full width at f = 0,
// where it is completely out. A width of 1000 at f = 0.25 gives 750. The caller clamps f and
// subtracts the result from x, so the screen comes in from the left.
float GadgetSecureLogin::slideOffset(float width, float f) {
    return std::round(width * (1.0f - f));
}

void GadgetSecureLogin::onRender(Renderer* r) {
    GadgetAnimColor::onRender(r);
}

// The order matters: the base call lets the children claim their touches first. Each successful
// acquireBegin then takes one more begun touch, so the loop has to run until none is left.
void GadgetSecureLogin::onTouch(TouchState* t) {
    Gadget::onTouch(t);
    while (t->acquireBegin(this, true)) {
    }
}

void GadgetSecureLogin::onBack() {
    if (System* system = internal::g_system)
        system->delegateBackAtRoot.send();
}

void GadgetSecureLogin::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
}

void GadgetSecureLogin::onLayout() {
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    // The unit of every size below. Without a theme it is 0, and the logo boxes shrink to nothing
    // while the background and the form still fill the screen.
    const float a = theme ? float(theme->m_sizeA) : 0.0f;
    const Rect bounds = m_bounds;

    // 1. The slide.
    const float offset =
        slideOffset(bounds.rightBottom.x - bounds.leftTop.x, m_animColor.getClampedAnimFactor());
    // Both edges move by the same offset, so the width stays: bounds from 0 to 1000 with an offset
    // of 750 give -750 to 250. The logos, form and version are placed from this rectangle and
    // therefore travel with it.
    const Rect r = rect(bounds.leftTop.x - offset, bounds.leftTop.y, bounds.rightBottom.x - offset,
                        bounds.rightBottom.y);
    backgroundRect->m_bounds = r;

    // 2. to 6. Bands, logos, form and version.
    const Rect inner =
        rect(r.leftTop.x + a / 2, r.leftTop.y + a / 2, r.rightBottom.x - a / 2, r.rightBottom.y - a / 2);
    // With a = 40 the inner area is inset by 20 on each side, and the product logo's box is 200
    // wide and 80 high, centred across and starting at the inner top edge.
    const float centreX = (inner.leftTop.x + inner.rightBottom.x) / 2;
    const float topBandCentreY = inner.leftTop.y + ProductLogoHeightA * a / 2;
    productLogoButton->setBounds(
        rect(centreX - ProductLogoWidthA * a / 2, topBandCentreY - ProductLogoHeightA * a / 2,
             centreX + ProductLogoWidthA * a / 2, topBandCentreY + ProductLogoHeightA * a / 2));
    // With a = 40 the band is 60 high, and the vendor logo's box takes its right 200 pixels.
    const float bandTop = inner.rightBottom.y - BottomBandA * a;
    vendorLogoButton->setBounds(
        rect(inner.rightBottom.x - ProductLogoWidthA * a, bandTop, inner.rightBottom.x, inner.rightBottom.y));
    // The form gets the whole sliding rectangle. How much of it the rows really cover is known
    // only from its m_layoutBounds, read further down.
    serverForm->setBounds(r);

    // The laid-out bounds of these three are read below. They must be brought up to date here,
    // after setBounds, or the comparison would use the places of an earlier pass.
    serverForm->validateLayout();
    productLogoButton->validateLayout();
    vendorLogoButton->validateLayout();
    const Rect vendor = vendorLogoButton->m_layoutBounds;
    const float bottom = inner.rightBottom.y;
    // Stands in the bottom left corner, as high as the vendor icon's share of its button: a
    // laid-out button 60 high gives a strip 30 high.
    const Rect version =
        rect(inner.leftTop.x, bottom - (vendor.rightBottom.y - vendor.leftTop.y) * VendorIconScale,
             inner.leftTop.x + ProductLogoWidthA * a, bottom);
    versionText->setBounds(version);

    // 7. What meets the form's rows gives way, without a fade.
    const Rect form = serverForm->m_layoutBounds;
    // Decided afresh in both directions on each layout, so a logo also returns once the form
    // leaves it room. Touching edges already hide it.
    for (GadgetButton* logo : {productLogoButton.get(), vendorLogoButton.get()})
        logo->setActiveSkipAnim(strictlyApart(logo->m_layoutBounds, form));
    // The version is a plain actor without an active state, so its visibility flag is switched
    // instead.
    versionText->m_visible = strictlyApart(version, form);

    // 8. The PIN entry does not slide.
    pinEntry->setBounds(bounds);
}

void GadgetSecureLogin::setActive(bool active) {
    // Compared before the base call, which is what changes the state. A repeated call with the
    // same value skips the fade, the help bubble and the password.
    if (active != m_active) {
        GadgetAnimColor::setActive(active);
        if (Application* application = Object::application())
            if (GadgetHelp* help = application->getHelpGadget())
                help->deactivate();
        if (System* system = internal::g_system)
            system->hideKeyboard(nullptr);
        // The password does not stay behind a screen that is gone.
        if (!active)
            serverForm->slotClearPassword();
    }
    // Outside the test for a change on purpose: a repeated setActive(false) still closes a PIN
    // entry that enablePin opened while the screen was inactive.
    if (!active) {
        serverForm->hideKeyboard();
        pinEntry->setActive(false);
    }
}

bool GadgetSecureLogin::isBlockingUnderlying() {
    return m_animColor.isOpaque();
}

// The form gets each status first. The rest matters only between informAuthenticationFailed, which
// stores the message key, and the first status that carries a reason or ends the wait.
void GadgetSecureLogin::informStatus(LoginStatusCategory category, LoginStatusDetail detail) {
    serverForm->slotLoginStatus(category, detail);
    if (!m_failureMessageKey)
        return;
    // The connection's end, which names the reason, comes after the failure's message: the
    // message, still open, then says why.
    const String reason = serverForm->failureReason(category, detail);
    if (reason.empty()) {
        // A new attempt or a success: that message waits for nothing any more.
        if (detail == LoginStatusDetail::LoggedIn || detail == LoginStatusDetail::ServerReady ||
            detail == LoginStatusDetail::Connecting || detail == LoginStatusDetail::ConnectingWithPin)
            m_failureMessageKey = nullptr;
        // Other statuses without a reason leave the key in place, so the wait goes on.
        return;
    }
    // Copied and cleared before the dialog is looked at: the reason is used up even if the user
    // has already closed the message, and a later one cannot reopen it.
    const char* key = m_failureMessageKey;
    m_failureMessageKey = nullptr;
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    GadgetDialog* dialog = shell ? shell->getMessageDialog() : nullptr;
    if (!dialog || !dialog->isActive())
        return;
    // Only the headline is escaped, and before the line break is added; escaping the whole text
    // would show {eol} as characters.
    String text = util::escapeMarkup(String(tr(key)).utf8_capitalize());
    text += "{eol}";
    text += reason;
    dialog->popup(text.c_str(), GadgetDialog::LayoutMessage);
}

void GadgetSecureLogin::fillCredentials(const char* url, const char* user, const char* password) {
    // An open PIN entry is emptied and closed first, since these credentials are meant for the
    // form.
    if (pinEntry->isActive())
        disablePin();
    serverForm->fillCredentials(url, user, password);
}

void GadgetSecureLogin::fillPin(const char* url, const char* user, const char* password, const char* pin) {
    // The values must be in place before loginWithPIN starts the attempt. The entry is not opened
    // for this; it only carries out the sign-in.
    pinEntry->fillCredentials(url, user, password, pin);
    pinEntry->loginWithPIN();
}

void GadgetSecureLogin::enablePin(const char* password, const char* details) {
    // Address and user come from what the form's fields hold now, the password from the caller.
    // The PIN starts empty, for the user to type.
    pinEntry->fillCredentials(serverForm->urlField->m_content.c_str(),
                              serverForm->userField->m_content.c_str(), password, "");
    pinEntry->setDetails(details);
    pinEntry->setActive(true);
    pinEntry->showKeyboard();
}

void GadgetSecureLogin::disablePin() {
    // Emptied as well as closed, so the next enablePin does not start from old input.
    pinEntry->clear();
    pinEntry->setActive(false);
}

// Announces the failure through the logic's message signal, then prepares for the reason that
// informStatus may add, and finally clears the secrets that were entered.
void GadgetSecureLogin::informAuthenticationFailed(bool pinAndPassword) {
    const char* key = pinAndPassword ? "auth-fail-pin-pass" : "auth-fail";
    if (ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton())
        if (PellixViewerLogic* logic = shell->getLogic())
            logic->signalShowMessage.send(AuthenticationCode::AuthenticationFailed, tr(key));
    // A string literal, so the bare pointer stays valid for as long as it is kept. It is
    // translated again when the reason arrives.
    m_failureMessageKey = key;
    if (System* system = internal::g_system)
        system->hideKeyboard(nullptr);
    // Calls clearPIN, not the clear() that disablePin uses.
    pinEntry->clearPIN();
    pinEntry->setActive(false);
    serverForm->slotClearPassword();
}

} // namespace qen
