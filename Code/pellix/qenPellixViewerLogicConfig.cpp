// qen::PellixViewerLogic: the stored configuration under ["pellix", "config"] (server address,
// user name, last user action, lock and sign-in flags) and the user-action stamp. The record
// holds no secret. A write's dirty flags clear only once its transaction committed; a failing
// write is one error line (then at most one a minute) and the next tick tries again.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

namespace qen {

namespace {

// The child's only element as a string; false (nothing changed) when it is not one.
bool readString(const Item* value, String& out) {
    int pos = 0;
    return value && value->decodeElementAsString(pos, out);
}

bool readInteger(const Item* value, int64_t& out) {
    int pos = 0;
    return value && value->decodeElementAsInteger(pos, out);
}

} // namespace

Item PellixViewerLogic::configKey(const char* child) const {
    Item key = m_rootItem;
    key.addString("config");
    if (child)
        key.addString(child);
    return key;
}

void PellixViewerLogic::loadConfig() {
    QEN_LOG_INFO << "loading configuration from store";
    m_serverURL = getDemoServer();

    // A child of the wrong type keeps the default; the warning names the key, never the value.
    auto mistyped = [](const char* key) {
        QEN_LOG_WARNING << "[PELLIX] stored configuration key '" << key << "' unreadable; using its default";
    };
    if (const Item* value = configKey("serverURL").fetch(); value && !readString(value, m_serverURL))
        mistyped("serverURL");
    if (const Item* value = configKey("username").fetch(); value && !readString(value, m_username))
        mistyped("username");
    if (const Item* value = configKey("lastUserAction").fetch();
        value && !readInteger(value, m_lastUserAction))
        mistyped("lastUserAction");
    int64_t localLocked = 1;
    if (const Item* value = configKey("localLocked").fetch(); value && !readInteger(value, localLocked)) {
        mistyped("localLocked");
        localLocked = 1;
    }
    int64_t localLogin = 0;
    if (const Item* value = configKey("localLogin").fetch(); value && !readInteger(value, localLogin)) {
        mistyped("localLogin");
        localLogin = 0;
    }
    m_localFullUsername = m_serverURL + ":" + m_username;
    // What the record holds is known again only after this logic wrote it.
    m_storedSignInState.known = false;
    m_configDirty = false;
    m_lastUserActionDirty = false;
    if (localLogin != 0 && !m_serverURL.empty() && !m_username.empty()) {
        blindLogin(m_serverURL, m_username, localLocked == 0, true);
        // The stored last action decides at the local login whether the session opens.
        m_resumeCheckPending = true;
    }
}

bool PellixViewerLogic::saveConfig() {
    QEN_LOG_INFO << "saving configuration to store";
    Store* store = m_store.get();
    const uint64_t failures = store->getFailureCount();
    store->begin();
    Item value;
    value.addString(m_serverURL);
    configKey("serverURL").store(value);
    value.clear();
    value.addString(m_username);
    configKey("username").store(value);
    value.clear();
    value.addInteger(m_lastUserAction);
    configKey("lastUserAction").store(value);
    value.clear();
    value.addInteger(m_localLocked ? 1 : 0);
    configKey("localLocked").store(value);
    value.clear();
    value.addInteger(m_localLoggedIn ? 1 : 0);
    configKey("localLogin").store(value);
    if (store->getFailureCount() != failures) {
        store->rollback();
        reportSaveFailure("configuration");
        return false;
    }
    store->commit();
    if (store->getFailureCount() != failures) {
        reportSaveFailure("configuration");
        return false;
    }
    m_saveFailureReported = false;
    m_configDirty = false;
    m_lastUserActionDirty = false;
    m_storedSignInState = {true, m_serverURL, m_username, m_localLocked, m_localLoggedIn};
    return true;
}

bool PellixViewerLogic::signInStateStored() const {
    const StoredSignInState& stored = m_storedSignInState;
    return stored.known && stored.serverURL == m_serverURL && stored.username == m_username &&
           stored.localLocked == m_localLocked && stored.localLoggedIn == m_localLoggedIn;
}

bool PellixViewerLogic::saveLastUserAction() {
    Store* store = m_store.get();
    const uint64_t failures = store->getFailureCount();
    Item value;
    value.addInteger(m_lastUserAction);
    configKey("lastUserAction").store(value);
    if (store->getFailureCount() != failures) {
        reportSaveFailure("last user action");
        return false;
    }
    m_saveFailureReported = false;
    m_lastUserActionDirty = false;
    return true;
}

void PellixViewerLogic::reportSaveFailure(const char* what) {
    System* system = internal::g_system;
    const uint32_t now = system ? system->getTime() : 0;
    if (m_saveFailureReported && now - m_lastSaveFailureLog < SaveErrorLogInterval)
        return;
    m_saveFailureReported = true;
    m_lastSaveFailureLog = now;
    QEN_LOG_ERROR << "[PELLIX] can not store the " << what << "; retrying on the next tick";
}

void PellixViewerLogic::userAction() {
    System* system = internal::g_system;
    m_lastUserAction = system ? system->getUTCDateTime() : System::getUTCDateTimeStatic();
    m_lastUserActionFrame = system ? system->getTime() : 0;
    if (!m_lastUserActionDirty) {
        m_lastUserActionDirty = true;
        m_lastUserActionDirtySince = system ? system->getTime() : 0;
    }
}

} // namespace qen
