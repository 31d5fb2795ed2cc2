// qen::GadgetPasswordChange: the page that changes the signed-in user's password: three secret
// fields (current, new, confirmation), a strength bar, a status line and an OK button shown only
// while the new password passes the shared password rules (net/qenPasswordRules.h). OK has the
// current password verified and the change started through two delegates; the page then waits,
// its input kept, for the outcome the logic reports (slotChangeFinished), which it tells in
// words through the message delegate, as it tells every problem.
//
// The passwords are secrets: the fields are secret fields (stars drawn, their storage overwritten
// whenever replaced), every copy this page reads is overwritten before it is released, and no
// text of them reaches a log line. Wrong current passwords are counted per signed-in session:
// reopening the page does not start the count again, a change of the signed-in user does.
#pragma once

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetProgressBar.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenRootProtocol.h"
#include "pellix/qenPellixViewerLogic.h"

namespace qen {

class GadgetTreeList;

class GadgetPasswordChange : public GadgetTreeListNode {
    QEN_OBJECT(GadgetPasswordChange)
public:
    // Every this many wrong current passwords in a row the user is told to ask an administrator
    // and the fields are emptied.
    static constexpr int WrongAttemptsBeforeAdvice = 3;

    // list: the list window's tree list (may be null).
    explicit GadgetPasswordChange(GadgetTreeList* list);
    // The fields are emptied by overwriting before the page goes.
    ~GadgetPasswordChange() override;

    // Shows the strength bar while the new or the confirmation field holds text, then draws.
    void onRender(Renderer* r) override;
    // A column 8 A wide around the centre: captions and fields, then the bar, status and OK.
    void onLayout() override;
    // 9 A + 2 B, whatever the width.
    float getVerticalNodeSize(float width) override;

    // Empties the fields (overwriting them), the status and the bar and hides OK at once. Run at
    // every opening; keeps the wrong-attempt count of the session and a change still waiting.
    void reset();
    // Validates the input again: the status line, the bar's score and OK's visibility.
    void slotPasswordChanged();
    // Verifies the current password, then starts the change; nothing while one is under way.
    void slotOk();
    // The outcome of the started change: the confirmation empties the page; a refusal or a lost
    // change is told with its reason and what to do, the input kept where a retry can use it.
    void slotChangeFinished(PellixViewerLogic::PasswordChangeOutcome outcome, const char* serverText);
    // The signed-in user changed: the wrong-attempt count starts again.
    void slotLoginChanged();

    Signal<void()> signalOkPressed;
    // Shows a message; the page always passes AuthenticationCode::Message.
    Delegate<void(AuthenticationCode, const char*)> messageDelegate;
    // Whether the text is the signed-in user's current password.
    Delegate<bool(const char*)> verifyPasswordDelegate;
    // Starts the change from the current password (first) to the new one; whether it started.
    Delegate<bool(const char*, const char*)> changePasswordDelegate;
    SmartPointer<GadgetLabel> currentPasswordLabel;
    SmartPointer<GadgetLabel> newPasswordLabel;
    SmartPointer<GadgetLabel> confirmPasswordLabel;
    SmartPointer<GadgetTextField> currentPasswordField;
    SmartPointer<GadgetTextField> newPasswordField;
    SmartPointer<GadgetProgressBar> strengthBar;
    SmartPointer<GadgetTextField> confirmPasswordField;
    SmartPointer<GadgetLabel> statusText;
    SmartPointer<GadgetButton> okButton;
    // Wrong current passwords since the signed-in user last changed (back to 0 after every
    // WrongAttemptsBeforeAdvice and after a change the server confirmed).
    int wrongAttempts = 0;
    // A started change waits for its outcome: OK stays hidden and the status line says so.
    bool waiting = false;

private:
    // Empties the three fields by overwriting their texts.
    void clearFields();
};

} // namespace qen
