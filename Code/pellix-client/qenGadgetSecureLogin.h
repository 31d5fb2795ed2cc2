// qen::GadgetSecureLogin: the sign-in screen. It is the application logic's sign-in interface:
// the logic reports progress to it, asks it to fill credentials, opens and closes the PIN entry
// and reports failed authentication. It frames the server settings form and the PIN entry with
// the product logo, the vendor logo and the version. The shell shows it on the root's layer 21
// whenever nobody is signed in or the session is locked; the screen never decides that itself.
//
// Main thread only.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSmartPointer.h"
#include "pellix-client/qenGadgetNetworkConfig.h"
#include "pellix-client/qenGadgetPIN.h"
#include "pellix/qenPellixLoginUI.h"

namespace qen {

class GadgetSecureLogin : public GadgetAnimColor, public PellixLoginUI {
    QEN_OBJECT(GadgetSecureLogin)
public:
    static constexpr int Layer = 21;
    // The logo boxes and the vendor icon's share of its button.
    static constexpr float ProductLogoWidthA = 5.0f;
    static constexpr float ProductLogoHeightA = 2.0f;
    static constexpr float BottomBandA = 1.5f;
    static constexpr float VendorIconScale = 0.5f;

    GadgetSecureLogin();
    ~GadgetSecureLogin() override;

    void onRender(Renderer* r) override;
    // The children's touches, then every touch that began this frame and nobody owns is taken,
    // so nothing below the screen sees it.
    void onTouch(TouchState* t) override;
    // The screen stays open: the back press goes to the System's back notification.
    void onBack() override;
    // One timer step for the whole screen (the form included, once).
    void onTimer(float dt) override;
    // Slides with the fade; logos and version hide without a fade where they meet the form.
    void onLayout() override;
    // On a change: fade, the help bubble closes and the keyboard hides. Whenever inactive: the
    // form's keyboard hides and the PIN entry closes.
    void setActive(bool active) override;
    // True while fully opaque: the gadgets below are left alone.
    bool isBlockingUnderlying() override;

    // qen::PellixLoginUI
    // Handed to the form. The reason of a failure that follows a failed authentication is added
    // to the message that announced it, while that message is still open.
    void informStatus(LoginStatusCategory category, LoginStatusDetail detail) override;
    void fillCredentials(const char* url, const char* user, const char* password) override;
    void fillPin(const char* url, const char* user, const char* password, const char* pin) override;
    void enablePin(const char* password, const char* details) override;
    void disablePin() override;
    void informAuthenticationFailed(bool pinAndPassword) override;

    // The horizontal slide (pixels) of a screen of that width at fade factor f.
    static float slideOffset(float width, float f);

    SmartPointer<RectActor> backgroundRect;
    SmartPointer<GadgetButton> productLogoButton;
    SmartPointer<GadgetButton> vendorLogoButton;
    SmartPointer<GadgetNetworkConfig> serverForm;
    SmartPointer<GadgetPIN> pinEntry;
    SmartPointer<TextActor> versionText;

private:
    // The key of the failed-authentication message waiting for its reason; null when none does.
    const char* m_failureMessageKey = nullptr;
};

} // namespace qen
