// qen::PellixViewerLogic: the badge numbers, the counts of new messages and new data sets the
// signed-in user has not looked at yet. They live only in the store under the user's record;
// their sum goes to the application icon, both (data first) to the shell.
#include "pellix/qenPellixViewerLogic.h"

#include "core/db/qenStore.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix/qenPellixStoredValue.h"

#include <cstdint>
#include <limits>

namespace qen {

using pellix::childKey;
using pellix::Stored;

namespace {

// The stored count; absent or negative counts as 0, a mistyped one too (with a warning naming
// the key). wellFormed tells whether a non-negative integer was there.
int32_t readCount(const Item& key, const char* name, bool& wellFormed) {
    int64_t value = 0;
    const Stored state = pellix::readStoredInteger(key, value);
    if (state == Stored::Mistyped)
        QEN_LOG_WARNING << "[PELLIX] stored badge number '" << name << "' unreadable; counted as 0";
    wellFormed = state == Stored::Read;
    if (!wellFormed || value < 0)
        return 0;
    return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(value);
}

// a + b without passing the ends of int32.
int32_t saturatedSum(int64_t a, int64_t b) {
    const int64_t sum = a + b;
    if (sum > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (sum < 0)
        return 0;
    return int32_t(sum);
}

void storeCount(const Item& key, int32_t count) {
    Item value;
    value.addInteger(count);
    key.store(value);
}

} // namespace

void PellixViewerLogic::slotIncreaseBadgeNumber(int newData, int newMessages) {
    if (!m_localLoggedIn || m_localUserItem.isEmpty())
        return;
    const Item badges = childKey(m_localUserItem, "badgeNumbers");
    Store* store = m_localUserItem.getStore();
    if (!store)
        return;
    bool wellFormed = false;
    // Both counts in one transaction: a failed write leaves neither changed.
    const uint64_t failuresBefore = store->getFailureCount();
    store->begin();
    const Item messagesKey = childKey(badges, "messages");
    storeCount(messagesKey, saturatedSum(readCount(messagesKey, "messages", wellFormed), newMessages));
    const Item dataKey = childKey(badges, "data");
    storeCount(dataKey, saturatedSum(readCount(dataKey, "data", wellFormed), newData));
    if (store->getFailureCount() == failuresBefore)
        store->commit();
    else
        store->rollback();
    badgeNumbersChanged();
}

void PellixViewerLogic::badgeNumbersChanged() {
    if (!m_localLoggedIn || m_localUserItem.isEmpty())
        return;
    const Item badges = childKey(m_localUserItem, "badgeNumbers");
    auto count = [&](const char* name) {
        const Item key = childKey(badges, name);
        bool wellFormed = false;
        const int32_t value = readCount(key, name, wellFormed);
        if (!wellFormed)
            storeCount(key, 0);
        return value;
    };
    const int32_t data = count("data");
    const int32_t messages = count("messages");
    if (System* system = internal::g_system)
        system->delegateSetApplicationBadgeNumber.send(saturatedSum(data, messages));
    signalBadgeNumbersChanged.send(data, messages);
}

void PellixViewerLogic::clearMessageBadgeNumber() {
    if (!m_localLoggedIn || m_localUserItem.isEmpty())
        return;
    storeCount(childKey(childKey(m_localUserItem, "badgeNumbers"), "messages"), 0);
    badgeNumbersChanged();
}

void PellixViewerLogic::clearDataBadgeNumber() {
    if (!m_localLoggedIn || m_localUserItem.isEmpty())
        return;
    storeCount(childKey(childKey(m_localUserItem, "badgeNumbers"), "data"), 0);
    badgeNumbersChanged();
}

} // namespace qen
