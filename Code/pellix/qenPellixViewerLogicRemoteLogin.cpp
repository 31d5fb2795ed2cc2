// qen::PellixViewerLogic: the connection to the server. Taking new credentials (login), resuming
// without them (blindLogin), the per-tick dial/authenticate/ready state machine with its
// once-a-second redial, the work of a fresh connection, the ends of a connection, and the small
// queries on it. No password, PIN or device password reaches a log line or a status text.
#include "pellix/qenPellixViewerLogic.h"

#include "core/db/qenGUIDDomainDB.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "net/qenClientUserTable.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixLoginUI.h"
#include "phone/qenGadgetPhoneCall.h"
#include "repo/qenRepository.h"

#include <openssl/crypto.h>

namespace qen {

namespace {

using Category = PellixLoginUI::LoginStatusCategory;
using Detail = PellixLoginUI::LoginStatusDetail;

// Answers 0 without a system. The callers subtract their stamps in uint32_t, so a wrapped clock
// still gives the true distance: stamp 4294967290 and now 10 make 16.
uint32_t frameNow() {
    System* system = internal::g_system;
    return system ? system->getTime() : 0;
}

// Equal texts, in time that does not depend on where they differ.
bool sameSecret(const String& a, const String& b) {
    // The size test comes first because CRYPTO_memcmp reads the same number of bytes from both
    // sides; only the length can end the comparison early.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Switches on the plain number, so that codes 3 and 4 can stand beside the named one. Any other
// code gets the general detail.
Detail muteDetail(AuthenticationCode code) {
    switch (int32_t(code)) {
    case int32_t(AuthenticationCode::PinLoginRequired):
        return Detail::PinRequired;
    case 4:
        return Detail::AuthenticationFailedCode4;
    case 3:
        return Detail::AuthenticationFailedCode3;
    default:
        return Detail::AuthenticationFailed;
    }
}

// Takes the member itself by reference and leaves it null, so a second call does nothing.
// endClient below works the same way for clients.
template <class Q>
void endQuery(SmartPointer<Q>& query) {
    if (!query)
        return;
    query->endQuery(nullptr);
    query = nullptr;
}

template <class C>
void endClient(SmartPointer<C>& client) {
    if (!client)
        return;
    client->endClient(nullptr);
    client = nullptr;
}

} // namespace

// Only records what is wanted; remoteLogin dials on a later tick. The strings are references that
// are read again after the wipes below, so a caller must not pass m_password, m_localPassword or
// m_pin itself.
void PellixViewerLogic::login(const String& serverURL, const String& username, const String& password,
                              const char* pin) {
    const String full = serverURL + ":" + username;
    // The same user with the same password keeps the open local session and merely unlocks it. A
    // session resumed by blindLogin is trusted without a password, so it never counts here and is
    // replaced by a fresh local login.
    const bool unlockOnly = m_localLoggedIn && !m_localLoginTrusted && full == m_localFullUsername &&
                            sameSecret(password, m_localPassword);
    if (!unlockOnly) {
        if (m_localLoggedIn)
            localLogout();
        m_localFullUsername = full;
        clearSecret(m_localPassword);
        m_localPassword = password;
        m_localLoginRequested = true;
        m_localLoginTrusted = false;
        // New credentials replace a resume that has not run yet.
        m_resumeCheckPending = false;
    }
    m_localLocked = false;
    // Must run before the assignments below: it wipes m_password and m_pin and clears
    // m_remoteLoginWanted, which would undo the new sign-in.
    remoteLogout(false);

    m_serverURL = serverURL;
    m_username = username;
    m_signInFailureMessage.clear();
    clearSecret(m_password);
    m_password = password;
    clearSecret(m_pin);
    m_pin = pin ? pin : "";
    m_remoteDeviceLogin = false;
    m_remoteLoginWanted = true;
    // Lets handleRemoteReady ask for the local login once more, after it has stored the password
    // the server accepted, if no local session is open by then.
    m_remoteTriggerLocalLogin = true;
    m_remoteOptionsPending = false;
    m_remoteQuiet = false;
    if (m_loginUI)
        m_loginUI->informStatus(Category::RemoteProgress,
                                m_pin.empty() ? Detail::Connecting : Detail::ConnectingWithPin);
    m_configDirty = true;
    if (m_repository->clientDeleteOutdatedLocal(true))
        m_repository->unmergeNotAvailableDatums();
}

// Resumes without a password: the local login is marked trusted, and with remote set the server is
// dialled with the stored device password. With remote false the flags stay as remoteLogout(false)
// left them, so nothing is dialled. Without unlocked the session starts locked.
void PellixViewerLogic::blindLogin(const String& serverURL, const String& username, bool unlocked,
                                   bool remote) {
    const String full = serverURL + ":" + username;
    localLogout();
    remoteLogout(false);
    m_localFullUsername = full;
    m_localLoginRequested = true;
    m_localLoginTrusted = true;
    m_localLocked = !unlocked;
    m_serverURL = serverURL;
    m_username = username;
    m_signInFailureMessage.clear();
    if (remote) {
        m_remoteLoginWanted = true;
        m_remoteTriggerLocalLogin = false;
        m_remoteQuiet = false;
        m_remoteDeviceLogin = true;
        m_remoteOptionsPending = false;
    }
    if (m_repository->clientDeleteOutdatedLocal(true))
        m_repository->unmergeNotAvailableDatums();
}

void PellixViewerLogic::logout() {
    localLogout();
    remoteLogout(false);
    resetExternalAppMode();
    m_username.clear();
    m_configDirty = true;
    if (m_repository->clientDeleteOutdatedLocal(true))
        m_repository->unmergeNotAvailableDatums();
    // The signed-out state goes to the record at once, unless the record holds it already; a
    // newer user-action stamp alone keeps its delayed write.
    if (signInStateStored())
        m_configDirty = false;
    else
        saveConfig();
}

// Quiet drops the connection but keeps the credentials and m_remoteLoginWanted, so remoteLogin
// dials again. Not quiet also forgets the credentials, which ends the redialling. A quiet call
// while no connection is wanted leaves m_remoteQuiet false and reports the logged-out status.
void PellixViewerLogic::remoteLogout(bool quiet) {
    m_remoteQuiet = false;
    if (!quiet) {
        clearSecret(m_password);
        clearSecret(m_pin);
        m_remoteLoginWanted = false;
        m_remoteDeviceLogin = false;
        m_repository->currentUserGUID = GUID();
        m_remoteTriggerLocalLogin = false;
    } else if (m_remoteLoginWanted) {
        m_remoteQuiet = true;
    }
    // A quiet logout keeps a pending password change, since the redial is what settles it. When
    // takeChangedPassword comes here after a failed store, the stage is already None and nothing
    // is reported from here.
    if (!quiet)
        passwordChangeAbandoned();
    m_remoteOptionsPending = false;
    m_messagingLogic->onDisconnect();

    // Queries end before the clients they were made from, and the peer closes last.
    endQuery(m_guidDomainQuery);
    endQuery(m_serverListQuery);
    endQuery(m_repositoryChangedQuery);
    endQuery(m_remoteQRInfoQuery);
    endClient(m_remoteQRClient);
    endClient(m_repositoryClient);
    endQuery(m_phoneQuery);
    endClient(m_phoneClient);
    endClient(m_audioRepositoryClient);
    endClient(m_userStoreClient);

    // The null m_peer is also what allows remoteLogin to dial again.
    if (m_peer) {
        m_peer->close(NetCode::ClosedLocally);
        m_peer = nullptr;
    }
    m_repository->unmergeNotAvailableDatums();
    m_audioRepository->unmergeNotAvailableDatums();

    if (!m_loginUI)
        return;
    if (m_remoteQuiet)
        m_loginUI->informStatus(Category::RemoteProgress,
                                m_pin.empty() ? Detail::Reconnecting : Detail::ReconnectingWithPin);
    else
        m_loginUI->informStatus(Category::RemoteProblem, Detail::RemoteLoggedOut);
}

// One step per tick: first the state of the existing peer (closed, refused, freshly ready, options
// due), then a dial if there is no peer. A step that drops the peer returns at once, so the next
// dial waits for a later tick.
void PellixViewerLogic::remoteLogin() {
    if (m_peer) {
        if (m_peer->isClosed()) {
            // A change already sent becomes unconfirmed here; the sign-in after the redial then
            // shows which password the server holds.
            passwordChangeConnectionClosed();
            remoteLogout(true);
            return;
        }
        if (m_peer->isMuted()) {
            const AuthenticationCode code = m_peer->mutedCode;
            // A pending password change sees the refusal first. When it answers true it has
            // already called remoteLogout(true), so m_peer is null and must not be used after it.
            if (passwordChangeMuted(code, m_peer->mutedMessage))
                return;
            // Kept for the PIN step now, because remoteLogout(false) below wipes m_password.
            if (code == AuthenticationCode::PinLoginRequired) {
                clearSecret(m_pinRequestPassword);
                m_pinRequestPassword = m_password;
            }
            const Detail detail = muteDetail(code);
            // The sign-in screen shows the server's words with its reason.
            m_signInFailureMessage = m_peer->mutedMessage;
            // Whatever the refusal code, the user's password on the device is reset and the local
            // session ends, so a password the server refuses does not go on opening the device.
            if (m_localLoggedIn) {
                String error;
                m_clientUserTable->userResetPassword(m_localUserItem, error);
                localLogout();
                if (m_loginUI)
                    m_loginUI->informStatus(Category::LocalProblem, detail);
            }
            remoteLogout(false);
            if (m_loginUI)
                m_loginUI->informStatus(Category::RemoteProblem, detail);
            return;
        }
        // Runs once per connection. While handleRemoteReady answers false the flag stays unset and
        // the whole step is tried again on the next tick.
        if (!m_remoteReadyHandled && m_peer->isReady()) {
            if (!handleRemoteReady())
                return;
            passwordChangeConnectionReady();
            // Finishing a password change can end in remoteLogout(false), when the new password
            // can not be stored locally; the peer is gone then.
            if (!m_peer)
                return;
        }
        // Waits for the local login, which may come some ticks after the server is ready, because
        // the slots store the options and the number of archives under m_localUserItem. The flag
        // is cleared first, so each connection asks once.
        if (m_remoteOptionsPending && m_peer->isReady() && m_localLoggedIn) {
            m_remoteOptionsPending = false;
            Item key;
            key.addString("client_options");
            remoteOptionsGet(key);
            if (m_remoteQRClient) {
                m_remoteQRInfoQuery = new RemoteQRClient::RemoteQRInfoQuery(m_remoteQRClient.get());
                m_remoteQRInfoQuery->signalProgress.connect(this, &PellixViewerLogic::slotQRInformation);
                m_remoteQRInfoQuery->signalNumberOfPacs.connect(this,
                                                                &PellixViewerLogic::slotNumberOfPacsChanged);
                m_remoteQRInfoQuery->requestInfo();
            }
        }
    }

    const uint32_t now = frameNow();
    // The elapsed time must exceed the interval: after an attempt at T the next one is possible
    // from T + ConnectAttemptInterval + 1. An existing peer in any state blocks the dial.
    if (!m_remoteLoginWanted || m_peer || m_serverURL.empty() ||
        now - m_lastConnectAttempt <= ConnectAttemptInterval)
        return;
    m_lastConnectAttempt = now;

    String devicePassword;
    if (!m_remoteDeviceLogin) {
        // Only a named user needs a password here; an empty username goes on to the dial.
        if (!m_username.empty() && m_password.empty()) {
            remoteLogout(false);
            if (m_loginUI)
                m_loginUI->informStatus(Category::RemoteProblem, Detail::MissingPassword);
            signalShowMessage.send(AuthenticationCode::Message, tr("invalid-name"));
            return;
        }
    } else {
        const Item* stored = nullptr;
        // The device password is read only for a trusted local session that is already open. The
        // local login requested by blindLogin must therefore have run before this dial, or the
        // resume ends below with MissingPassword.
        if (m_localLoginTrusted && m_localLoggedIn && !m_localUserItem.isEmpty()) {
            Item key = m_localUserItem;
            key.addString("devicePassword");
            stored = key.fetch();
        }
        int pos = 0;
        // No record, an unreadable one and an empty password end alike: remoteLogout(false) clears
        // m_remoteLoginWanted, so the dial is not repeated every second.
        if (!stored || !stored->decodeElementAsString(pos, devicePassword) || devicePassword.empty()) {
            wipeString(devicePassword);
            remoteLogout(false);
            if (m_loginUI)
                m_loginUI->informStatus(Category::RemoteProblem, Detail::MissingPassword);
            return;
        }
    }

    // Created at the first dial and used again by later ones.
    if (!m_network) {
        m_network = new CFSNetwork;
        m_host->addNetwork(m_network.get());
    }
    m_peer = m_host->connectTo(m_serverURL.c_str(), m_remoteQuiet, 0);
    if (!m_peer) {
        wipeString(devicePassword);
        remoteLogout(false);
        if (m_loginUI)
            m_loginUI->informStatus(Category::RemoteProblem, Detail::InvalidURL);
        signalShowMessage.send(AuthenticationCode::Message, tr("invalid-url"));
        return;
    }

    // The device identity takes precedence over a PIN. m_pin survives a quiet logout, so a redial
    // after a PIN sign-in uses the PIN again.
    if (m_remoteDeviceLogin) {
        m_peer->setAuthentication(m_localUserGUID, m_localDeviceGUID, devicePassword.c_str());
    } else if (!m_pin.empty()) {
        QEN_LOG_INFO << "setting authentication to pw sync by pin";
        m_peer->setAuthenticationPasswordSyncByPin(m_username.c_str(), m_password.c_str(), m_pin.c_str());
    } else {
        m_peer->setAuthentication(m_username.c_str(), m_password.c_str());
    }
    // Each way out after the device password was read wipes this copy, the two failure returns
    // above included.
    wipeString(devicePassword);
    if (isDemoServer())
        m_peer->hideDeviceIdentity = true;

    // Asked for only until a domain is loaded; slotGUIDDomainReceived hands the database to the
    // system.
    if (!m_guidDomainDB->isLoaded()) {
        endQuery(m_guidDomainQuery);
        m_guidDomainQuery = new RootClient::GUIDDomainQuery(m_peer->getRootClient());
        m_guidDomainQuery->signalGUIDDomain.connect(this, &PellixViewerLogic::slotGUIDDomainReceived);
    }
    openServiceClients();
    m_messagingLogic->onConnect(m_peer.get());
    // Makes the ready work run again for this new peer.
    m_remoteReadyHandled = false;
    m_peer->grantRight("root.status");
    if (m_loginUI)
        m_loginUI->informStatus(Category::RemoteProgress,
                                m_pin.empty() ? Detail::Connecting : Detail::ConnectingWithPin);
}

// Needs m_peer to be set. Runs at the dial, before the server is ready, so the clients exist when
// handleRemoteReady and the options step make queries from them.
void PellixViewerLogic::openServiceClients() {
    Peer* peer = m_peer.get();
    // Clients of an earlier connection end with it; these replace them.
    endClient(m_userStoreClient);
    endClient(m_optionsStoreClient);
    endClient(m_repositoryClient);
    endClient(m_remoteQRClient);
    endClient(m_phoneClient);
    endClient(m_audioRepositoryClient);
    m_userStoreClient = new StoreClient(peer, "userstore");
    m_optionsStoreClient = new StoreClient(peer, "optionsstore");
    m_repositoryClient = new RepositoryClient(peer, "repository");
    m_remoteQRClient = new RemoteQRClient(peer, "remotequeryretrieve");
    m_phoneClient = new PhoneClient(peer, "phone");
    m_audioRepositoryClient = new RepositoryClient(peer, "audiorepositoryservice");
}

// Does the work of a connection that has just become ready. False means the password could not be
// stored: the peer is kept, and nothing after that step has been done.
bool PellixViewerLogic::handleRemoteReady() {
    // A sign-in with the device identity involves no password, so there is none to store.
    if (!m_remoteDeviceLogin && !m_peer->clientUserItem.isEmpty()) {
        String error;
        if (!m_clientUserTable->userSetPassword(m_peer->clientUserItem, m_localPassword.c_str(), error)) {
            // Retried every tick: the first failure is logged, then at most one line a minute.
            const uint32_t now = frameNow();
            // The count includes the failure being logged. The first line sets it back to 0; if
            // the 600th failure after it brings the next line, that line says 600.
            ++m_passwordStoreFailures;
            if (!m_passwordStoreFailing || now - m_lastPasswordStoreLog >= PasswordStoreLogInterval) {
                if (m_passwordStoreFailing)
                    QEN_LOG_WARNING << "cant store local password of " << m_localFullUsername
                                    << " failed: " << error << ", " << m_passwordStoreFailures
                                    << " failures since the last line";
                else
                    QEN_LOG_WARNING << "cant store local password of " << m_localFullUsername
                                    << " failed: " << error;
                m_passwordStoreFailing = true;
                m_lastPasswordStoreLog = now;
                m_passwordStoreFailures = 0;
            }
            return false;
        }
        m_passwordStoreFailing = false;
        m_passwordStoreFailures = 0;
    }

    const GUID serverUser = m_peer->serverUserGUID;
    if (serverUser != GUID()) {
        m_clientUserTable->mappingCreate(m_localFullUsername.c_str(), serverUser);
        // The server knows this name under another GUID than the open local session. That session
        // ends and is requested again under the same name, trusted and unlocked, since the server
        // has just accepted the sign-in.
        if (m_localLoggedIn && m_localUserGUID != serverUser) {
            QEN_LOG_WARNING << "userGUID changed while user is logged in"
                            << ", "
                            << "m_localFullUsername"
                            << "=" << m_localFullUsername << ", "
                            << "m_localUserGUID"
                            << "=" << m_localUserGUID.toString() << ", "
                            << "m_peer->getServerUserGUID()"
                            << "=" << serverUser.toString();
            // Copied before localLogout, so that the new request gets the same name whatever the
            // logout does to the member.
            const String full = m_localFullUsername;
            localLogout();
            if (m_loginUI)
                m_loginUI->informStatus(Category::LocalSession, Detail::UserChanged);
            m_localFullUsername = full;
            m_localLoginRequested = true;
            m_localLoginTrusted = true;
            m_localLocked = false;
        }
    }

    // Set only past the early return, so a failed password store repeats the step while the work
    // below is done once.
    m_remoteReadyHandled = true;
    if (m_loginUI)
        m_loginUI->informStatus(Category::RemoteProgress, Detail::ServerReady);
    if (m_remoteTriggerLocalLogin) {
        if (!m_localLoggedIn)
            m_localLoginRequested = true;
        m_remoteTriggerLocalLogin = false;
    }
    endQuery(m_repositoryChangedQuery);
    // Each notification fetches the server list again through slotServerRepositoryChanged; the
    // first list is asked for directly below.
    m_repositoryChangedQuery =
        new RootClient::NotificationQuery(m_peer->getRootClient(), "pellix.repository_changed");
    m_repositoryChangedQuery->signalNotification.connect(this,
                                                         &PellixViewerLogic::slotServerRepositoryChanged);
    retrieveServerList();
    endQuery(m_phoneQuery);
    if (m_phoneClient) {
        m_phoneQuery = new PhoneClient::PhoneQuery(m_phoneClient.get());
        if (m_phoneCallGadget)
            m_phoneCallGadget->linkToQuery(m_phoneQuery.get());
    }
    m_messagingLogic->onReady(m_peer.get());
    // Only marked here: the local login may just have been requested and not have run yet, so
    // remoteLogin fetches the options when it is open.
    m_remoteOptionsPending = true;
    return true;
}

// A domain that arrives after one is loaded is ignored, and the system gets the database only when
// the initialization succeeded.
void PellixViewerLogic::slotGUIDDomainReceived(const GUIDDomain& domain) {
    if (m_guidDomainDB->isLoaded())
        return;
    if (m_guidDomainDB->initializeDomain(domain, 2, 48))
        if (System* system = internal::g_system)
            system->setGUIDDomainDB(m_guidDomainDB.get());
}

void PellixViewerLogic::slotServerRepositoryChanged(Packet*) {
    retrieveServerList();
}

void PellixViewerLogic::slotQRInformation(const Item& information) {
    signalQRInformation.send(information);
}

// Ends a fetch still under way and starts a new one, so a change reported during a fetch is not
// answered with the older request. Does nothing without an open connection.
void PellixViewerLogic::retrieveServerList() {
    if (!m_peer || m_peer->isClosed() || !m_repositoryClient)
        return;
    endQuery(m_serverListQuery);
    m_serverListQuery = new RepositoryClient::RepositoryQuery(m_repositoryClient.get());
}

// The pointer stays set after a fetch is over, so the query's client tells whether it still runs,
// as in remoteOptionsGet.
bool PellixViewerLogic::isServerListCurrentlyRetrieving() const {
    return m_serverListQuery && m_serverListQuery->getClient();
}

// Tests the states in the order in which they rule each other out; the text for a connection is
// the remainder. A quality of 0.85 adds the not-responding words, exactly 0.9f does not.
String PellixViewerLogic::getConnectionStatus() const {
    if (!m_peer || m_peer->isClosed())
        return tr("disconnected");
    if (m_peer->isMuted())
        return String(tr("auth-fail")) + " " + m_serverURL;
    if (m_peer->isAuthenticating())
        return String(tr("authenticating")) + " " + m_serverURL;
    String text = String(tr("connected-to")) + " " + m_serverURL;
    if (getConnectionQuality() < 0.9f)
        text += String(" ") + tr("not-responding");
    return text;
}

float PellixViewerLogic::getConnectionQuality() const {
    return m_peer ? m_peer->getConnectionQuality() : 0.0f;
}

bool PellixViewerLogic::isCompletelyConnectedAndAuthenticated() const {
    return m_peer && !m_peer->isClosed() && !m_peer->isMuted() && m_peer->isReady();
}

// Also true between two dials, while there is no peer; false once remoteLogout(false) has given
// the connection up.
bool PellixViewerLogic::isWaitingForServer() const {
    return m_remoteLoginWanted && !isCompletelyConnectedAndAuthenticated();
}

void PellixViewerLogic::getRecentlyURLsAndUsers(Vector<String>& list) {
    m_clientUserTable->getRecentlyURLsAndUsers(list);
}

} // namespace qen
