// qen::PellixViewerLogic: the change of the signed-in user's password. The server and the
// on-device user table change together or not at all: the table, the sign-in password of the
// connection and every later sign-in take the new password only when the server confirmed it. A
// session resumed with the device identity signs in again with the current password first, since
// the server binds the new password to the login of the connection. An answer lost with the
// connection is settled at the next sign-in: the old password first, then the new one.
// No password reaches a log line; every copy is wiped.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenLogging.h"
#include "net/qenClientUserTable.h"
#include "net/qenPasswordRules.h"
#include "net/qenPeer.h"
#include "net/qenRootClient.h"

#include <cstring>

namespace qen {

namespace {

using Outcome = PellixViewerLogic::PasswordChangeOutcome;

bool sameText(const char* text, const char* expected) {
    return text && std::strcmp(text, expected) == 0;
}

} // namespace

bool PellixViewerLogic::userChangePassword(const char* currentPassword, const char* newPassword) {
    if (isPasswordChangePending() || !currentPassword || !newPassword)
        return false;
    if (!m_localLoggedIn || !m_peer || !m_peer->isReady() || m_peer->isMuted() || !m_remoteReadyHandled ||
        m_peer->isGuest())
        return false;
    RootClient* root = m_peer->getRootClient();
    if (!root || root->getPeer() != m_peer.get())
        return false;
    util::PasswordValidationStatus status;
    if (!verifyPasswordLocally(currentPassword) || !util::validatePassword(newPassword, newPassword, status))
        return false;

    m_passwordChange.current = currentPassword;
    m_passwordChange.fresh = newPassword;
    m_passwordChange.userItem = m_localUserItem;
    m_passwordChange.dialledFresh = false;
    if (!m_remoteDeviceLogin) {
        if (!sendPasswordChange()) {
            m_passwordChange.wipe();
            return false;
        }
        return true;
    }
    // The device identity proves the device, not the password: the connection signs in with the
    // password the user just gave, and the change goes out once it is ready.
    m_passwordChange.stage = PasswordChange::Stage::SigningIn;
    clearSecret(m_password);
    m_password = m_passwordChange.current;
    clearSecret(m_localPassword);
    m_localPassword = m_passwordChange.current;
    m_remoteDeviceLogin = false;
    remoteLogout(true);
    return true;
}

bool PellixViewerLogic::sendPasswordChange() {
    RootClient* root = m_peer ? m_peer->getRootClient() : nullptr;
    if (!root || root->getPeer() != m_peer.get() ||
        !root->sendChangeUserPassword(m_passwordChange.fresh.c_str()))
        return false;
    m_passwordChange.stage = PasswordChange::Stage::Sent;
    return true;
}

void PellixViewerLogic::takeChangedPassword(const String& fresh) {
    clearSecret(m_password);
    m_password = fresh;
    clearSecret(m_localPassword);
    m_localPassword = fresh;
    // A PIN step asks again for the password the server holds now, never for a stale copy.
    clearSecret(m_pinRequestPassword);
    m_localLoginTrusted = false;
    String error;
    if (m_clientUserTable->userSetPassword(m_localUserItem, fresh.c_str(), error))
        return;
    QEN_LOG_ERROR << "[PELLIX] can not store the new local password: " << error;
    // The old password must not open the device any more.
    m_clientUserTable->userResetPassword(m_localUserItem, error);
    localLogout();
    remoteLogout(false);
}

void PellixViewerLogic::finishPasswordChange(PasswordChangeOutcome outcome, const char* text) {
    m_passwordChange.stage = PasswordChange::Stage::None;
    m_passwordChange.wipe();
    m_passwordChange.userItem.clear();
    m_passwordChange.dialledFresh = false;
    const String words = text ? text : "";
    signalPasswordChangeFinished.send(outcome, words.c_str());
}

bool PellixViewerLogic::passwordChangeAnswered(AuthenticationCode code, const char* text) {
    using Stage = PasswordChange::Stage;
    switch (m_passwordChange.stage) {
    case Stage::Sent: {
        // The server answers the change, and nothing else, with a message of code 0.
        if (code != AuthenticationCode::Message)
            return false;
        if (!sameText(text, PasswordChangedAnswer)) {
            finishPasswordChange(
                sameText(text, PasswordChangeNotAllowedAnswer) ? Outcome::NotAllowed : Outcome::Failed, text);
            return true;
        }
        String fresh = m_passwordChange.fresh;
        m_passwordChange.stage = Stage::None;
        takeChangedPassword(fresh);
        wipeString(fresh);
        finishPasswordChange(Outcome::Changed, text);
        return true;
    }
    case Stage::SigningIn:
        // A refusal of the sign-in with the current password is the change's to tell; the
        // session goes on with the device identity.
        return code != AuthenticationCode::Message;
    case Stage::Unconfirmed:
        // The old password refused: the server took the change, the new one is tried next.
        return code == AuthenticationCode::AuthenticationFailed && !m_passwordChange.dialledFresh;
    case Stage::None:
        break;
    }
    return false;
}

bool PellixViewerLogic::passwordChangeMuted(AuthenticationCode code, const String& message) {
    using Stage = PasswordChange::Stage;
    if (m_passwordChange.stage == Stage::SigningIn) {
        clearSecret(m_password);
        clearSecret(m_localPassword);
        m_remoteDeviceLogin = true;
        remoteLogout(true);
        if (code == AuthenticationCode::AuthenticationFailed)
            finishPasswordChange(Outcome::CurrentPasswordRefused, nullptr);
        else
            finishPasswordChange(Outcome::Failed, message.c_str());
        return true;
    }
    if (m_passwordChange.stage == Stage::Unconfirmed && !m_passwordChange.dialledFresh &&
        code == AuthenticationCode::AuthenticationFailed) {
        m_passwordChange.dialledFresh = true;
        clearSecret(m_password);
        m_password = m_passwordChange.fresh;
        // The first ready work stores the password the server accepted.
        clearSecret(m_localPassword);
        m_localPassword = m_passwordChange.fresh;
        remoteLogout(true);
        return true;
    }
    return false;
}

void PellixViewerLogic::passwordChangeConnectionReady() {
    using Stage = PasswordChange::Stage;
    if (m_passwordChange.stage == Stage::SigningIn) {
        // Signed in with the password: the session is one like any other signed in so.
        m_localLoginTrusted = false;
        if (!sendPasswordChange())
            finishPasswordChange(Outcome::NotChanged, nullptr);
        return;
    }
    if (m_passwordChange.stage != Stage::Unconfirmed)
        return;
    if (!m_passwordChange.dialledFresh) {
        finishPasswordChange(Outcome::NotChanged, nullptr);
        return;
    }
    String fresh = m_passwordChange.fresh;
    m_passwordChange.stage = Stage::None;
    takeChangedPassword(fresh);
    wipeString(fresh);
    finishPasswordChange(Outcome::Changed, PasswordChangedAnswer);
}

void PellixViewerLogic::passwordChangeConnectionClosed() {
    if (m_passwordChange.stage == PasswordChange::Stage::Sent)
        m_passwordChange.stage = PasswordChange::Stage::Unconfirmed;
}

void PellixViewerLogic::passwordChangeAbandoned() {
    using Stage = PasswordChange::Stage;
    if (m_passwordChange.stage == Stage::None)
        return;
    if (m_passwordChange.stage == Stage::SigningIn) {
        finishPasswordChange(Outcome::NotChanged, nullptr);
        return;
    }
    // The server may hold either password now: the device accepts neither until a sign-in at the
    // server stores the one it accepted.
    String error;
    if (!m_passwordChange.userItem.isEmpty())
        m_clientUserTable->userResetPassword(m_passwordChange.userItem, error);
    finishPasswordChange(Outcome::Unconfirmed, nullptr);
}

} // namespace qen
