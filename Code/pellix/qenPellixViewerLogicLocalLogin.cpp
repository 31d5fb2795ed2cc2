// qen::PellixViewerLogic: the local session. The local login against the client user table (run
// by the tick when requested), the local logout, the automatic lock after inactivity, the local
// password check, forgetting a stored login, and the user's settings.
// No password reaches a log line; every cleared password is wiped.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "net/qenClientUserTable.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenNotificationManager.h"
#include "pellix/qenPellixLoginUI.h"
#include "repo/qenRepository.h"

#include <utility>

namespace qen {

namespace {

using Category = PellixLoginUI::LoginStatusCategory;
using Detail = PellixLoginUI::LoginStatusDetail;

// 100-ns ticks per second of the calendar time.
constexpr uint64_t TicksPerSecond = 10000000;

Item child(const Item& parent, const char* name) {
    Item key = parent;
    key.addString(name);
    return key;
}

// Calendar time in 100-ns ticks. Without a system object the static clock is read instead, so
// callers need no null check.
int64_t utcNow() {
    System* system = internal::g_system;
    return system ? system->getUTCDateTime() : System::getUTCDateTimeStatic();
}

// Milliseconds of the frame clock, or 0 when there is no system object.
uint32_t frameNow() {
    System* system = internal::g_system;
    return system ? system->getTime() : 0;
}

// Without a system object the client counts as being in the foreground, so the inactivity lock
// time applies.
bool inBackground() {
    System* system = internal::g_system;
    return system && system->backgroundMode;
}

// A stored per-user value of the wrong type reads as zero, with one warning naming the key.
void warnMistyped(const char* key) {
    QEN_LOG_WARNING << "[PELLIX] stored user value '" << key << "' unreadable; using 0";
}

// An absent key gives 0 silently; only a value that is present but not an integer is logged.
int64_t readUserInteger(const Item& record, const char* key) {
    const Item* value = child(record, key).fetch();
    if (!value)
        return 0;
    int64_t out = 0;
    int pos = 0;
    if (!value->decodeElementAsInteger(pos, out)) {
        warnMistyped(key);
        return 0;
    }
    return out;
}

GUID readUserGUID(const Item& record, const char* key) {
    const Item* value = child(record, key).fetch();
    if (!value)
        return GUID();
    GUID out;
    int pos = 0;
    if (!value->decodeElementAsGUID(pos, out)) {
        warnMistyped(key);
        return GUID();
    }
    return out;
}

} // namespace

// Puts the per-user values back to their defaults, including the copies held by the notification
// manager and the repository. Login runs it before loading the new user's settings and logout runs
// it too, so one user's values do not carry over to the next.
void PellixViewerLogic::resetUserState() {
    m_numberOfPacs = 0;
    m_latestDataImport = 0;
    m_options.clear();
    m_userSettings.notifications = 1;
    m_notificationManager->setNotificationsEnabled(1);
    m_userSettings.autoDownload = 1;
    m_repository->autoDownloadMask = 1;
}

void PellixViewerLogic::localLogin() {
    if (!m_localLoginRequested)
        return;
    // Cleared before any of the exits below, so a refused login is tried once and not again at
    // every tick.
    m_localLoginRequested = false;

    // A trusted login needs no password. An untrusted one with a user name but no password stops
    // here, before the user table is asked.
    if (!m_localLoginTrusted && !m_username.empty() && m_localPassword.empty()) {
        if (m_loginUI)
            m_loginUI->informStatus(Category::LocalProblem, Detail::MissingPassword);
        signalShowMessage.send(AuthenticationCode::Message, tr("no-password"));
        return;
    }

    GUID userGUID;
    Item record;
    String error;
    // Two lookups, login name to GUID and then GUID to record. The chain stops at the first
    // failure, so the logged error belongs to the step that failed.
    bool found = m_clientUserTable->mappingFind(m_localFullUsername.c_str(), userGUID, error) &&
                 m_clientUserTable->entryFind(userGUID, record, error);
    if (found && !m_localLoginTrusted)
        found = m_clientUserTable->userVerifyPassword(record, m_localPassword.c_str(), error);
    if (!found) {
        QEN_LOG_INFO << "[LOCALLOGIN.FAIL] local login of " << m_localFullUsername << " failed: " << error
                     << ", "
                     << "m_remoteTriggerLocalLogin"
                     << "=" << (m_remoteTriggerLocalLogin ? 1 : 0);
        if (m_loginUI)
            m_loginUI->informStatus(Category::LocalProblem, Detail::LoginRefused);
        return;
    }

    // Session fields change only from here on; a failed lookup or password check has already
    // returned without touching them.
    m_localLoggedIn = true;
    m_remoteTriggerLocalLogin = false;
    m_localUserGUID = userGUID;
    m_localUserItem = record;
    m_localDeviceGUID = readUserGUID(record, "deviceGUID");

    // The messaging logic keeps its own copies of the identity, so login and logout must both
    // update all three.
    m_messagingLogic->m_userGUID = m_localUserGUID;
    m_messagingLogic->m_deviceGUID = m_localDeviceGUID;
    m_messagingLogic->m_userItem = m_localUserItem;

    // Defaults first, then the stored settings on top; the reverse order would wipe what was just
    // loaded.
    resetUserState();
    loadUserSettings();
    if (const Item* options = child(record, "options").fetch()) {
        m_options = *options;
        m_options.setStore(nullptr);
    }

    // Must follow the loading of the options, which hold the marker. An account marked this way
    // may log in only while external-app mode is on. The session already counts as logged in here,
    // so the logout inside the abort also sends its change signals.
    if (getOptionAsInt("external_app_user", 0) != 0 && m_externalAppMode == 0) {
        abortExternalAppUser();
        return;
    }

    m_numberOfPacs = int(readUserInteger(record, "numberOfPacs"));
    m_latestDataImport = readUserInteger(record, "latestDataImport");
    badgeNumbersChanged();
    m_repository->sharePoolGUID = readUserGUID(record, "sharePoolGUID");
    m_repository->pacsUploadPoolGUID = readUserGUID(record, "pacsUploadPoolGUID");

    Item stamp;
    stamp.addInteger(utcNow());
    child(record, "lastLoginUTCDateTime").store(stamp);

    // A restored session opens only while its last action is recent enough, measured with the
    // lock times of the user's own options.
    if (std::exchange(m_resumeCheckPending, false) && m_localLoginTrusted) {
        // The lock times have to be set from this user's options before the expiry test reads
        // them.
        applyAutolockTime();
        if (resumedSessionExpired())
            m_localLocked = true;
    }

    signalLoginChanged.send();
    // This method does not clear m_localLocked itself, so a session can be logged in and still
    // locked; the status tells the two apart.
    if (m_loginUI)
        m_loginUI->informStatus(Category::LocalSession, m_localLocked ? Detail::Locked : Detail::LoggedIn);
    QEN_LOG_INFO << "[LOCALLOGIN.SUCCESS] successful local login of " << m_localFullUsername;
    signalLoginChanged.send();

    applyAutolockTime();
    signalOptionsChanged.send();
    signalNumberOfPacsChanged.send(m_numberOfPacs);
    m_configDirty = true;
}

// With a lock time of 300 seconds the limit is 3,000,000,000 ticks, and exactly that much is still
// in time. A last action lying in the future counts as expired. A negative lock time turns into a
// huge unsigned one: -1 becomes 4294967295 seconds, about 136 years.
bool PellixViewerLogic::resumedSessionExpired() const {
    const int lockTime = inBackground() ? m_backgroundLockTime : m_inactivityLockTime;
    const int64_t elapsed = utcNow() - m_lastUserAction;
    return elapsed < 0 || uint64_t(elapsed) > uint64_t(uint32_t(lockTime)) * TicksPerSecond;
}

void PellixViewerLogic::abortExternalAppUser() {
    QEN_LOG_WARNING << "trying to login with external app user account. Aborting";
    String error;
    // Has to come before localLogout(), which clears the record this call needs.
    if (!m_localUserItem.isEmpty())
        m_clientUserTable->userResetPassword(m_localUserItem, error);
    localLogout();
    if (m_loginUI)
        m_loginUI->informStatus(Category::LocalProblem, Detail::LoginRefused);
    remoteLogout(false);
    if (m_loginUI)
        m_loginUI->informStatus(Category::RemoteProblem, Detail::LoginRefused);
    signalShowMessage.send(AuthenticationCode::Message, tr("auth-fail"));
}

void PellixViewerLogic::localLogout() {
    m_localFullUsername.clear();
    clearSecret(m_localPassword);
    m_localUserGUID = GUID();
    m_localDeviceGUID = GUID();
    m_localUserItem.clear();
    m_messagingLogic->m_userGUID = GUID();
    m_messagingLogic->m_deviceGUID = GUID();
    m_messagingLogic->m_userItem.clear();

    m_localLoginRequested = false;
    m_localLocked = true;
    m_localLoginTrusted = false;
    m_resumeCheckPending = false;
    resetUserState();

    // The fields above are reset on every call, but the change signals go out only when a session
    // really ended.
    if (m_localLoggedIn) {
        m_localLoggedIn = false;
        m_configDirty = true;
        signalLoginChanged.send();
        applyAutolockTime();
        signalOptionsChanged.send();
        signalNumberOfPacsChanged.send(0);
    }
    if (m_loginUI)
        m_loginUI->informStatus(Category::LocalProblem, Detail::LoggedOut);
}

void PellixViewerLogic::autoLock() {
    if (!m_localLoggedIn)
        return;
    const int lockTime = inBackground() ? m_backgroundLockTime : m_inactivityLockTime;
    const uint64_t limitSeconds = uint32_t(lockTime);
    const int64_t elapsed = utcNow() - m_lastUserAction;
    // Unlike the check of a resumed session, a negative difference does not expire here; the frame
    // clock below covers that case.
    const bool wallExpired = elapsed > 0 && uint64_t(elapsed) > limitSeconds * TicksPerSecond;
    // The frame clock never goes back: a wall clock set back does not postpone the lock.
    const bool frameExpired = uint64_t(frameNow() - m_lastUserActionFrame) > limitSeconds * 1000;
    if (!wallExpired && !frameExpired)
        return;
    if (!m_localLocked) {
        m_localLocked = true;
        m_remoteTriggerLocalLogin = false;
        m_configDirty = true;
        if (m_loginUI)
            m_loginUI->informStatus(Category::LocalProblem, Detail::Locked);
    }
    // Also reached when the session was already locked, so the patient and study identifiers of a
    // launch are wiped once the time is up.
    resetExternalAppMode();
}

// Tests against the record of the logged-in user and ignores the lock, so it also works while the
// session is locked.
bool PellixViewerLogic::verifyPasswordLocally(const char* password) {
    if (!m_localLoggedIn || m_localUserItem.isEmpty())
        return false;
    String error;
    return m_clientUserTable->userVerifyPassword(m_localUserItem, password, error);
}

bool PellixViewerLogic::userCanAccessUI() const {
    return m_localLoggedIn && !m_localLocked && !inBackground();
}

// Several login names may lead to one user. With two names for the same GUID, deleting the first
// removes just that mapping; deleting the second also removes the record and the user's access to
// the repository's data.
void PellixViewerLogic::deleteLocalLogin(const char* login) {
    GUID userGUID;
    String error;
    if (!login || !m_clientUserTable->mappingFind(login, userGUID, error))
        return;
    // Must precede the search by GUID below, which would otherwise still find this very mapping
    // and keep the record.
    m_clientUserTable->mappingDelete(login);
    Item record;
    if (m_clientUserTable->entryFind(userGUID, record, error) &&
        !m_clientUserTable->mappingSearchUserGUID(userGUID)) {
        m_clientUserTable->userDelete(record, error);
        m_repository->denyUserAccessToAllDatums(userGUID);
        m_repository->unmergeNotAvailableDatums();
    }
}

} // namespace qen
