// qen::PellixViewerLogic: the user's settings (notifications and automatic download, stored under
// the signed-in user's record) and the device's (the most local data may fill, whether a launch
// URL may sign in to any server; stored under the root), the level/window preset key, the actions
// on local data of the settings screen, and the move of the cache directory.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix/qenNotificationManager.h"
#include "pellix/qenPellixStoredValue.h"
#include "repo/qenRepository.h"

namespace qen {

using pellix::childKey;
using pellix::Stored;

namespace {

// The stored integer into field; an absent value keeps it, a mistyped one keeps it with a warning
// naming the key.
void readSetting(const Item& key, const char* name, int32_t& field) {
    int64_t value = 0;
    switch (pellix::readStoredInteger(key, value)) {
    case Stored::Read:
        field = int32_t(value);
        break;
    case Stored::Mistyped:
        QEN_LOG_WARNING << "[PELLIX] stored setting '" << name << "' unreadable; kept";
        break;
    case Stored::Absent:
        break;
    }
}

void storeInteger(const Item& key, int64_t value) {
    Item item;
    item.addInteger(value);
    key.store(item);
}

// The device setting that lets a launch URL sign in to a server other than the configured one.
constexpr const char* LaunchAutoSignInKey = "launchUrl.autoSignInAnyServer";

// A limit below 1 GB would delete the whole cache.
bool usableDiskUsage(int32_t gigabytes) {
    return gigabytes >= 1;
}

} // namespace

void PellixViewerLogic::loadUserSettings() {
    if (m_localUserItem.isEmpty())
        return;
    const Item settings = childKey(m_localUserItem, "settings");
    readSetting(childKey(settings, "notifications"), "notifications", m_userSettings.notifications);
    m_notificationManager->setNotificationsEnabled(m_userSettings.notifications);
    readSetting(childKey(settings, "autoDownload"), "autoDownload", m_userSettings.autoDownload);
    // Only the two line bits mean anything to a download.
    m_repository->autoDownloadMask = m_userSettings.autoDownload & 3;
    signalUserSettings.send(&m_userSettings);
}

void PellixViewerLogic::slotUserChangedSettings(const UserSettings* settings) {
    if (!settings)
        return;
    m_userSettings = *settings;
    // Nobody signed in: the user key is empty, so the change stays in memory.
    const bool stored = !m_localUserItem.isEmpty();
    if (!stored)
        QEN_LOG_WARNING << "[PELLIX] settings changed with nobody signed in; not stored";
    const Item key = childKey(m_localUserItem, "settings");
    if (stored)
        storeInteger(childKey(key, "notifications"), m_userSettings.notifications);
    m_notificationManager->setNotificationsEnabled(m_userSettings.notifications);
    if (stored)
        storeInteger(childKey(key, "autoDownload"), m_userSettings.autoDownload);
    m_repository->autoDownloadMask = m_userSettings.autoDownload & 3;
}

void PellixViewerLogic::loadDeviceSettings() {
    const Item device = childKey(m_rootItem, "deviceSettings");
    int32_t maxDiskUsage = m_deviceSettings.maxDiskUsage;
    readSetting(childKey(device, "maxDiskUsage"), "maxDiskUsage", maxDiskUsage);
    if (usableDiskUsage(maxDiskUsage))
        m_deviceSettings.maxDiskUsage = maxDiskUsage;
    else
        QEN_LOG_WARNING << "[PELLIX] stored setting 'maxDiskUsage' below 1 GB refused; kept "
                        << m_deviceSettings.maxDiskUsage;

    // Only a stored 1 turns the launch setting on: anything else, damaged or absent, is off.
    int64_t autoSignIn = 0;
    const Stored read = pellix::readStoredInteger(childKey(device, LaunchAutoSignInKey), autoSignIn);
    if (read == Stored::Read && (autoSignIn == 0 || autoSignIn == 1)) {
        m_deviceSettings.launchUrlAutoSignInAnyServer = int32_t(autoSignIn);
    } else {
        if (read != Stored::Absent)
            QEN_LOG_WARNING << "[PELLIX] stored setting '" << LaunchAutoSignInKey << "' unreadable; off";
        m_deviceSettings.launchUrlAutoSignInAnyServer = 0;
    }
    signalDeviceSettings.send(&m_deviceSettings);
}

void PellixViewerLogic::slotUserChangedDeviceSettings(const DeviceSettings* settings) {
    if (!settings)
        return;
    const Item device = childKey(m_rootItem, "deviceSettings");
    // Each setting on its own: a refused limit does not drop a change of the other.
    if (usableDiskUsage(settings->maxDiskUsage)) {
        // The next housekeeping run applies the new limit.
        m_deviceSettings.maxDiskUsage = settings->maxDiskUsage;
        storeInteger(childKey(device, "maxDiskUsage"), m_deviceSettings.maxDiskUsage);
    } else {
        QEN_LOG_WARNING << "[PELLIX] setting 'maxDiskUsage' below 1 GB refused; kept "
                        << m_deviceSettings.maxDiskUsage;
    }
    m_deviceSettings.launchUrlAutoSignInAnyServer = settings->launchUrlAutoSignInAnyServer ? 1 : 0;
    storeInteger(childKey(device, LaunchAutoSignInKey), m_deviceSettings.launchUrlAutoSignInAnyServer);
}

Item PellixViewerLogic::getLWPresetList() const {
    return childKey(m_rootItem, "lwpresets");
}

void PellixViewerLogic::slotDeleteLocalData() {
    // A locked device must not wipe data through a screen that is still open.
    if (!userCanAccessUI()) {
        QEN_LOG_WARNING << "[PELLIX] delete of local data refused: no unlocked user";
        return;
    }
    m_repository->eraseAll();
}

void PellixViewerLogic::slotShowAllHiddenData() {
    if (!userCanAccessUI()) {
        QEN_LOG_WARNING << "[PELLIX] showing hidden data refused: no unlocked user";
        return;
    }
    m_repository->showAllHiddenData(m_localUserGUID);
}

uint64_t PellixViewerLogic::getActualDiskUsage() const {
    return m_repository->determineTotalStorage();
}

void PellixViewerLogic::slotCacheDirectoryChanged() {
    if (System* system = internal::g_system) {
        const char* directory = system->getCacheDirectory();
        m_cachePath = directory ? directory : "";
    }
    m_repository->cacheDirectory = m_cachePath;
    m_audioRepository->cacheDirectory = m_cachePath;
}

} // namespace qen
