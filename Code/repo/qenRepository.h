// qen::Repository: the data items of one kind of use, in insertion order. A repository made
// without a store item keeps its items in memory only; the contact list client hands out such
// repositories, which the messaging logic merges into its own.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenDatum.h"

#include <cstdint>

namespace qen {

class Repository : public Object {
    QEN_OBJECT(Repository)

public:
    // Selects the behaviour that differs between repositories.
    struct Usage {
        enum Type : int32_t {
            Import = 1,
            Main = 3,
            Contacts = 4,
            // 7 behaves as AudioNotes except that unmerging never removes an item.
            AudioNotes = 8,
        };
    };

    // A repository without a store.
    explicit Repository(Usage::Type usage);
    ~Repository() override;

    // Appends the item (duplicates are kept) and makes this its repository. Null is ignored.
    void addDatum(Datum* datum);
    // The first item with that GUID, or null.
    Datum* getDatum(const GUID& guid) const;

    // Notes a change that must reach the store (the first one since the last write starts the
    // write's clock) and sends signalChanged. Items call it through their own mark.
    void markForUpdateInStore();

    Usage::Type getUsage() const { return usage; }
    const List<SmartPointer<Datum>>& getDatums() const { return datums; }

    // In insertion order.
    List<SmartPointer<Datum>> datums;
    // An item applied a change of its volume's voxels; the views showing it redraw.
    Signal<void(Datum*)> signalNeedRerender;
    // An item's download started or stopped.
    Signal<void()> signalDownloadChanged;
    // A change of an item or of the list that must reach the store.
    Signal<void()> signalChanged;
    // An item's local data are about to be deleted, its access withdrawn or the item removed.
    Signal<void(Datum*)> signalAboutToDelete;
    // Directory of the items' cache files; empty when none is given. Only files in it are ever
    // created, opened or deleted on an item's behalf.
    String cacheDirectory;
    Usage::Type usage;
    // The JPEG quality of cubes coded for upload: set only while an upload runs, -1 otherwise
    // (the quality then follows the modality).
    int32_t cubeQualityOverride = -1;
    // An item's automatic download uses its policy's bits ANDed with this mask.
    int32_t autoDownloadMask = 0;
    // Changes wait to be written; frame-clock ms of the first change since the last completed
    // write and of the latest change.
    bool storePending = false;
    uint32_t firstChangeTime = 0;
    uint32_t lastChangeTime = 0;
    // The server's pools for PACS uploads and for sharing; zero until the server names them.
    GUID pacsUploadPoolGUID;
    GUID sharePoolGUID;
};

} // namespace qen
