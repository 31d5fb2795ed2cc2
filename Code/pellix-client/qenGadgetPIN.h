// qen::GadgetPIN: the modal panel of the second sign-in step. The user types the six-character
// PIN the server sent by e-mail; half a second after the sixth character the panel signs in with
// the pending server, user, password and PIN through the application logic and fades out.
//
// The PIN and the password are secrets: they live only in this panel's members, are overwritten
// (qen::wipeString) whenever the panel lets go of them, and are never logged. Typed characters
// are shown as typed: the PIN is a one-time code, read off an e-mail.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenKeyboardReceiver.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenMath.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class GadgetPIN : public GadgetAnimColor, public KeyboardReceiver {
    QEN_OBJECT(GadgetPIN)
public:
    // The characters of a PIN; six of them standing for this long (ms) sign in.
    static constexpr size_t PinLength = 6;
    static constexpr uint32_t SignInDelay = 500;

    GadgetPIN();
    // The secrets are overwritten before their storage goes.
    ~GadgetPIN() override;

    void onRender(Renderer* r) override;
    // The close button, a tap in the frame opens the keyboard, and every new touch is claimed.
    void onTouch(TouchState* t) override;
    // Signs in once six characters stood for more than SignInDelay and no sign-in is running.
    void onTimer(float dt) override;
    void onLayout() override;

    // Each non-null argument replaces the stored value.
    void fillCredentials(const char* server, const char* user, const char* password, const char* pin);
    // The title with the server's message (shown as plain text, never as markup).
    void setDetails(const char* details);
    // The number pad for this panel, with the PIN and the selection.
    void showKeyboard();
    // Forgets PIN, server, user and password.
    void clear();
    // Forgets the PIN only.
    void clearPIN();
    // clear(), then fades out. The close button's slot.
    void slotCancel();
    // Signs in with the four values at once, then fades out.
    void loginWithPIN();
    // Rebuilds the digits text: six places, the typed characters, the cursor's place pulsing.
    void generateSeenText();

    // The whole typed text and the selection (null text: empty). No limit, no filter.
    void processKeyboardInput(const char* text, const IVec2<int>& selection) override;
    void processKeyboardSelection(const IVec2<int>& selection) override;
    // The end key neither submits nor closes.
    void processKeyboardEnd() override {}

    SmartPointer<TextActor> title;
    SmartPointer<TextActor> digits;
    SmartPointer<TextActor> hint;
    SmartPointer<RectActor> frame;
    SmartPointer<RectActor> digitsBackground;
    SmartPointer<RectActor> dimmer;
    SmartPointer<GadgetButton> closeButton;
    String pin;
    IVec2<int> selection{0, 0};
    String password;
    String server;
    String user;
    // Frame time (ms) at which six characters were first seen; 0 while not armed.
    uint32_t armedAt = 0;

private:
    // login with the four values; the PIN and password are overwritten afterwards.
    void signIn();
};

} // namespace qen
