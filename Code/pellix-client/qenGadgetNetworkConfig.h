// qen::GadgetNetworkConfig: the server settings form in the middle of the sign-in screen: server
// address, user and password fields with drop-downs of the recent logins, the login button, and
// while a connection is being made a progress line with a cancel button. It hands the typed
// credentials to the application logic's sign-in and shows the progress the logic reports.
//
// The password is a secret: its field is a secret field (stars drawn, every replaced text
// overwritten), and a sign-in attempt, a cancel, a failed authentication, the application's
// deactivation and hiding the sign-in screen all empty it. Nothing of it is logged.
//
// Main thread only.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "pellix/qenPellixLoginUI.h"

#include <cstdint>

namespace qen {

class PellixViewerLogic;

class GadgetNetworkConfig : public Gadget {
    QEN_OBJECT(GadgetNetworkConfig)
public:
    using LoginStatusCategory = PellixLoginUI::LoginStatusCategory;
    using LoginStatusDetail = PellixLoginUI::LoginStatusDetail;

    // After this many ms in the progress state the label asks the user to check the server.
    static constexpr uint32_t CheckServerAfter = 20000;
    // The progress icon shows each of its eight frames this many ms.
    static constexpr uint32_t ProgressFrameTime = 128;
    // Longer addresses are refused before any sign-in starts: no server address is that long,
    // and the name lookup is spared it.
    static constexpr size_t MaxAddressBytes = 1024;
    // The login button's and the cancel button's width, in theme size A.
    static constexpr float ButtonWidthA = 2.7f;

    GadgetNetworkConfig();
    // The password field overwrites its text when it goes.
    ~GadgetNetworkConfig() override;

    // The progress icon and text while connecting, then the children.
    void onRender(Renderer* r) override;
    // Decides the state (form or progress) and places the rows centred in the bounds; the
    // rectangle the rows occupy becomes the layout rectangle.
    void onLayout() override;

    // Categories 1 and 2 store the local detail, 3 and 4 the remote one; a detail outside the
    // known ones changes nothing. The form is relaid out in every case. A failure (details 4 to
    // 9 and 14 of category 2 or 4) puts its reason under the rows, with the server's own message
    // when it sent one; the next attempt or a success takes it away. A missing password (4)
    // moves the typing to the password field the next time the form is drawn.
    void slotLoginStatus(LoginStatusCategory category, LoginStatusDetail detail);
    // The reason shown for a failure detail of the category (markup, escaped server text); empty
    // for every other detail.
    String failureReason(LoginStatusCategory category, LoginStatusDetail detail) const;
    // Sets each field whose argument is not null; the drop-downs follow.
    void fillCredentials(const char* url, const char* user, const char* password);
    // Signs in with the typed address (the demo server when it is empty), user and password,
    // then empties the password field and hides the keyboard. An address longer than
    // MaxAddressBytes starts no sign-in: the user is told it is invalid. Without an address and
    // without a demo server nothing is signed in to.
    void slotOk();
    // Logs out, then empties the password field and hides the keyboard.
    void slotCancel();
    void slotClearPassword();
    void slotClearUsernamePassword();
    // Hides the keyboard of whichever of the three fields holds it.
    void hideKeyboard();
    // Relayout and the drop-downs again (the address or user text changed).
    void updateGUI();
    // A line of the address drop-down was chosen: its most recent user fills the user field.
    void setLastUserName(int line);
    // Return (1) or Tab (2) in the address, user and password fields.
    void slotIpConfirm(int code);
    void slotUserConfirm(int code);
    void slotPassConfirm(int code);
    // A drop-down line was swiped away: asks in the shell's dialog before deleting.
    void slotDeleteURL(int line);
    void slotDeleteUser(int line);
    // The dialog's answers (1 OK): every login of the address, or the one login of the user.
    void deleteURL(int result);
    void deleteUser(int result);
    // Rebuilds recentURLs, recentUsers and lastUserName from the logic's recent logins.
    void updateDropdownItems();

    // A login text split at its last ":" into address and user; without ":" both are the text.
    static void splitLogin(const String& login, String& address, String& user);
    // The progress icon's sprite name at frame time ms.
    static String progressIconName(uint32_t ms);

    SmartPointer<GadgetButton> loginButton;
    SmartPointer<GadgetButton> cancelButton;
    SmartPointer<GadgetTextField> urlField;
    SmartPointer<GadgetTextField> userField;
    SmartPointer<GadgetTextField> passwordField;
    SmartPointer<GadgetLabel> statusLabel;
    // The reason of the last failure, under the rows in the form state; empty while none.
    SmartPointer<TextActor> failureText;
    LoginStatusDetail localDetail = LoginStatusDetail::UserChanged;
    LoginStatusDetail remoteDetail = LoginStatusDetail::UserChanged;
    bool connecting = false;
    Vector<String> recentURLs;
    Vector<String> recentUsers;
    String lastUserName;
    int pendingDeleteIndex = -1;
    // Frame time (ms) of the first frame drawn in the progress state; 0 while not connecting.
    uint32_t connectingSince = 0;
    // A missing password was reported: the next frame drawn in the form state gives the
    // password field the keyboard.
    bool askForPassword = false;
    // The attempt under way or last made carried a PIN: a refusal then names the PIN too.
    bool attemptWithPin = false;

private:
    // The shell's logic, or null before it exists (the logic fills the form while it is made).
    PellixViewerLogic* logic() const;
    // Closes the application's drop-down and asks in the shell's dialog; the answer goes to
    // receiver.
    void askDelete(int line, const char* questionKey, void (GadgetNetworkConfig::*receiver)(int));
    void placeFormRows(const Rect& f, float a, float g, bool split);
    void placeDemoRows(const Rect& f, float a, float b, float g);
    // The failure text's height at the width, 0 when it shows nothing.
    float failureHeight(float width);

    // The key of the label's text last set, so a frame sets it only when it changes.
    const char* m_statusKey = nullptr;
    int m_progressFrame = -1;
};

} // namespace qen
