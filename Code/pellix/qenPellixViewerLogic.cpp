// qen::PellixViewerLogic: construction in its fixed order (paths, legacy database, database and
// upgrades, host, notifications, repositories, messaging, the System's signals, defaults, stored
// configuration, lock times), the per-frame tick, the receivers of foreign signals, and the
// teardown that flushes every pending write.
#include "pellix/qenPellixViewerLogic.h"

#include "core/db/qenGUIDDomainDB.h"
#include "core/system/qenLogging.h"
#include "core/system/qenNotification.h"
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
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtCubePool.h"
#include "repo/qenRepository.h"

namespace qen {

namespace {

// Extends a copy, so the parent key stays as it was and can serve for several children. Nothing is
// read or written in the store here.
Item child(const Item& parent, const char* name) {
    Item key = parent;
    key.addString(name);
    return key;
}

} // namespace

// Later steps rest on earlier ones: the repositories and the messaging logic take keys below
// m_rootItem, and the host takes the user table, so the database has to be open first. Without a
// System the object is still built, but no System signal reaches it and its frame times start at
// 0.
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

    // Has to run before initializeDatabase: a moved legacy file must already lie in the working
    // directory when the database there is opened.
    if (system)
        migrateLegacyDatabase(system->getLegacyCachePath(), m_workingDirectory.c_str());

    initializeDatabase();
    loadCalibration();

    m_host = new Host;
    m_host->setProductName("PellixClient");
    m_host->getRootService()->signalUserMessage.connect(this, &PellixViewerLogic::slotShowMessage);
    m_host->setClientUserDB(m_clientUserTable.get());

    // Created before the messaging logic, which is handed this object further down.
    m_notificationManager = new NotificationManager;
    m_notificationManager->signalNotificationShown.connect(this, &PellixViewerLogic::slotIncreaseBadgeNumber);

    m_repository =
        new Repository(Repository::Usage::Main, child(m_rootItem, "repository"), m_cachePath.c_str());
    m_repository->cleanCacheDirectoryFromStale("image");
    m_repository->clientDeleteOutdatedLocal(true);

    if (system) {
        // Cleared first, so that the idle work of an earlier logic does not stay installed beside
        // this one's.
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

    // Connected only now because the tick and the slots use the repositories, the messaging logic
    // and the notification manager without null checks. A signal arriving earlier would reach null
    // pointers.
    if (system) {
        system->signalApplicationTick.connect(this, &PellixViewerLogic::slotApplicationTick);
        system->signalSyncUnsaved.connect(this, &PellixViewerLogic::syncUnsaved);
        system->signalApplicationActivated.connect(this, &PellixViewerLogic::slotApplicationActivated);
        system->signalApplicationDeactivated.connect(this, &PellixViewerLogic::slotApplicationDeactivated);
    }

    // The intervals count from construction, so the first tick does not find them all expired
    // against a stamp of 0.
    const uint32_t now = system ? system->getTime() : 0;
    m_lastConnectAttempt = m_lastSyncRequests = m_lastMemoryIncrease = m_lastReadyTime = now;
    m_lastUserActionFrame = now;
    m_lastOutdatedCheck = m_lastAudioCleanup = system ? system->frameTime.load() : 0;
    m_activeDownloads = 0;
    m_transferSampleIndex = 0;
    // Defaults come before loadConfig; set afterwards, they would overwrite what the stored
    // configuration restores.
    resetUserState();
    m_deviceSettings.maxDiskUsage = 4;

    loadConfig();
    applyAutolockTime();
}

// Flushes first, wipes the secrets next and releases the members last. The flushes need the
// repositories and the open store, and saveConfig should see the state as it was at the end of the
// run.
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
    // The contacts repository may be absent, unlike the two repositories the constructor creates.
    if (m_messagingLogic && m_messagingLogic->m_contactsRepository)
        m_messagingLogic->m_contactsRepository->slotSyncUnsaved();
    // A pending user action is written here at once, without waiting for UserActionSaveDelay.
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
    // The System is told to forget the GUID domain database before the reference to it is dropped;
    // otherwise it could go on using a released object. Nothing is reset when this logic has none.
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
    // The items that hold keys into the store are emptied before the store is closed below.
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

// One frame of work: pending saves, repository events, sign-in, locking, work that needs a ready
// connection, then the timed jobs and the remaining event queues. localLogin runs before
// remoteLogin, and autoLock after both, so it judges the sign-in state of this same frame.
void PellixViewerLogic::slotApplicationTick() {
    System* system = internal::g_system;
    PerfMon* perf = system ? system->getPerfMon() : nullptr;
    // A section of the performance monitor around body, when there is a monitor.
    auto timed = [perf](const char* name, auto&& body) {
        if (perf)
            perf->begin(name);
        body();
        if (perf)
            perf->end(name);
    };
    const uint32_t now = system ? system->getTime() : 0;
    if (perf)
        perf->begin("ViewerLogic");

    timed("SaveConfigRepository", [&] {
        // A failed write leaves the flag set, so the next tick tries again. A successful one also
        // covers the pending user action, and the check below then finds nothing to do.
        if (m_configDirty)
            saveConfig();
        if (m_lastUserActionDirty && now - m_lastUserActionDirtySince > UserActionSaveDelay)
            saveLastUserAction();
    });
    m_repository->processEvents();
    m_audioRepository->processEvents();
    if (m_messagingLogic->m_contactsRepository)
        m_messagingLogic->m_contactsRepository->processEvents();

    timed("Login", [&] {
        localLogin();
        remoteLogin();
    });
    autoLock();

    if (m_peer && m_peer->isReady()) {
        m_lastReadyTime = now;
        if (m_phoneQuery && m_phoneQuery->getClient())
            m_phoneQuery->processEvents();
        // A list query that has lost its client is over, whether it succeeded or not.
        // mergeServerList releases it, so each query is handled once.
        if (m_serverListQuery && !m_serverListQuery->getClient())
            timed("MergeRepository", [&] { mergeServerList(); });
    }

    // The unsigned difference stays right when the millisecond counter wraps: with a last stamp of
    // 4294967000 and now at 500 it gives 796, not a huge or negative value. The other intervals
    // here work the same way.
    if (now - m_lastMemoryIncrease > MemoryIncreaseInterval) {
        timed("IncreaseMemory", [&] {
            m_lastMemoryIncrease = now;
            if (DatumExtCube::g_cubepool)
                DatumExtCube::g_cubepool->increaseMemoryUsage();
        });
    }
    if (now - m_lastSyncRequests >= SyncRequestInterval) {
        m_lastSyncRequests = now;
        sendSyncAndDownloadRequests();
    }
    if (now - m_lastOutdatedCheck > OutdatedCheckInterval) {
        m_lastOutdatedCheck = now;
        // The merged view is only refreshed when something was really deleted.
        if (m_repository->clientDeleteOutdatedLocal(false))
            m_repository->unmergeNotAvailableDatums();
    }
    performKeepFreespace();

    timed("Messaging", [&] { m_messagingLogic->processEvents(); });
    timed("Notification", [&] { m_notificationManager->processEvents(); });
    m_host->processEvents();
    takeTransferSample(now);

    if (perf)
        perf->end("ViewerLogic");
}

void PellixViewerLogic::mergeServerList() {
    // Only a list that arrived whole is merged; a failed or cut one is dropped.
    if (m_serverListQuery->complete && m_repositoryClient) {
        int count = 0;
        // The merge updates the import mark through a reference to long long, which int64_t is not
        // on every platform; hence the local copy, written back afterwards.
        long long latest = m_latestDataImport;
        m_repository->mergeRemoteRepository(m_repositoryClient.get(), m_serverListQuery->datums, latest,
                                            count);
        m_latestDataImport = latest;
        // Without a signed-in local user there is no record to store the values under, so they
        // stay in memory only.
        if (!m_localUserItem.isEmpty()) {
            Item value;
            value.addGUID(m_repository->sharePoolGUID);
            child(m_localUserItem, "sharePoolGUID").store(value);
            value.clear();
            value.addGUID(m_repository->pacsUploadPoolGUID);
            child(m_localUserItem, "pacsUploadPoolGUID").store(value);
        }
        m_repository->currentUserGUID = m_peer->serverUserGUID;
        if (!m_localUserItem.isEmpty()) {
            Item value;
            value.addInteger(m_latestDataImport);
            child(m_localUserItem, "latestDataImport").store(value);
        }
        // One notification stands for the whole merge and carries the count; a merge that brought
        // nothing new shows none.
        if (count != 0) {
            SmartPointer<Notification> notification(new Notification);
            notification->title = tr("new-data");
            notification->secondTitle = notification->title;
            notification->extraData.addInteger(1);
            m_notificationManager->showNotification(notification.get(), count);
        }
    }
    // Worked out before the query is released, since the answer depends on it.
    const bool merged = m_serverListQuery->complete && m_repositoryClient;
    m_serverListQuery = nullptr;
    // Runs after a dropped list too. The signal follows last, so its receivers find the repository
    // settled and no query pending.
    m_repository->unmergeNotAvailableDatums();
    if (merged)
        signalServerListMerged.send();
}

// Synchronisation goes out even when the disk is full; only the downloads stop.
void PellixViewerLogic::sendSyncAndDownloadRequests() {
    // Clients whose connection ended are left out.
    auto usable = [](const SmartPointer<RepositoryClient>& client) {
        // Holds one client or none. The weak pointer keeps the list from prolonging the client's
        // life.
        List<WeakPointer<RepositoryClient>> list;
        if (client && client->getPeer())
            list.push_back(WeakPointer<RepositoryClient>(client.get()));
        return list;
    };
    System* system = internal::g_system;
    PerfMon* perf = system ? system->getPerfMon() : nullptr;
    if (perf)
        perf->begin("SyncRequests");
    m_repository->sendSyncRequests(usable(m_repositoryClient));
    m_audioRepository->sendSyncRequests(usable(m_audioRepositoryClient));
    if (perf)
        perf->end("SyncRequests");

    // Reset up front, so the count reads 0 when the disk is full or nobody is signed in locally.
    m_activeDownloads = 0;
    // A free space of 0 means not yet known and does not stop downloads. With 249999999 bytes they
    // stop, with 250000000 they go on.
    if (m_lastFreeSpace >= 1 && m_lastFreeSpace < DiskFullBelow) {
        // The message appears once per shortage; the flag falls again at the end of a pass that
        // found enough space, so a later shortage is reported anew.
        if (!m_diskFullReported) {
            m_diskFullReported = true;
            signalShowMessage.send(AuthenticationCode::Message, tr("disk-full"));
        }
        return;
    }
    if (perf)
        perf->begin("DownloadRequests");
    if (m_localLoggedIn)
        m_activeDownloads = m_repository->sendDownloadRequests(m_localUserGUID);
    if (perf)
        perf->end("DownloadRequests");
    m_diskFullReported = false;
}

// Keeps the last 16 byte counts in a ring, from which a transfer rate can be derived. Samples lie
// more than 500 ms apart, so a full ring spans over 7.5 seconds.
void PellixViewerLogic::takeTransferSample(uint32_t now) {
    // The index names the next slot to write, so the newest sample is one behind it: index 3 gives
    // 18 % 16 = 2, index 0 gives 15. Adding 15 avoids the negative remainder that subtracting 1
    // would give at 0.
    const TransferSample& newest = m_transferSamples[(m_transferSampleIndex + 15) % 16];
    if (now - newest.time <= TransferSampleInterval)
        return;
    m_transferSamples[m_transferSampleIndex] = {m_host->getRawBytesTransferred(), now};
    m_transferSampleIndex = (m_transferSampleIndex + 1) % 16;
}

// Writes everything pending at once, whatever delay the tick would still observe.
void PellixViewerLogic::syncUnsaved() {
    m_repository->slotSyncUnsaved();
    m_audioRepository->slotSyncUnsaved();
    if (m_messagingLogic->m_contactsRepository)
        m_messagingLogic->m_contactsRepository->slotSyncUnsaved();
    if (m_configDirty || m_lastUserActionDirty)
        saveConfig();
}

void PellixViewerLogic::slotApplicationActivated() {
    if (m_repository->clientDeleteOutdatedLocal(true))
        m_repository->unmergeNotAvailableDatums();
    // Asked again on return because the device passcode may have been set or removed in the
    // meantime, which selects the other pair of lock times.
    applyAutolockTime();
}

void PellixViewerLogic::slotApplicationDeactivated() {
    if (m_repository->clientDeleteOutdatedLocal(true))
        m_repository->unmergeNotAvailableDatums();
    const bool wanted = m_localLoggedIn || m_localLoginRequested || m_remoteLoginWanted;
    System* system = internal::g_system;
    if (!system)
        return;
    // The client goes on in the background only for a session that exists or is wanted, and only
    // while the option is absent or 0.
    system->keepRunningInBackground = wanted && getOptionAsInt("disable_background_tick", 0) == 0;
    system->hideKeyboard(nullptr);
}

void PellixViewerLogic::slotShowMessage(AuthenticationCode code, const char* text) {
    // A password change under way sees the answer first; what it takes over must not also appear
    // as an ordinary message.
    if (passwordChangeAnswered(code, text))
        return;
    switch (code) {
    case AuthenticationCode::AuthenticationFailed:
        if (m_loginUI)
            m_loginUI->informAuthenticationFailed(!m_pin.empty());
        return;
    case AuthenticationCode::PinLoginRequired:
        // Only an open session is locked here, and the dirty flag lets the next tick store the
        // lock. The PIN step below is offered in either case.
        if (m_localLoggedIn && !m_localLocked) {
            m_localLocked = true;
            m_remoteTriggerLocalLogin = false;
            m_configDirty = true;
            if (m_loginUI)
                m_loginUI->informStatus(PellixLoginUI::LoginStatusCategory::LocalProblem,
                                        PellixLoginUI::LoginStatusDetail::Locked);
        }
        // The server's text is shown as it came: data, never a format.
        if (m_loginUI)
            m_loginUI->enablePin(m_password.c_str(), text ? text : "");
        return;
    case AuthenticationCode::ReconnectWithoutPin:
        // The wish to be connected is set and the PIN wiped before the quiet logout, so that the
        // next attempt signs in without a PIN.
        m_remoteLoginWanted = true;
        if (m_loginUI)
            m_loginUI->disablePin();
        clearSecret(m_pin);
        remoteLogout(true);
        return;
    default:
        signalShowMessage.send(code, text);
    }
}

// Picks the inactivity and background lock times by whether the device has a passcode. Without a
// System it counts as having none, which gives the shorter defaults.
void PellixViewerLogic::applyAutolockTime() {
    System* system = internal::g_system;
    const bool passcode = system && system->delegateIsDevicePinSecured.send();
    // The lock multiplies the time as unsigned: a negative option counts as absent.
    auto lockTime = [this](const char* key, int fallback) {
        // A stored -1 yields the fallback, for example 290, while 0 is kept as 0. Cast to
        // unsigned, -1 would become a huge time and the lock would practically not come.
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
