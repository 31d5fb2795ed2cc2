// qen::PellixViewerLogic: construction in its fixed order (paths, legacy database, database and
// upgrades, host, notifications, repositories, messaging, the System's signals, defaults, stored
// configuration, lock times), the per-frame tick, the receivers of foreign signals, and the
// teardown that flushes every pending write.
#include "pellix/qenPellixViewerLogic.h"

#include "core/db/qenGUIDDomainDB.h"
#include "core/system/qenLogging.h"
#include "core/system/qenPerfMon.h"
#include "core/system/qenSystem.h"
#include "core/types/qenWipe.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "net/qenClientUserTable.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootService.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenNotificationManager.h"
#include "pellix/qenPellixLoginUI.h"
#include "repo/qenRepository.h"

namespace qen {

namespace {

Item child(const Item& parent, const char* name) {
    Item key = parent;
    key.addString(name);
    return key;
}

} // namespace

PellixViewerLogic::PellixViewerLogic(const char* workingDirectory, const char* cachePath,
                                     PellixLoginUI* loginUI)
    : m_loginUI(loginUI) {
    System* system = internal::g_system;
    m_lastUserAction = system ? system->getUTCDateTime() : System::getUTCDateTimeStatic();
    m_lastUserActionDirty = false;
    m_localLocked = true;

    m_workingDirectory = workingDirectory ? workingDirectory : "";
    m_cachePath = cachePath ? cachePath : "";
    QEN_LOG_INFO << "paths initialized"
                 << ", "
                 << "m_workingDirectory"
                 << "=" << m_workingDirectory << ", "
                 << "m_cachePath"
                 << "=" << m_cachePath;

    if (system)
        system->signalCacheDirectoryChanged.connect(this, &PellixViewerLogic::slotCacheDirectoryChanged);

    if (system)
        migrateLegacyDatabase(system->getLegacyCachePath(), m_workingDirectory.c_str());

    initializeDatabase();

    m_host = new Host;
    m_host->setProductName("PellixClient");
    m_host->getRootService()->signalUserMessage.connect(this, &PellixViewerLogic::slotShowMessage);
    m_host->setClientUserDB(m_clientUserTable.get());

    m_notificationManager = new NotificationManager;
    m_notificationManager->signalNotificationShown.connect(this, &PellixViewerLogic::slotIncreaseBadgeNumber);

    m_repository =
        new Repository(Repository::Usage::Main, child(m_rootItem, "repository"), m_cachePath.c_str());
    m_repository->cleanCacheDirectoryFromStale("image");
    m_repository->clientDeleteOutdatedLocal(true);

    if (system) {
        system->delegateIdleWorks.clear();
        system->delegateIdleWorks.connect(m_repository, &Repository::performPredictionLoads);
    }

    m_messagingLogic = new MessagingLogic(child(m_rootItem, "messaging"), m_clientUserListItem);
    m_host->getRootService()->signalLocalUserCreated.connect(m_messagingLogic,
                                                             &MessagingLogic::slotInitializeClientUserItem);
    m_messagingLogic->m_notificationManager = m_notificationManager;

    m_audioRepository = new Repository(Repository::Usage::AudioNotes, child(m_rootItem, "audioRepository"),
                                       m_cachePath.c_str());
    m_audioRepository->acquireAll();
    m_audioRepository->cleanCacheDirectoryFromStale("audio");

    if (system) {
        system->signalApplicationTick.connect(this, &PellixViewerLogic::slotApplicationTick);
        system->signalSyncUnsaved.connect(this, &PellixViewerLogic::syncUnsaved);
        system->signalApplicationActivated.connect(this, &PellixViewerLogic::slotApplicationActivated);
        system->signalApplicationDeactivated.connect(this, &PellixViewerLogic::slotApplicationDeactivated);
    }

    const uint32_t now = system ? system->getTime() : 0;
    m_lastConnectAttempt = m_lastSyncRequests = m_lastMemoryIncrease = m_lastReadyTime = now;
    m_lastOutdatedCheck = m_lastAudioCleanup = system ? system->frameTime.load() : 0;
    m_activeDownloads = 0;
    m_transferSampleIndex = 0;
    m_numberOfPacs = 0;
    m_latestDataImport = 0;
    m_options.clear();
    m_userSettings.notifications = 1;
    m_notificationManager->setNotificationsEnabled(1);
    m_userSettings.autoDownload = 1;
    m_repository->autoDownloadMask = 1;
    m_deviceSettings.maxDiskUsage = 4;

    loadConfig();
    applyAutolockTime();
}

PellixViewerLogic::~PellixViewerLogic() {
    // Ends every connection and delegate that still points here.
    if (WeakPointerExtension* extension = getWeakPointerExtension())
        extension->removeWeakPointers();
    if (System* system = internal::g_system) {
        // The idle work belongs to this logic's repository; a later logic installs its own.
        system->delegateIdleWorks.clear();
    }
    if (m_repository)
        m_repository->slotSyncUnsaved();
    if (m_audioRepository)
        m_audioRepository->slotSyncUnsaved();
    if (m_messagingLogic && m_messagingLogic->m_contactsRepository)
        m_messagingLogic->m_contactsRepository->slotSyncUnsaved();
    if (m_configDirty || m_lastUserActionDirty)
        saveConfig();

    wipeString(m_password);
    wipeString(m_pinRequestPassword);
    wipeString(m_pin);
    wipeString(m_localPassword);

    // Reverse of the declaration order.
    m_optionsQuery = nullptr;
    m_optionsStoreClient = nullptr;
    m_options.clear();
    m_notificationManager = nullptr;
    m_messagingLogic = nullptr;
    m_guidDomainQuery = nullptr;
    if (System* system = internal::g_system; system && m_guidDomainDB)
        system->setGUIDDomainDB(nullptr);
    m_guidDomainDB = nullptr;
    m_remoteQRInfoQuery = nullptr;
    m_remoteQRClient = nullptr;
    m_repositoryChangedQuery = nullptr;
    m_serverListQuery = nullptr;
    m_audioRepository = nullptr;
    m_repository = nullptr;
    m_phoneQuery = nullptr;
    m_phoneClient = nullptr;
    m_localUserItem.clear();
    m_clientUserTable = nullptr;
    m_clientUserListItem.clear();
    m_rootItem.clear();
    if (m_store)
        m_store->close();
    m_store = nullptr;
    m_userStoreClient = nullptr;
    m_audioRepositoryClient = nullptr;
    m_repositoryClient = nullptr;
    m_peer = nullptr;
    m_network = nullptr;
    m_host = nullptr;
}

void PellixViewerLogic::slotApplicationTick() {
    System* system = internal::g_system;
    PerfMon* perf = system ? system->getPerfMon() : nullptr;
    if (perf)
        perf->begin("PellixViewerLogic");
    const uint32_t now = system ? system->getTime() : 0;
    if (m_configDirty) {
        saveConfig();
    } else if (m_lastUserActionDirty && now - m_lastUserActionDirtySince > UserActionSaveDelay) {
        saveLastUserAction();
    }
    if (perf)
        perf->begin("repositories");
    m_repository->processEvents();
    m_audioRepository->processEvents();
    if (perf)
        perf->end("repositories");
    m_messagingLogic->processEvents();
    m_notificationManager->processEvents();
    if (perf)
        perf->begin("host");
    m_host->processEvents();
    if (perf) {
        perf->end("host");
        perf->end("PellixViewerLogic");
    }
}

void PellixViewerLogic::syncUnsaved() {
    m_repository->slotSyncUnsaved();
    m_audioRepository->slotSyncUnsaved();
    if (m_messagingLogic->m_contactsRepository)
        m_messagingLogic->m_contactsRepository->slotSyncUnsaved();
    if (m_configDirty || m_lastUserActionDirty)
        saveConfig();
}

void PellixViewerLogic::slotApplicationActivated() {
    applyAutolockTime();
}

void PellixViewerLogic::slotApplicationDeactivated() {}

void PellixViewerLogic::slotCacheDirectoryChanged() {}

void PellixViewerLogic::slotShowMessage(AuthenticationCode code, const char* text) {
    // PIN requests, reconnections without the PIN and failed authentications act on the
    // sign-in screen and the connection instead.
    switch (int32_t(code)) {
    case 2:
    case 12:
    case 13:
        return;
    default:
        signalShowMessage.send(code, text);
    }
}

void PellixViewerLogic::slotIncreaseBadgeNumber(int, int) {}

void PellixViewerLogic::slotServerRepositoryChanged(Packet*) {}

void PellixViewerLogic::slotGUIDDomainReceived(const GUIDDomain&) {}

void PellixViewerLogic::slotUserChangedSettings(const UserSettings*) {}

void PellixViewerLogic::slotUserChangedDeviceSettings(const DeviceSettings*) {}

void PellixViewerLogic::slotDeleteLocalData() {}

void PellixViewerLogic::slotShowAllHiddenData() {}

void PellixViewerLogic::applyAutolockTime() {
    System* system = internal::g_system;
    const bool passcode = system && system->delegateIsDevicePinSecured.send();
    // The lock multiplies the time as unsigned: a negative option counts as absent.
    auto lockTime = [this](const char* key, int fallback) {
        const int value = getOptionAsInt(key, fallback);
        return value < 0 ? fallback : value;
    };
    if (passcode) {
        m_inactivityLockTime = lockTime("inactivity_lock_time", 604800);
        m_backgroundLockTime = lockTime("background_mode_lock_time", 604800);
    } else {
        m_inactivityLockTime = lockTime("inactivity_lock_time_without_passcode", 290);
        m_backgroundLockTime = lockTime("background_mode_lock_time_without_passcode", 290);
    }
}

} // namespace qen
