// qen::PellixViewerLogic: what changed since the signed-in user last accepted the environment
// (operating system, client release, server release) and whether the changelog was closed. The
// markers live under the local user's record; a marker of the wrong type counts as absent.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenSystem.h"
#include "core/system/qenVersion.h"

namespace qen {

namespace {

Item child(const Item& parent, const char* name) {
    Item key = parent;
    key.addString(name);
    return key;
}

// The stored integer, or the fallback when absent or not an integer.
int64_t storedInteger(const Item& key, int64_t fallback) {
    const Item* value = key.fetch();
    int64_t out = 0;
    int pos = 0;
    return value && value->decodeElementAsInteger(pos, out) ? out : fallback;
}

// The stored text, or empty when absent or not a text.
String storedText(const Item& key) {
    const Item* value = key.fetch();
    String out;
    int pos = 0;
    if (!value || !value->decodeElementAsString(pos, out))
        out.clear();
    return out;
}

void storeInteger(const Item& key, int64_t number) {
    Item value;
    value.addInteger(number);
    key.store(value);
}

void storeText(const Item& key, const String& text) {
    Item value;
    value.addString(text);
    key.store(value);
}

String currentOSVersion() {
    System* system = internal::g_system;
    const char* version = system ? system->delegateGetDeviceOSVersion.send() : nullptr;
    return version ? version : "";
}

} // namespace

bool PellixViewerLogic::getEnviromentChanges(bool& osChanged, String& serverVersionText, bool& clientChanged,
                                             bool& serverTooOld) const {
    osChanged = false;
    clientChanged = false;
    serverTooOld = false;
    serverVersionText.clear();
    if (!m_localLoggedIn || m_localUserItem.isEmpty())
        return false;
    const int64_t accepted = storedInteger(child(m_localUserItem, "lastEnviromentAccepted"), 0);
    const String lastOS = storedText(child(m_localUserItem, "lastOSVersion"));
    const int64_t lastClient = storedInteger(child(m_localUserItem, "lastClientVersion"), 0);
    const String announced = storedText(child(child(m_localUserItem, "lastHostInformation"), "version"));
    serverTooOld = !announced.empty() && Version::isVersionLowerThan(announced.c_str(), ServerReleaseLimit);
    osChanged = currentOSVersion() != lastOS;
    clientChanged = lastClient != ClientReleaseMarker;
    if (!announced.empty() && announced != storedText(child(m_localUserItem, "lastServerVersion")) &&
        announced != Version::getVersionString())
        serverVersionText = announced;
    return accepted != 0;
}

void PellixViewerLogic::acceptCurrentEnviroment() {
    if (!m_localLoggedIn || m_localUserItem.isEmpty())
        return;
    const String announced = storedText(child(child(m_localUserItem, "lastHostInformation"), "version"));
    storeText(child(m_localUserItem, "lastServerVersion"), announced);
    storeText(child(m_localUserItem, "lastOSVersion"), currentOSVersion());
    storeInteger(child(m_localUserItem, "lastClientVersion"), ClientReleaseMarker);
    storeInteger(child(m_localUserItem, "lastEnviromentAccepted"), 1);
}

bool PellixViewerLogic::getChangelogClosedOnce() const {
    if (m_localUserItem.isEmpty())
        return false;
    // An absent marker reads as a release above every client's.
    return storedInteger(child(m_localUserItem, "changelogClosed"), 999999) <= ClientReleaseMarker;
}

void PellixViewerLogic::closeChangelog() {
    if (!m_localUserItem.isEmpty())
        storeInteger(child(m_localUserItem, "changelogClosed"), ClientReleaseMarker);
}

} // namespace qen
