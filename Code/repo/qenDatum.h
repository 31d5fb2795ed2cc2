// qen::Datum: one data item of a repository (an image series, a presentation state, a structured
// report, an audio note, a contact or an imported file set), named by its 256-bit GUID, with a
// version, status flags, sync markers and download state, and described by the typed extensions
// of its qen::DatumExtensions record, which the item owns.
//
// The item exists in two serialised forms that use the same records of the repository protocol:
// a packet sequence (Datum, extension records, EndOfDatum) that the server sends and the client
// uploads, and a subtree of the local store under the key its repository gives it.
//
// Every change of a stored field ends with markForUpdateInStore, which tells the repository to
// write the item; operations that only read never mark. Main thread only.
#pragma once

#include "core/system/qenAlarm.h"
#include "core/system/qenPrefetch.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenDatumExtAccess.h"
#include "repo/qenDatumExtAnno.h"
#include "repo/qenDatumExtAudioData.h"
#include "repo/qenDatumExtAudioInfo.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtFile.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenDatumExtThumb.h"
#include "repo/qenDatumExtUidIndexMap.h"

#include <cstdint>
#include <memory>

namespace kova {
class DataNode;
}

namespace qen {

class DatumSync;
class DatumUser;
class Item;
class Packet;
class PacketWriter;
class Repository;
class RepositoryClient;

// One smart pointer per extension kind, null while the item has none, then the annotations the
// viewer draws on the item, which are never stored with it. A list merge reads the pointers from
// image to audioInfo of every item, so they come first and together.
struct DatumExtensions {
    SmartPointer<DatumExtImage> image;
    SmartPointer<DatumExtFile> file;
    SmartPointer<DatumExtCube> cube;
    SmartPointer<DatumExtDICOM> dicom;
    SmartPointer<DatumExtThumb> thumb;
    SmartPointer<DatumExtMeta> meta;
    SmartPointer<DatumExtAccess> access;
    SmartPointer<DatumExtPolicy> policy;
    SmartPointer<DatumExtUidIndexMap> uidIndexMap;
    SmartPointer<DatumExtPresentationState> presentationState;
    SmartPointer<DatumExtStructuredReport> structuredReport;
    SmartPointer<DatumExtAudioInfo> audioInfo;
    SmartPointer<DatumExtContact> contact;
    SmartPointer<DatumExtAudioData> audioData;
    List<SmartPointer<DatumExtAnno>> annotations;
};

class Datum : public Object {
    QEN_OBJECT(Datum)

public:
    // Bits of flags. The client sets only FlagSharedPresentationState and clears only
    // FlagPacsUploadRunning; the others come from the server. Other bits are carried unchanged.
    static constexpr int32_t FlagExportFailed = 0x02;
    static constexpr int32_t FlagPacsUploadRunning = 0x04;
    static constexpr int32_t FlagPacsUploadSucceeded = 0x08;
    static constexpr int32_t FlagSharedPresentationState = 0x10;
    // mask of sendSequence: which extensions go into a sequence.
    enum SendMask : int {
        SendImage = 0x0001,
        SendFile = 0x0002,
        SendCube = 0x0004,
        SendDICOM = 0x0008,
        SendThumb = 0x0010,
        SendMeta = 0x0020,
        SendUidIndexMap = 0x0100,
        SendPresentationState = 0x0200,
        SendContact = 0x0400,
        SendAudioInfo = 0x1000,
        SendStructuredReport = 0x4000,
        SendCubeData = 0x8000,
    };
    // The extra DICOM tag that names the creator, group << 16 | element.
    static constexpr uint32_t TagCreatorName = 0x00081050;
    // lastAccess changes only when it is older than this, in 100-ns ticks (more than 3 s).
    static constexpr int64_t LastAccessResolution = 30000001;
    // An item acquired this recently (ms of the frame clock) stays active.
    static constexpr uint32_t ActiveAfterAcquire = 10000;

    Datum();
    ~Datum() override;
    // ext points into the item itself.
    Datum(const Datum&) = delete;
    Datum& operator=(const Datum&) = delete;

    // Makes the extension the item's contact extension, releasing an earlier one.
    void setContact(DatumExtContact* contact) { ext->contact = contact; }
    DatumExtContact* getContact() const { return ext->contact.get(); }

    // Identity, version and mark.
    // version + 1 (a never-versioned item becomes version 0); makeFinal also sets finalVersion.
    void increaseVersion(bool makeFinal);
    // Sets storeUpdatePending and tells the repository, which schedules the write.
    void markForUpdateInStore();
    // The item has a file extension.
    bool isImportAvailable() const;
    // The item's meta extension says the import failed.
    bool hasImportFailed() const;
    // Never for presentation states and structured reports; an image series with its volume, an
    // audio note with its frames.
    bool clientHasDeleteableLocalData() const;

    // User sets of the access extension. The changing operations return true when they changed
    // something (and then mark), false when nothing changed.
    // The user whose meta upload is pending, or one of the access extension's users.
    bool hasAccess(const GUID& user) const;
    bool hasAnyoneAccess() const;
    // Creates an empty access extension when needed (that alone does not mark).
    bool grantAccess(const GUID& user);
    // Also takes the user's favourite mark, not the viewed or hidden marks.
    bool denyAccess(const GUID& user);
    // Clears the pending meta upload's user and every user and favourite.
    void denyAccessToAll();
    bool isHiddenByUser(const GUID& user) const;
    // Only for a user of the item; stops a wanted download when nothing holds the item open.
    bool hideByUser(const GUID& user);
    bool showAgainByUser(const GUID& user);
    bool isFavoriteOfUser(const GUID& user) const;
    bool hasFavoriteUsers() const;
    // Only for a user of the item; starts the download of an incomplete item with every bit.
    bool addFavoriteOfUser(const GUID& user);
    // Stops a wanted download when nothing holds the item open.
    bool removeFavoriteOfUser(const GUID& user);
    bool hasBeenViewedBy(const GUID& user) const;
    // Needs an access extension (none is made).
    bool setAsViewedBy(const GUID& user);
    // Sets lastAccess to the system's UTC time when that is more than 3 s later; makes the
    // access extension when missing.
    void updateLastAccess();

    // Archive and share flags, creator. None of them marks; the callers store the item.
    // The policy's pool becomes the repository's PACS upload pool (or share pool).
    void flagDatumForPacsUpload();
    void flagDatumForShare();
    // Records the creator, and the name as the DICOM extension's creator tag when it has one.
    void setCreatorUser(const GUID& user, const char* name);

    // A new item for a new series of this one's study (qenDatumClone.cpp): a DICOM extension
    // with a new series UID and the next free series number of the study in this repository,
    // a copy of the policy and a fresh meta extension; nothing else, nothing marked. The caller
    // gives it identity, author and content. Null, with an error line, when this item has no
    // DICOM or policy extension or no repository.
    SmartPointer<Datum> cloneMetaDataForAuthor(const GUID& author, String authorName) const;

    // Sort orders: -1, 0 or 1, falling back to the GUID order; 0 only for equal GUIDs.
    // Items without meta extension first, then by import time.
    static int compareByImportTime(const Datum* a, const Datum* b);
    // Items with an access time first, oldest first.
    static int compareByAccessTime(const Datum* a, const Datum* b);
    // The same item, or equal patient name, ID and birth date (none of them empty together).
    static bool isSamePatient(const Datum* a, const Datum* b);

    // The DICOM window unless fullRange or none is given, else the image's value range; a
    // negative window stands for an inverted grey scale, and invert turns it once more. False
    // (level and window untouched) without a window to give.
    bool getLevelWindow(bool fullRange, bool invert, double& level, double& window) const;

    // The modality line of the inbox, e.g. "MR, 12 bit, Echo=2.50ms, b=800"; "unknown" when
    // nothing is known.
    String getHRModality() const;
    // "[DATUM:<GUID>] ", with verbose the present extensions and states behind it. Never holds
    // a key or a path.
    String asLogTag(bool verbose) const;

    // Download state.
    // Wants the volume's download on the mask's lines (0x1 Wi-Fi, 0x2 also mobile; -1 every
    // bit). False, changing nothing, while an upload is pending; else true, after updating the
    // last access.
    bool startDownload(int mask);
    // Clears a wanted download and ends its query.
    void stopDownload();
    // One step of the repository's download maintenance: starts, paces, pauses or completes the
    // volume's download. True when the download runs after the step.
    bool maintainDownload(bool paused);
    // Ends the running cube download, logging its statistics, and announces a pending voxel
    // change.
    void freeDownloadResources();
    // Sets both download markers to user, unless an upload is pending; the data marker only
    // while the item is not locally complete, the meta marker only for items without audio info.
    void setAllDownloadUserGUIDs(const GUID& user);
    // The cache file's size when the volume has one; else 0.
    uint64_t getLocalReservedBytes() const;
    // deleteLocalData, and before it the imported file set (unless its pool keeps its files).
    void deleteAll();

    // Remote clients the item can be fetched through.
    // Appends a client with a connection that is not listed yet; drops the entries of clients
    // that are gone or were removed.
    void addRemote(RepositoryClient* client);
    // Clears the client's entries; they leave the list at the next clean-up.
    void removeRemote(RepositoryClient* client);
    // Drops entries whose client is gone or has no connection.
    void cleanupRemoteList();
    bool isRemoteAvailable();
    // The connection quality of the first remote client; 0 without one.
    float getRemoteConnectionQuality();
    // The first client of the cleaned list, or null.
    RepositoryClient* firstRemote();

    // Users holding the item open. The first user of an image item builds its data node through
    // the registered builder (qenVolumeDataNodeBuilder.h); false, with the user not added, when
    // the node cannot be built. Removing the last user releases the node.
    bool addDatumUser(DatumUser* user);
    void removeDatumUser(DatumUser* user);
    // The imaging toolkit's node of the item's volume while users hold it; else null.
    kova::DataNode* getDataNode() const { return dataNode.get(); }

    // Voxel changes: announced at once, or at most once per VoxelChangeDelayMs.
    static constexpr int VoxelChangeDelayMs = 250;
    void postKovaImageModified(bool immediately);
    void slotApplyKovaImageModified();
    void updateLastAcquire();
    // Whether the repository keeps the item in memory.
    bool shouldBeActive() const;
    // The sync markers; each setter marks when the value changes. Zero clears a marker.
    void setUploadMetaUserGUID(const GUID& user);
    void setUploadDataUserGUID(const GUID& user);
    void setDownloadMetaUserGUID(const GUID& user);
    void setDownloadDataUserGUID(const GUID& user);
    // Every cube stored, every audio frame of a final note, or a presentation state or report.
    bool isLocalComplete() const;
    bool hasLocalData() const;
    // Stored cubes / all cubes; 0 without volume, 1 for a volume without cubes.
    float getDownloadedRatio() const;
    // Removes the downloaded volume and audio frames and the pending downloads; the upload of
    // data stays wanted.
    void deleteLocalData();
    // Frees the volume's memory and announces a pending voxel change.
    void slotFreeCaches();

    // Records.
    // A new Datum record of the item's identity and status.
    SmartPointer<Packet> serialize() const;
    // A new item from a Datum record, or null (nothing logged) when the packet does not fit.
    static SmartPointer<Datum> createFromPacket(Packet* packet);
    // Applies the next record of a sequence: true only for EndOfDatum. An extension record
    // replaces the extension (a warning when one was there); a record that does not fit leaves
    // it empty; any other id is ignored with a warning.
    bool updateFromDatumExtPacket(Packet* packet);
    // Writes the item's sequence: Datum, the extensions the mask selects in a fixed order, the
    // given policy (not the item's), EndOfDatum. Access and audio data never travel, and the
    // volume's record travels without its key.
    void sendSequence(PacketWriter* writer, int mask, DatumExtPolicy* policy, bool presentationStateFlag);
    // Replaces the item's subtree under key (bound to a store) in one transaction.
    void writeToStore(const Item& key);
    // Reads an item back from its subtree; null when key is not stored. Children that are
    // missing or of another kind leave the defaults.
    static SmartPointer<Datum> createFromStore(const Item& key, Repository* repository);

    // The sync record: remote clients and running queries; made on first use.
    DatumSync* sync();
    // The record, or null while none was made.
    DatumSync* getSync() const { return m_sync.get(); }
    // Asks the processor for the fields a list merge reads of every item: those from ext to the
    // extension pointers, and of a local item also its sync record.
    void prefetchMergeFields(bool local) const {
        if (local)
            prefetchBytes(&ext, &m_sync + 1);
        else
            prefetchBytes(&ext, &m_extensions.audioInfo + 1);
    }

    // The fields from ext to m_sync are those a list merge reads of every item, which it waits on
    // memory for: they lie together, the extensions record among them.
    // The extensions record, held in the item; never null.
    DatumExtensions* const ext;
    // The repository that holds the item, not owned; null until one adds it.
    Repository* repository = nullptr;
    // The item's identity; zero until set.
    GUID datumGUID;
    // Version of the item's meta data; -1 while never versioned.
    int32_t version = -1;
    int32_t flags = 0;
    GUID creatorUserGUID;
    // The number of the last merge of a server list that listed the item, 0 before any. Each
    // merge takes a number of its own, so no item's mark needs clearing before a merge.
    uint64_t mergeRound = 0;
    // Frame-clock ms of the last updateLastAcquire.
    uint32_t lastAcquireTime = 0;
    // The content is final (an audio note whose recording has ended).
    bool finalVersion = false;

private:
    // Before the sync record, which goes first: its queries may still look at the extensions.
    DatumExtensions m_extensions;
    std::unique_ptr<DatumSync> m_sync;

public:
    // Sync markers: an upload or download pending on behalf of this user; zero for none.
    GUID uploadMetaUserGUID;
    GUID uploadDataUserGUID;
    GUID downloadMetaUserGUID;
    GUID downloadDataUserGUID;
    // Non-zero while a download is wanted: 0x1 over Wi-Fi, 0x2 also over a mobile line.
    int32_t downloadMask = 0;
    // 1 once the policy's automatic download was applied.
    int32_t autodownloadUsed = 0;
    // The last download maintenance left a cube download running.
    bool downloadActive = false;
    // A change of the volume's voxels waits to be announced, by this alarm.
    bool imageModifiedPending = false;
    SmartPointer<Alarm> imageModifiedAlarm;
    // What holds the item open, in order of arrival; not owned.
    List<DatumUser*> datumUsers;
    // One reference to the volume's node, given back through the builder that made it.
    std::unique_ptr<kova::DataNode, void (*)(kova::DataNode*)> dataNode{nullptr, nullptr};
    // Frame-clock ms of the item's last write to the store, set by the repository.
    uint32_t lastStoreTime = 0;
    // Changed since last written to the store.
    bool storeUpdatePending = false;
    // The repository refused to write the item (its GUID is zero) and said so once.
    bool malformedWriteLogged = false;

private:
    friend class Repository;
    // The item's place in the write order of a repository's list: its position and the
    // numbering that gave it (each numbering of every repository is a number of its own). And
    // the repository whose write queue holds the item; null for none.
    uint64_t m_writePosition = 0;
    uint64_t m_writeNumbering = 0;
    Repository* m_queuedIn = nullptr;
    // Announces the voxel change now.
    void applyKovaImageModified();
};

} // namespace qen
