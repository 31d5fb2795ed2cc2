// qen::DatumExtFile: the record reader and writer, and the deletion of the local files.
#include "repo/qenDatumExtFile.h"
#include "core/io/qenFile.h"
#include "core/system/qenLogging.h"
#include "core/types/qenPacket.h"
#include "repo/qenCachePath.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"

namespace qen {

// Moves the description of a data item's source files between a packet and the fields, and deletes
// the local files it names. createFromPacket and serialize handle the same nine members by name;
// the owner is not among them and comes from the caller. deleteFiles finds the cache directory
// through the owner's repository, so the owner, held as a plain pointer, must still exist when it
// is called.
DatumExtFile::DatumExtFile(Datum* owner)
    : m_owner(owner) {}

SmartPointer<DatumExtFile> DatumExtFile::createFromPacket(Datum* owner, Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtFile))
        return nullptr;
    SmartPointer<DatumExtFile> file(new DatumExtFile(owner));
    file->poolGUID = RepositoryProtocol::readGUID(*packet, "poolGUID");
    file->multiFileID = RepositoryProtocol::readText(*packet, "multiFileID");
    file->numberOfFiles = int32_t(packet->getInteger("numberOfFiles"));
    file->totalByteSize = packet->getInteger("totalByteSize");
    file->dataType = int32_t(packet->getInteger("dataType"));
    file->extraFilenameGUID = RepositoryProtocol::readGUID(*packet, "extraFilenameGUID");
    file->filesWereRefreshed = int32_t(packet->getInteger("filesWereRefreshed"));
    // Any nonzero number counts as true; serialize writes it back as 1.
    file->noFileNeeded = packet->getInteger("noFileNeeded") != 0;
    packet->getStringList("signatures", file->signatures);
    return file;
}

SmartPointer<Packet> DatumExtFile::serialize() const {
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtFile, -1));
    packet->set("poolGUID", &poolGUID, 1, typeid(GUID));
    packet->setString("multiFileID", multiFileID);
    packet->setInteger("totalByteSize", totalByteSize);
    packet->setInteger("numberOfFiles", numberOfFiles);
    packet->setStringList("signatures", signatures);
    packet->setInteger("dataType", dataType);
    packet->set("extraFilenameGUID", &extraFilenameGUID, 1, typeid(GUID));
    packet->setInteger("filesWereRefreshed", filesWereRefreshed);
    packet->setInteger("noFileNeeded", noFileNeeded ? 1 : 0);
    return packet;
}

void DatumExtFile::deleteFiles() const {
    const Repository* repository = m_owner ? m_owner->repository : nullptr;
    if (!repository || repository->cacheDirectory.empty())
        return;
    // Links in the directory are resolved once, before the loop, so that each path is compared
    // with its real location.
    const String cacheDirectory = File::getRealPath(repository->cacheDirectory.c_str());
    for (const String& signature : signatures) {
        const size_t hash = signature.find('#');
        // Cuts at the first "#": "a#/c/f" gives "/c/f", and later "#" characters stay in the path.
        // Without one the path is empty and still goes through the checks below.
        String path = hash == String::npos ? String() : String(signature, hash + 1);
        // The file layer reads backslashes as separators too.
        pathSeparatorToHost(path);
        if (!CachePath::isInDirectory(path, cacheDirectory) || !File::isRegularFile(path.c_str())) {
            QEN_LOG_WARNING << "refusing to delete file outside cache directory, path=" << path;
            // A refused name is skipped and the remaining signatures are still handled.
            continue;
        }
        File::deleteFile(path.c_str());
    }
}

} // namespace qen
