// qen::PellixViewerLogic: the server's options. The fetch from the "optionsstore" service (one at
// a time), the result kept in memory and under the signed-in user's record, the lookups by key
// over the flat key/value sequence, their accessors, the demo-server address and the number of
// archives the server reaches.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <cstring>
#include <string_view>

namespace qen {

namespace {

// Walks the pairs from the first element; calls take with the value's position for every pair
// whose key equals key, until take answers true. False when no pair was taken.
template <class Take>
bool findOption(const Item& options, const String& key, Take&& take) {
    int pos = 0;
    for (;;) {
        String name;
        if (!options.decodeElementAsString(pos, name))
            return false;
        int valuePos = pos;
        const bool matches =
            name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0;
        if (matches && take(valuePos))
            return true;
        // A value of another type, or of another key, is stepped over.
        const int before = pos;
        if (options.decodeSkipElement(pos) <= before)
            return false;
    }
}

} // namespace

int PellixViewerLogic::optionAsInt(const Item& options, const String& key, int defaultValue) {
    int result = defaultValue;
    findOption(options, key, [&](int pos) { return options.decodeElementAsInteger(pos, result); });
    return result;
}

String PellixViewerLogic::optionAsString(const Item& options, const String& key, const char* defaultValue) {
    String result;
    if (findOption(options, key, [&](int pos) { return options.decodeElementAsString(pos, result); }))
        return result;
    return defaultValue ? defaultValue : "";
}

int PellixViewerLogic::getOptionAsInt(String key, int defaultValue) const {
    return optionAsInt(m_options, key, defaultValue);
}

String PellixViewerLogic::getOptionAsString(String key, const char* defaultValue) const {
    return optionAsString(m_options, key, defaultValue);
}

bool PellixViewerLogic::isMessagingDisabled() const {
    return getOptionAsInt("disable_messaging", 0) != 0;
}

bool PellixViewerLogic::isPhoneCallEnabled() const {
    return getOptionAsInt("enable_phone_call", 0) != 0;
}

bool PellixViewerLogic::isMessagingDemoMode() const {
    return getOptionAsInt("messaging_demo_mode", 0) != 0;
}

bool PellixViewerLogic::isQRStationFieldDisabled() const {
    return getOptionAsInt("enable_qr_station_field", 0) == 0;
}

int PellixViewerLogic::getQRCharset() const {
    const int charset = getOptionAsInt("qr_charset", String::ISO8859_1);
    switch (charset) {
    case String::UTF8:
    case String::ISO8859_1:
    case String::ISO8859_8:
        return charset;
    default:
        QEN_LOG_WARNING << "[PELLIX] option qr_charset names no supported charset; using "
                        << int(String::ISO8859_1);
        return String::ISO8859_1;
    }
}

String PellixViewerLogic::getUserDisplayName() const {
    String name = getOptionAsString("user_displayname", "");
    if (name.size() > MaxDisplayNameBytes) {
        size_t end = MaxDisplayNameBytes;
        // Back to the start of the character the cut would split.
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name.resize(end);
    }
    return name;
}

String PellixViewerLogic::getInstallationAddress(const char* key) {
    // A missing translation is no address.
    if (!Object::isTrValid(key))
        return String();
    const std::string_view text(Object::tr(key));
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return String();
    return String(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

String PellixViewerLogic::getDemoServer() {
    return getInstallationAddress("demoserver-url");
}

bool PellixViewerLogic::isDemoServer() const {
    const String demo = getDemoServer();
    return !demo.empty() && m_serverURL == demo;
}

void PellixViewerLogic::remoteOptionsGet(const Item& key) {
    if (m_optionsQuery && m_optionsQuery->getClient())
        return;
    if (m_optionsQuery) {
        m_optionsQuery->endQuery(nullptr);
        m_optionsQuery = nullptr;
    }
    if (!m_optionsStoreClient || !m_optionsStoreClient->getPeer())
        return;
    m_optionsQuery = new StoreClient::StoreGetQuery(m_optionsStoreClient.get(), key);
    m_optionsQuery->signalValue.connect(this, &PellixViewerLogic::slotRemoteOptionsGetResult);
}

void PellixViewerLogic::slotRemoteOptionsGetResult(const Item* result) {
    if (!result)
        return;
    if (result != &m_options) {
        m_options = *result;
        m_options.setStore(nullptr);
    }
    if (m_localLoggedIn && !m_localUserItem.isEmpty()) {
        Item key = m_localUserItem;
        key.addString("options");
        key.store(m_options);
    }
    applyAutolockTime();
    signalOptionsChanged.send();
    // An account that may sign in only through an external app is stopped here too, in case
    // its stored options did not say so yet.
    if (m_localLoggedIn && m_externalAppMode == 0 && getOptionAsInt("external_app_user", 0) != 0)
        abortExternalAppUser();
}

void PellixViewerLogic::slotNumberOfPacsChanged(int number) {
    m_numberOfPacs = number;
    if (m_localLoggedIn && !m_localUserItem.isEmpty()) {
        Item key = m_localUserItem;
        key.addString("numberOfPacs");
        Item value;
        value.addInteger(number);
        key.store(value);
    }
    signalNumberOfPacsChanged.send(m_numberOfPacs);
}

void PellixViewerLogic::clearQRRetrieveNotification() {
    if (m_remoteQRInfoQuery)
        m_remoteQRInfoQuery->clearRetrieveNotification();
}

} // namespace qen
