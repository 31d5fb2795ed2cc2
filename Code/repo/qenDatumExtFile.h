// qen::DatumExtFile: the set of source files behind a data item in the server's pool (pool,
// multi-file identifier, sizes, one signature per file), read from and written to the record
// "DatumExtFile" of the repository protocol (qenRepositoryProtocol.h). The client only stores
// and forwards what the server sets; its one action is deleting the item's local files.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class Datum;
class Packet;

class DatumExtFile : public Object {
    QEN_OBJECT(DatumExtFile)

public:
    // Every field at its default; the owning item is recorded, not owned.
    explicit DatumExtFile(Datum* owner);

    // A new extension of the owner read from a record of the "DatumExtFile" scheme, or null
    // when the packet does not fit it.
    static SmartPointer<DatumExtFile> createFromPacket(Datum* owner, Packet* packet);
    // A new record of the "DatumExtFile" scheme with all nine fields; the signatures in set
    // order, each ending with a NUL.
    SmartPointer<Packet> serialize() const;

    // Deletes the item's local files, named by the text after the first "#" of each signature.
    // The names come from the server, so only a regular file directly in the owner's repository
    // cache directory (compared after resolving links) and without a ".." element is deleted;
    // every other name is skipped with the warning "refusing to delete file outside cache
    // directory". Without an owner, repository or cache directory nothing is deleted. The
    // signatures stay as they are; failures are logged and otherwise ignored.
    void deleteFiles() const;

    Datum* getOwner() const { return m_owner; }

    // The server pool that holds the set.
    GUID poolGUID;
    // Identifier of the file set.
    String multiFileID;
    int32_t numberOfFiles = 0;
    // Bytes of all files of the set together.
    int64_t totalByteSize = 0;
    // Kind of data, set by the server.
    int32_t dataType = 0;
    // Identifier used to name an extra file.
    GUID extraFilenameGUID;
    // Nonzero once the server renewed the set; travels in packets, never into the store.
    int32_t filesWereRefreshed = 0;
    // The item has no file of its own.
    bool noFileNeeded = false;
    // One entry per file: a signature, "#", then the file's path.
    Set<String> signatures;

private:
    Datum* m_owner;
};

} // namespace qen
