// qen::GadgetPasswordChange: building the page, its layout, the validation while the user types,
// the OK press with its wrong-attempt count, the outcome of the change in words, and the
// overwriting of every password copy.
#include "pellix-client/qenGadgetPasswordChange.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "core/types/qenString.h"
#include "core/types/qenWipe.h"
#include "net/qenPasswordRules.h"

#include <cmath>

namespace qen {

namespace {

// Checks a password change while it is typed and carries it through to its outcome. Each edit runs
// slotPasswordChanged, which picks the status message and decides whether OK shows. slotOk checks
// the input again, has the current password verified and starts the change, which sets waiting.
// From then on edits and presses have no effect until slotChangeFinished clears waiting and
// reports the result. The delegates have to be connected by the owner of the page.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// The new label is returned as a raw pointer; the constructor puts it straight into a SmartPointer
// member.
GadgetLabel* makeCaption(const char* text) {
    GadgetLabel* label = new GadgetLabel();
    label->setContent(text, nullptr);
    label->m_text->setHorizontalAlign(TextActor::AlignLeft);
    return label;
}

GadgetTextField* makeSecretField(const char* help) {
    GadgetTextField* field = new GadgetTextField();
    field->setHelpResource(help);
    // Secret text: stars drawn, and the field overwrites its text whenever it lets go of it.
    field->m_keyboardType = 2;
    field->m_clearButtonEnabled = true;
    return field;
}

// A copy of a field's text that is overwritten when it goes out of scope, however the function
// that read it returns.
class SecretCopy {
public:
    // Takes its own copy of the text, so emptying the field later does not change what the
    // function works with. The field must not be null.
    explicit SecretCopy(const GadgetTextField* field)
        : text(field->m_content) {}
    ~SecretCopy() { wipeString(text); }
    // Copying would multiply the password, and a default assignment would replace the text with no
    // wipeString in between.
    SecretCopy(const SecretCopy&) = delete;
    SecretCopy& operator=(const SecretCopy&) = delete;

    String text;
};

} // namespace

GadgetPasswordChange::GadgetPasswordChange(GadgetTreeList* list)
    : GadgetTreeListNode(list)
    , currentPasswordLabel(makeCaption(tr("current-password")))
    , newPasswordLabel(makeCaption(tr("new-password")))
    , confirmPasswordLabel(makeCaption(tr("confirm-new-password")))
    , currentPasswordField(makeSecretField("help-current-password"))
    , newPasswordField(makeSecretField("help-new-password"))
    , strengthBar(new GadgetProgressBar())
    , confirmPasswordField(makeSecretField("help-confirm-new-password"))
    , statusText(new GadgetLabel())
    , okButton(new GadgetButton()) {
    insertChild(currentPasswordLabel.get());
    insertChild(newPasswordLabel.get());
    insertChild(confirmPasswordLabel.get());

    // The bar's scale for the validation score: red at 0, green at 100.
    strengthBar->m_minimum = 0;
    strengthBar->m_maximum = 100;
    strengthBar->m_emptyColor = ColorPreset::Red;
    strengthBar->m_fullColor = ColorPreset::Green;
    strengthBar->setValue(0);
    insertChild(strengthBar.get());

    for (GadgetTextField* field :
         {currentPasswordField.get(), newPasswordField.get(), confirmPasswordField.get()}) {
        // All three fields share one slot because the rules compare them with each other, so an
        // edit in one can change the verdict on another.
        field->signalTextChanged.connect(this, &GadgetPasswordChange::slotPasswordChanged);
        insertChild(field);
    }

    statusText->m_text->setHorizontalAlign(TextActor::AlignLeft);
    if (Theme* t = theme())
        statusText->m_text->setFont(t->m_fontSmall.get());
    statusText->setContent(nullptr, nullptr);
    insertChild(statusText.get());

    okButton->setContent("Ok", nullptr);
    okButton->setHelpResource("help-ok-button");
    okButton->signalClicked.connect(this, &GadgetPasswordChange::slotOk);
    insertChild(okButton.get());
}

GadgetPasswordChange::~GadgetPasswordChange() {
    clearFields();
}

void GadgetPasswordChange::clearFields() {
    // Secret fields overwrite the text they replace.
    for (GadgetTextField* field :
         {currentPasswordField.get(), newPasswordField.get(), confirmPasswordField.get()})
        if (field)
            field->setText("");
}

// Worked out from the fields on each frame, so code that fills or empties them need not switch the
// bar. The current password plays no part, as the score is computed without it.
void GadgetPasswordChange::onRender(Renderer* r) {
    strengthBar->setActive(!newPasswordField->m_content.empty() || !confirmPasswordField->m_content.empty());
    GadgetTreeListNode::onRender(r);
}

// With A = 100, B = 10 and a content rectangle from 0 to 1000 across, starting at y 0, the column
// spans 100 to 900. The six rows fill 100 to 700, and the bottom row lies at 770 to 870 with the
// bar up to 420, the status from 430 to 890 and OK from 660 to 900.
void GadgetPasswordChange::onLayout() {
    GadgetTreeListNode::onLayout();
    Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    const float B = t ? float(t->m_sizeB) : 0.0f;
    const int D = t ? t->m_sizeD : 0;
    const float y0 = m_contentRect.leftTop.y;
    const float cx = (m_contentRect.leftTop.x + m_contentRect.rightBottom.x) / 2;
    const float left = cx - 4 * A;
    const float right = cx + 4 * A;

    float top = y0 + A;
    // The casts give the list one element type, since labels and fields are different classes.
    for (Gadget* row :
         {static_cast<Gadget*>(currentPasswordLabel.get()), static_cast<Gadget*>(currentPasswordField.get()),
          static_cast<Gadget*>(newPasswordLabel.get()), static_cast<Gadget*>(newPasswordField.get()),
          static_cast<Gadget*>(confirmPasswordLabel.get()),
          static_cast<Gadget*>(confirmPasswordField.get())}) {
        row->setBounds(rect(left, top, right, top + A));
        top += A;
    }

    const float bottomTop = y0 + 7.7f * A;
    const float bottomEnd = y0 + 8.7f * A;
    const float inset = float(D / 2);
    strengthBar->setBounds(rect(left, bottomTop + inset, cx - 0.8f * A, bottomEnd - inset));
    // The status area runs underneath the OK button. That works because slotPasswordChanged hides
    // the status text whenever it shows OK.
    const float statusLeft = cx - 0.8f * A + B;
    const float statusRight = right - B;
    statusText->setBounds(rect(statusLeft, bottomTop, statusRight, bottomEnd));
    statusText->m_text->setWordWrap(int(statusRight - statusLeft));
    okButton->setBounds(rect(cx + 1.6f * A, bottomTop, right, bottomEnd));

    // The height comes from getVerticalNodeSize, which ignores its argument, so 0 will do.
    setActualClientBounds(rect(m_bounds.leftTop.x, m_bounds.leftTop.y, m_bounds.rightBottom.x,
                               m_bounds.leftTop.y + getVerticalNodeSize(0)));
}

// Has to cover the column placed by onLayout, which ends 8.7 A below the content's top; change the
// two together. Without a theme the height is 0.
float GadgetPasswordChange::getVerticalNodeSize(float) {
    Theme* t = theme();
    return t ? 9.0f * float(t->m_sizeA) + 2.0f * float(t->m_sizeB) : 0.0f;
}

// slotPasswordChanged runs last, so it judges the emptied fields. While a change is waiting, it
// puts the waiting message back in place of the empty status. OK is hidden without animation
// before that call, which would fade it.
void GadgetPasswordChange::reset() {
    clearFields();
    statusText->setContent("", nullptr);
    strengthBar->setValue(0);
    okButton->setActiveSkipAnim(false);
    slotPasswordChanged();
}

void GadgetPasswordChange::slotPasswordChanged() {
    const SecretCopy current(currentPasswordField.get());
    const SecretCopy fresh(newPasswordField.get());
    const SecretCopy confirmation(confirmPasswordField.get());

    // OK starts hidden on every run, and only the branch for a valid password shows it again.
    okButton->setActive(false);
    if (waiting) {
        statusText->m_frontColor.setColor(ColorPreset::White);
        statusText->m_frontColor.skipAnimation();
        statusText->setContent(tr("password-change-waiting"), nullptr);
        return;
    }
    // The colour jumps to red at once, so an error does not fade over from the white of the
    // waiting message.
    statusText->m_frontColor.setColor(ColorPreset::Red);
    statusText->m_frontColor.skipAnimation();

    util::PasswordValidationStatus status;
    const bool valid = util::validatePassword(fresh.text, confirmation.text.c_str(), status);

    // Null: no message, the status text is hidden; "" shows nothing but keeps it shown.
    const char* message = "";
    // The first matching case wins. With no current password typed the page stays silent, and an
    // empty new password is reported only once the confirmation holds text.
    if (current.text.empty()) {
        message = "";
    } else if (fresh.text.empty()) {
        message = confirmation.text.empty() ? "" : tr("password-empty");
    } else if (fresh.text == current.text) {
        // Tested before the valid case because validatePassword is given only the new password and
        // its confirmation, so it cannot notice that the old one was typed again.
        message = tr("new-old-password-identical");
    } else if (valid) {
        message = nullptr;
        okButton->setActive(true);
    } else if (status.errorFlags & util::PasswordValidationStatus::TooShort) {
        // Several error bits can be set together. A password that is too short and also differs
        // from its confirmation is reported as too short; the mismatch shows only when no other
        // problem is left.
        message = tr("password-too-short");
    } else if (status.errorFlags & util::PasswordValidationStatus::TooLong) {
        message = tr("password-too-long");
    } else if (status.errorFlags & util::PasswordValidationStatus::InvalidUTF8) {
        message = tr("password-contains-special-chars");
    } else if (status.errorFlags & util::PasswordValidationStatus::ConfirmationDiffers) {
        message = tr("password-confirm-mismatch");
    }
    statusText->setContent(message, nullptr);
    strengthBar->setValue(status.score);
}

void GadgetPasswordChange::slotOk() {
    // Sent before any check, so listeners hear about presses that lead to nothing as well.
    signalOkPressed.send();
    if (waiting)
        return;
    const SecretCopy current(currentPasswordField.get());
    const SecretCopy fresh(newPasswordField.get());
    const SecretCopy confirmation(confirmPasswordField.get());
    util::PasswordValidationStatus status;
    // An unacceptable input never reaches the delegates.
    if (current.text.empty() || !util::validatePassword(fresh.text, confirmation.text.c_str(), status))
        return;

    if (!verifyPasswordDelegate.send(current.text.c_str())) {
        // Only the current password is emptied; the new one and its confirmation stay for the next
        // try.
        currentPasswordField->setText("");
        slotPasswordChanged();
        ++wrongAttempts;
        String message = tr("current-password-wrong");
        // The first and second wrong attempts give the plain message. The third adds the advice,
        // sets the count back to 0 and empties the page, so the fourth counts as a first one
        // again. The count is zeroed here because reset leaves it alone.
        if (wrongAttempts >= WrongAttemptsBeforeAdvice) {
            message += "\n";
            message += tr("contact-admin-password-reset");
            wrongAttempts = 0;
            messageDelegate.send(AuthenticationCode::Message, message.c_str());
            reset();
            return;
        }
        messageDelegate.send(AuthenticationCode::Message, message.c_str());
        return;
    }

    // waiting is set after the delegate returns, so the outcome has to be reported later, not from
    // within this call.
    if (changePasswordDelegate.send(current.text.c_str(), fresh.text.c_str())) {
        waiting = true;
        slotPasswordChanged();
        return;
    }
    // The change did not start: the input stays and OK can be pressed again.
    messageDelegate.send(AuthenticationCode::Message, tr("not-connected-or-logged-in"));
}

void GadgetPasswordChange::slotChangeFinished(PellixViewerLogic::PasswordChangeOutcome outcome,
                                              const char* serverText) {
    using Outcome = PellixViewerLogic::PasswordChangeOutcome;
    // Cleared before the switch because slotPasswordChanged, which reset calls too, would
    // otherwise show the waiting message and keep OK hidden.
    waiting = false;
    String message;
    switch (outcome) {
    case Outcome::Changed:
        wrongAttempts = 0;
        reset();
        message = tr("password-changed");
        break;
    case Outcome::NotAllowed:
        // Trying again cannot help.
        reset();
        message = tr("password-change-not-allowed");
        break;
    // The input is kept, and validating it again brings OK back for a retry. The server's text is
    // added only when there is one.
    case Outcome::Failed:
        message = tr("password-change-failed");
        if (serverText && *serverText) {
            message += "\n";
            message += String::formatTranslated("sign-in-reason-server-says", "s", serverText);
        }
        slotPasswordChanged();
        break;
    // This refusal does not raise wrongAttempts, which counts only failed checks in slotOk. OK
    // stays hidden until a current password is typed again.
    case Outcome::CurrentPasswordRefused:
        currentPasswordField->setText("");
        message = tr("password-change-current-refused");
        slotPasswordChanged();
        break;
    case Outcome::NotChanged:
        message = tr("password-change-not-made");
        slotPasswordChanged();
        break;
    // The page is emptied as after a success, but the wrong-attempt count stays.
    case Outcome::Unconfirmed:
        reset();
        message = tr("password-change-unconfirmed");
        break;
    }
    // The text belongs to this function, so a receiver that needs it after the call has to copy
    // it.
    messageDelegate.send(AuthenticationCode::Message, message.c_str());
}

void GadgetPasswordChange::slotLoginChanged() {
    // A change still waiting is left alone; only slotChangeFinished ends that state.
    wrongAttempts = 0;
}

} // namespace qen
