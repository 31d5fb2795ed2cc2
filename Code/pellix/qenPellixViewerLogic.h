// qen::PellixViewerLogic: the client's non-visual core. It opens and upgrades the local database
// ("rirodu.qen" in the working directory), owns the repositories, the network host with its
// clients, the messaging logic and the notification manager, carries every signal the shell
// listens to, keeps its configuration across starts and fetches the server's options.
//
// Main thread only. Secrets held here (the server password, the local password, the PIN and the
// PIN request's copy of the password) never reach a log line or the stored configuration, and
// are wiped when cleared and on destruction.
#pragma once

#include "core/db/qenStore.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWipe.h"
#include "net/qenRootClient.h"
#include "net/qenRootProtocol.h"
#include "net/qenStoreClient.h"
#include "phone/qenPhoneClient.h"
#include "repo-dicom/qenRemoteQRClient.h"
#include "repo/qenRepositoryClient.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace qen {

class CFSNetwork;
class Datum;
class DatumUserView;
class ClientUserTable;
class GadgetPhoneCall;
class GUIDDomainDB;
class Host;
class MessagingLogic;
class NotificationManager;
class Packet;
class PellixLoginUI;
class Peer;
class Repository;
class URIParser;

class PellixViewerLogic : public Object {
    QEN_OBJECT(PellixViewerLogic)

public:
    // The user's own settings, restored at local sign-in.
    struct UserSettings {
        int32_t autoDownload = 1;
        int32_t notifications = 1;
    };
    // Settings of this device, whoever signs in.
    struct DeviceSettings {
        int32_t maxDiskUsage = 4;
        // "launchUrl.autoSignInAnyServer": a launch URL naming another server than the configured
        // one signs in without the user's confirmation (0: it only fills the sign-in screen).
        int32_t launchUrlAutoSignInAnyServer = 0;
    };
    struct TransferSample {
        uint64_t bytes = 0;
        uint32_t time = 0;
    };

    // Versions of the local database's layout.
    static constexpr int64_t DatabaseVersionInitial = 40000;
    static constexpr int64_t DatabaseVersionV41 = 40100;
    static constexpr int64_t DatabaseVersionCurrent = 40104;
    // A pending "lastUserAction" alone is written this long after the first unsaved action.
    static constexpr uint32_t UserActionSaveDelay = 5000;
    // At most one error line of a failing configuration write per this many ms.
    static constexpr uint32_t SaveErrorLogInterval = 60000;
    // "user_displayname" is cut to at most this many bytes.
    static constexpr size_t MaxDisplayNameBytes = 256;

    // cachePath may be null (no cache directory); loginUI must outlive the object.
    PellixViewerLogic(const char* workingDirectory, const char* cachePath, PellixLoginUI* loginUI);
    ~PellixViewerLogic() override;
    PellixViewerLogic(const PellixViewerLogic&) = delete;
    PellixViewerLogic& operator=(const PellixViewerLogic&) = delete;

    // --- stored configuration
    void loadConfig();
    // Writes the whole record in one transaction; the dirty flags clear only when it committed.
    // False (and an error line, at most one a minute) when the write failed.
    bool saveConfig();
    // Records a user action now; a run of actions keeps the time of the first unsaved one.
    void userAction();
    String getUsername() const { return m_username; }

    // --- server options
    void remoteOptionsGet(const Item& key);
    void slotRemoteOptionsGetResult(const Item* result);
    int getOptionAsInt(String key, int defaultValue) const;
    String getOptionAsString(String key, const char* defaultValue) const;
    // The lookups over any options item: the first pair under key with a value of the wanted
    // type, else the default. A key element that is not text ends the lookup.
    static int optionAsInt(const Item& options, const String& key, int defaultValue);
    static String optionAsString(const Item& options, const String& key, const char* defaultValue);
    bool isMessagingDisabled() const;
    bool isPhoneCallEnabled() const;
    bool isMessagingDemoMode() const;
    bool isQRStationFieldDisabled() const;
    int getQRCharset() const;
    String getUserDisplayName() const;
    // The translation of "demoserver-url", read at each call: a resource package of the data
    // folder may name the demo hospital. Empty when the installation names none.
    static String getDemoServer();
    // An address the installation gives as the translation of key (a demo server, the manual),
    // without white space at its ends; empty when there is no translation or only white space.
    static String getInstallationAddress(const char* key);
    bool isDemoServer() const;
    String getServer() const { return m_serverURL; }
    void slotNumberOfPacsChanged(int number);
    void clearQRRetrieveNotification();

    // --- local sign-in, lock and local users
    // Runs the requested local login (once per request); called by the tick.
    void localLogin();
    void localLogout();
    void applyAutolockTime();
    // Locks an idle signed-in session; called by the tick after the sign-in steps.
    void autoLock();
    bool verifyPasswordLocally(const char* password);
    bool userCanAccessUI() const;
    void deleteLocalLogin(const char* login);
    // Reads the signed-in user's stored settings and applies them.
    void loadUserSettings();

    // --- the password change
    // How a password change ended.
    enum class PasswordChangeOutcome : int32_t {
        // The server confirmed it: the on-device user table and every later sign-in (reconnects,
        // the PIN step, unlocking) use the new password.
        Changed,
        // The server does not let this account change its password.
        NotAllowed,
        // The server could not make the change; the text is the server's answer.
        Failed,
        // A session resumed with the device identity signed in with the current password first,
        // and the server refused that password.
        CurrentPasswordRefused,
        // The connection was lost before the server took the change: the old password still holds.
        NotChanged,
        // The connection ended before the outcome could be learnt. Neither password opens the
        // device offline until a sign-in at the server settles it.
        Unconfirmed,
    };
    // Starts changing the signed-in user's password. The current password must pass the
    // on-device user table and the new one the password rules. A connection that signed in with
    // the device identity (a resumed session) has no login the server could bind the new
    // password to: it signs in again with the current password first, then sends the change.
    // Nothing is stored before the server's answer, which signalPasswordChangeFinished reports.
    // False, with nothing started, without a signed-in local user and a ready connection, while
    // another change is under way, or when a password does not pass.
    bool userChangePassword(const char* currentPassword, const char* newPassword);
    bool isPasswordChangePending() const { return m_passwordChange.stage != PasswordChange::Stage::None; }
    // The outcome of a started change, once; the text is the server's answer where it has one.
    Signal<void(PasswordChangeOutcome, const char*)> signalPasswordChangeFinished;
    // The server's answers to a password change (code 0 user messages).
    static constexpr const char* PasswordChangedAnswer = "Password has been successfully changed";
    static constexpr const char* PasswordChangeNotAllowedAnswer = "You have no rights to change the password";

    // --- remote sign-in and the connection
    void login(const String& serverURL, const String& username, const String& password, const char* pin);
    void logout();
    void remoteLogout(bool quiet);
    // The per-tick state machine of the connection; called by the tick after localLogin.
    void remoteLogin();
    // Resumes a session without its password: trusted local login, device identity remotely.
    void blindLogin(const String& serverURL, const String& username, bool unlocked, bool remote);
    void retrieveServerList();
    bool isServerListCurrentlyRetrieving() const;
    String getConnectionStatus() const;
    // What the server said when it ended the last sign-in attempt (the text of its user message),
    // as received; empty when it said nothing or new credentials were taken since.
    const String& getSignInFailureMessage() const { return m_signInFailureMessage; }
    float getConnectionQuality() const;
    bool isCompletelyConnectedAndAuthenticated() const;
    // A session wants the server and is not connected to it: the connection is being dialled
    // again, and what waits for the server (downloads, the outbox) goes on once it is back.
    bool isWaitingForServer() const;
    void getRecentlyURLsAndUsers(Vector<String>& list);
    // More than this many ms after the previous attempt the next one dials.
    static constexpr uint32_t ConnectAttemptInterval = 1000;
    // At most one line of a failing password store after sign-in per this many ms.
    static constexpr uint32_t PasswordStoreLogInterval = 60000;

    // --- the tick's intervals (frame ms) and limits
    static constexpr uint32_t MemoryIncreaseInterval = 1000;
    static constexpr uint32_t SyncRequestInterval = 126;
    static constexpr uint32_t OutdatedCheckInterval = 60000;
    static constexpr uint32_t TransferSampleInterval = 500;
    // Downloads stop while the known free space is below this many bytes.
    static constexpr uint64_t DiskFullBelow = 250000000;

    // --- external-app mode
    int getExternalAppMode() const { return m_externalAppMode; }
    // Clears the external-app texts, ends the mode, hides the status bar and sends
    // signalExternalAppModeReset last.
    void resetExternalAppMode();
    // Handles one URL the platform opened the client with: "emrv1" signs in and filters the
    // inbox for one patient, "pin" fills a pending PIN step. No value of it is ever logged.
    void processURL(const String& url);
    // A "emrv1" URL that names another server than the configured one (or any server while none
    // is configured) waits for the user:
    // true confirms it (the current session ends, the URL is applied), false drops it. Nothing
    // changes before the answer; a later URL replaces one still waiting.
    void answerPendingLaunch(bool confirmed);
    bool hasPendingLaunch() const { return m_pendingLaunch != nullptr; }
    // Longer launch URLs are refused unread.
    static constexpr size_t MaxLaunchURLBytes = 8192;
    // The port of a "emrv1" URL that names none.
    static constexpr const char* DefaultLaunchPort = "32000";

    // --- environment changes and the changelog, under the signed-in user's record
    // Whether an environment was accepted before; the outputs say what changed since. The
    // server-version text carries the server's announced version when it differs from the one
    // accepted last and from the client's own.
    bool getEnviromentChanges(bool& osChanged, String& serverVersionText, bool& clientChanged,
                              bool& serverTooOld) const;
    void acceptCurrentEnviroment();
    bool getChangelogClosedOnce() const;
    void closeChangelog();
    // The release marker of this client and of its changelog.
    static constexpr int64_t ClientReleaseMarker = 50000;
    // Servers below 4.1.0 are too old.
    static constexpr int ServerReleaseLimit = 40100;

    // --- the System's signals and the per-frame tick
    void slotApplicationTick();
    void syncUnsaved();
    void slotApplicationActivated();
    void slotApplicationDeactivated();
    void slotCacheDirectoryChanged();

    // --- receivers of the root service, the notification manager and the remote clients
    void slotShowMessage(AuthenticationCode code, const char* text);
    void slotIncreaseBadgeNumber(int newData, int newMessages);
    void slotServerRepositoryChanged(Packet* packet);
    // Forwards the archive query's information to signalQRInformation.
    void slotQRInformation(const Item& information);
    void slotGUIDDomainReceived(const GUIDDomain& domain);
    void slotUserChangedSettings(const UserSettings* settings);
    void slotUserChangedDeviceSettings(const DeviceSettings* settings);
    void slotDeleteLocalData();
    void slotShowAllHiddenData();

    // --- settings of the user and of the device
    void loadDeviceSettings();
    // The key of the level/window preset list (not its value).
    Item getLWPresetList() const;
    // Bytes the data repository's items hold locally.
    uint64_t getActualDiskUsage() const;

    // --- badge numbers (stored per local user; data first in every signal)
    void badgeNumbersChanged();
    void clearMessageBadgeNumber();
    void clearDataBadgeNumber();

    // --- free-space housekeeping, run by the tick at most once per KeepFreespaceInterval
    void performKeepFreespace();
    static constexpr uint32_t KeepFreespaceInterval = 5001;
    static constexpr uint64_t GB = 1000000000;
    static constexpr uint64_t LargeStoreThreshold = 1000000000;
    static constexpr uint64_t WantedFreeSpace = 500000000;
    static constexpr int64_t MinimumDeletionWhenDepleted = 50000000;
    static constexpr uint64_t FavouritesFactor = 3;
    static constexpr uint32_t AudioTrimInterval = 3600000;
    static constexpr int AudioItemsKept = 256;
    static constexpr int MaxFreeSpaceErrorLines = 10;
    // The free-space probe of a volume; Directory::getFreeDiskSpace unless a test replaces it.
    std::function<bool(const char* path, unsigned long long& bytes)> m_freeSpaceProbe;
    // Error lines of a failing probe so far, for the whole process.
    static int s_freeSpaceProbeErrors;

    // --- display calibration and its GSDF lookup table
    void loadCalibration();
    void loadDefaultCalibration();
    // Stores and applies a measured calibration; false, storing nothing, for one that gives no
    // lookup.
    bool slotCalibration(float ambience, const Vector<Float2>& samples);
    bool calibrationExists() const;
    void setCalibrationMode(int mode);
    int getCalibrationMode() const;
    static constexpr size_t GSDFTableSize = 4096;
    static constexpr float DefaultAmbience = 0.03f;
    Vector<float> m_gsdfLookup;
    int32_t m_gsdfLookupVersion = 0;
    // The mode set while nobody was signed in (kept in memory only).
    int32_t m_calibrationMode = 0;

    // --- small services for the screens
    // The flags of the message that tells the partner of a call.
    static constexpr int32_t CallNoticeFlag = 0x100;
    void sendCallMessage(const GUID& partner);
    String getDownloadStatus() const;
    bool loadDatum(Datum* datum, DatumUserView* view);
    void unloadDatum(Datum* datum, DatumUserView* view);
    void deleteImageLocal(Datum* datum);

    // --- the local database
    // Applies the upgrade steps that the stored version asks for; the version afterwards (the
    // stored one when no step ran or a step failed), or -1 when the stored version is unreadable.
    // Image cache files of cachePath go only after every step committed.
    static int64_t upgradeDatabase(Store* store, const Item& rootItem, const char* cachePath);
    // Moves a legacy "rirodu.qen" (and its "-wal") from legacyDirectory into workingDirectory;
    // false when a legacy database was there and could not be moved (it is kept then).
    static bool migrateLegacyDatabase(const char* legacyDirectory, const char* workingDirectory);
    const String& getDatabasePath() const { return m_databasePath; }
    // False when the database file could not be opened and the run uses a memory store.
    bool isDatabasePersistent() const { return m_databasePersistent; }

    // Members in declaration order; teardown releases them in reverse.
    SmartPointer<Host> m_host;
    SmartPointer<CFSNetwork> m_network;
    SmartPointer<Peer> m_peer;
    SmartPointer<RepositoryClient> m_repositoryClient;
    SmartPointer<RepositoryClient> m_audioRepositoryClient;
    SmartPointer<StoreClient> m_userStoreClient;
    uint32_t m_lastConnectAttempt = 0;
    uint32_t m_lastSyncRequests = 0;
    uint32_t m_lastMemoryIncrease = 0;
    uint32_t m_lastOutdatedCheck = 0;
    uint32_t m_lastAudioCleanup = 0;
    SmartPointer<Store> m_store;
    Item m_rootItem;
    Item m_clientUserListItem;
    SmartPointer<ClientUserTable> m_clientUserTable;
    uint32_t m_lastReadyTime = 0;
    PellixLoginUI* m_loginUI = nullptr;
    String m_serverURL;
    String m_username;
    String m_localFullUsername;
    String m_password;
    String m_pinRequestPassword;
    String m_signInFailureMessage;
    bool m_remoteLoginWanted = false;
    bool m_remoteTriggerLocalLogin = false;
    bool m_remoteReadyHandled = false;
    bool m_remoteDeviceLogin = false;
    bool m_remoteOptionsPending = false;
    bool m_remoteQuiet = false;
    String m_pin;
    int m_activeDownloads = 0;
    TransferSample m_transferSamples[16];
    int m_transferSampleIndex = 0;
    String m_localPassword;
    bool m_localLoggedIn = false;
    bool m_localLoginRequested = false;
    GUID m_localUserGUID;
    GUID m_localDeviceGUID;
    Item m_localUserItem;
    bool m_localLocked = true;
    bool m_localLoginTrusted = false;
    int64_t m_lastUserAction = 0;
    bool m_lastUserActionDirty = false;
    uint32_t m_lastUserActionDirtySince = 0;
    Signal<void()> signalLoginChanged;
    bool m_configDirty = false;
    Signal<void(const UserSettings*)> signalUserSettings;
    Signal<void(const DeviceSettings*)> signalDeviceSettings;
    DeviceSettings m_deviceSettings;
    UserSettings m_userSettings;
    SmartPointer<PhoneClient> m_phoneClient;
    SmartPointer<PhoneClient::PhoneQuery> m_phoneQuery;
    SmartPointer<Repository> m_repository;
    SmartPointer<Repository> m_audioRepository;
    SmartPointer<RepositoryClient::RepositoryQuery> m_serverListQuery;
    SmartPointer<RootClient::NotificationQuery> m_repositoryChangedQuery;
    int64_t m_latestDataImport = 0;
    Signal<void()> signalOptionsChanged;
    // Connected by the shell's quick hanging; the logic never sends them.
    Signal<void(bool)> signalSaveQuickHanging;
    Signal<void(const Item*)> signalLoadQuickHanging;
    SmartPointer<RemoteQRClient> m_remoteQRClient;
    SmartPointer<RemoteQRClient::RemoteQRInfoQuery> m_remoteQRInfoQuery;
    int m_numberOfPacs = 0;
    Signal<void(AuthenticationCode, const char*)> signalShowMessage;
    Signal<void(const Item&)> signalQRInformation;
    Signal<void(int)> signalNumberOfPacsChanged;
    // After a whole server list was merged into the repository (the archive's retrieves are
    // checked against it).
    Signal<void()> signalServerListMerged;
    uint32_t m_lastKeepFreespace = 0;
    bool m_diskFullReported = false;
    SmartPointer<GUIDDomainDB> m_guidDomainDB;
    SmartPointer<RootClient::GUIDDomainQuery> m_guidDomainQuery;
    SmartPointer<MessagingLogic> m_messagingLogic;
    SmartPointer<NotificationManager> m_notificationManager;
    Signal<void(int, int)> signalBadgeNumbersChanged;
    Signal<void()> signalExternalAppModeReset;
    // A launch URL names another server (first) than the configured one (second, empty while
    // none is) and waits for answerPendingLaunch.
    Signal<void(const String&, const String&)> signalLaunchNeedsConfirmation;
    String m_workingDirectory;
    String m_cachePath;
    int m_inactivityLockTime = 0;
    int m_backgroundLockTime = 0;
    Item m_options;
    uint64_t m_lastFreeSpace = 0;
    SmartPointer<StoreClient> m_optionsStoreClient;
    SmartPointer<StoreClient::StoreGetQuery> m_optionsQuery;
    GadgetPhoneCall* m_phoneCallGadget = nullptr;
    int32_t m_externalAppMode = 0;
    // The texts of the last "emrv1" launch URL, set and cleared together, kept in memory only.
    // The password text stays empty: the URL's password goes to the sign-in and is wiped.
    String m_externalAppUsername;
    String m_externalAppPassword;
    String m_externalAppReserved;
    String m_externalAppPatientID;
    String m_externalAppStudyID;
    String m_externalAppStudyUID;
    String m_externalAppSeriesID;
    String m_externalAppSeriesUID;
    // Frame time of the last user action (or construction): the inactivity measure that a wall
    // clock set back cannot postpone.
    uint32_t m_lastUserActionFrame = 0;

private:
    // What a "emrv1" URL asks for; the password is wiped when the request goes.
    struct LaunchRequest {
        ~LaunchRequest() { wipeString(password); }
        String server;
        String username;
        String password;
        String patientID;
        String studyID;
        String studyUID;
        String seriesID;
        String seriesUID;
    };
    // The two launch URL forms, after the URL decoded.
    void processEmrURL(URIParser& parser);
    void processPinURL(URIParser& parser);
    // Signs in with a "emrv1" URL's credentials and enters external-app mode with its texts. The
    // request wipes its password when it goes.
    void applyLaunch(const LaunchRequest& request);
    // The "emrv1" URL that waits for the user's answer; its password is wiped when it goes.
    std::unique_ptr<LaunchRequest> m_pendingLaunch;

    // The local login's per-user state back to its defaults.
    void resetUserState();
    // Ends both sessions of an account that may sign in only through an external app.
    void abortExternalAppUser();
    // An expired stored user action (or one in the future) locks a resumed session.
    bool resumedSessionExpired() const;
    // The work of a connection's first ready tick; false while the password store fails.
    bool handleRemoteReady();
    void openServiceClients();
    void mergeServerList();
    void sendSyncAndDownloadRequests();
    void takeTransferSample(uint32_t now);
    // Rebuilds m_gsdfLookup and raises its version; false (both unchanged) for unusable input.
    bool buildGSDFLookup(float ambience, const Vector<Float2>& samples);
    // One housekeeping run at frame time now.
    void keepFreespaceRun(uint32_t now);
    // A password change from its start until the server's answer (or a sign-in) decides it.
    struct PasswordChange {
        enum class Stage {
            None,
            // The resumed session's connection signs in again with the current password.
            SigningIn,
            // The change went out on the ready connection; its answer is awaited.
            Sent,
            // The connection ended before the answer: the next sign-in tells which password the
            // server holds, the old one first.
            Unconfirmed,
        };
        ~PasswordChange() { wipe(); }
        // Every copy of the two passwords is wiped when it goes, so an empty one holds nothing.
        void wipe() {
            for (String* secret : {&current, &fresh})
                if (!secret->empty())
                    wipeString(*secret);
        }
        Stage stage = Stage::None;
        String current;
        String fresh;
        // The user's record in the on-device user table, for a change left unsettled.
        Item userItem;
        // While unconfirmed: the connection under way signs in with the new password.
        bool dialledFresh = false;
    };
    // Sends the change on the ready connection; false when it could not go out.
    bool sendPasswordChange();
    // The new password becomes the one of every later sign-in and of the on-device user table;
    // both sessions end when the table cannot take it.
    void takeChangedPassword(const String& fresh);
    // Ends the change with its outcome: its secrets are wiped, then the outcome is sent.
    void finishPasswordChange(PasswordChangeOutcome outcome, const char* text);
    // The change's share of the connection's events; each returns true when it took the event
    // over from the usual handling.
    bool passwordChangeAnswered(AuthenticationCode code, const char* text);
    bool passwordChangeMuted(AuthenticationCode code, const String& message);
    void passwordChangeConnectionReady();
    void passwordChangeConnectionClosed();
    // A full remote logout leaves the change behind.
    void passwordChangeAbandoned();
    PasswordChange m_passwordChange;

    // m_password and the other secrets are wiped, never just cleared.
    static void clearSecret(String& secret) { wipeString(secret); }

    void initializeDatabase();
    static bool upgradeDatabase_V40_To_V41(Store* store, const Item& rootItem);
    static bool upgradeDatabase_V410_To_V414(Store* store, const Item& rootItem);
    // The configuration record's key and one child of it.
    Item configKey(const char* child) const;
    // Writes only "lastUserAction"; the flag clears when it committed.
    bool saveLastUserAction();
    // Whether the record as last committed already holds the current sign-in state (server,
    // user, lock and sign-in flags; the user-action stamp aside).
    bool signInStateStored() const;
    // An error line for a failed configuration write, at most one a minute.
    void reportSaveFailure(const char* what);

    String m_databasePath;
    bool m_databasePersistent = false;
    bool m_saveFailureReported = false;
    // The sign-in state of the last committed configuration write; unknown until one committed.
    struct StoredSignInState {
        bool known = false;
        String serverURL;
        String username;
        bool localLocked = true;
        bool localLoggedIn = false;
    };
    StoredSignInState m_storedSignInState;
    uint32_t m_lastSaveFailureLog = 0;
    // The resume check of a session restored from the stored configuration is still due.
    bool m_resumeCheckPending = false;
    // Failing password stores after sign-in: how many since the last line, and its time.
    uint32_t m_passwordStoreFailures = 0;
    uint32_t m_lastPasswordStoreLog = 0;
    bool m_passwordStoreFailing = false;
};

} // namespace qen
