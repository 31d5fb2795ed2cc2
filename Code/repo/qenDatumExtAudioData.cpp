// qen::DatumExtAudioData: the record, and the life of the note's framed file: creation, opening,
// appending, reading, repair, the checks at opening and deletion.
#include "repo/qenDatumExtAudioData.h"
#include "core/io/qenDirectory.h"
#include "core/io/qenFile.h"
#include "core/system/qenLogging.h"
#include "core/types/qenPacket.h"
#include "crypto/qenBinary.h"
#include "repo/qenCachePath.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"

namespace qen {

// Keeps one audio note's frames in an enciphered cache file and its path, key and counters in a
// packet record. Reads and appends go through enableFile, which opens or creates the file and runs
// repairFile first when corrupted is set. Failed reads, failed writes and a size mismatch only set
// that flag, so the repair waits for the next use. totalBytes is both the expected file size and
// the next write position, so it must change together with the file.
DatumExtAudioData::DatumExtAudioData(Datum* owner)
    : m_owner(owner) {}

DatumExtAudioData::~DatumExtAudioData() = default;

SmartPointer<DatumExtAudioData> DatumExtAudioData::createFromPacket(Datum* owner, Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtAudioData))
        return nullptr;
    SmartPointer<DatumExtAudioData> data(new DatumExtAudioData(owner));
    data->cacheFilePath =
        CachePath::fromStored(RepositoryProtocol::readText(*packet, "cacheFilePath"), data->cacheDirectory());
    data->totalBytes = uint32_t(packet->getInteger("totalBytes"));
    data->totalFrames = uint32_t(packet->getInteger("totalFrames"));
    if (!data->encryptionKey.assign(packet->getBuffer("encryptionKey")))
        QEN_LOG_ERROR << "audio key of wrong length ignored";
    return data;
}

// The path goes out through toStored and comes back through fromStored, both with the owner's
// cache directory, so the two must stay a matching pair.
SmartPointer<Packet> DatumExtAudioData::serialize() const {
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtAudioData, -1));
    packet->setInteger("totalBytes", totalBytes);
    packet->setInteger("totalFrames", totalFrames);
    packet->setString("cacheFilePath", CachePath::toStored(cacheFilePath, cacheDirectory()));
    const ConstByteSpan key = encryptionKey.span();
    if (key.length)
        packet->setBuffer("encryptionKey", key.data, key.length, false);
    return packet;
}

String DatumExtAudioData::cacheDirectory() const {
    const Repository* repository = m_owner ? m_owner->repository : nullptr;
    return repository ? repository->cacheDirectory : String();
}

bool DatumExtAudioData::isOwnFile() const {
    return CachePath::isOwnFile(cacheFilePath, cacheDirectory(), FileTag);
}

// Without an owner there is no store entry to update, and the change stays in this object.
void DatumExtAudioData::markOwner() {
    if (m_owner)
        m_owner->markForUpdateInStore();
}

// A note that has a path returns at once, even if the file on disk is missing; validateFile and
// validateFileSize are what look at the disk.
bool DatumExtAudioData::createEmptyFile() {
    if (!cacheFilePath.empty())
        return true;
    const String directory = cacheDirectory();
    const String path = directory.empty() ? String() : Directory::getNewCacheFile(directory.c_str(), FileTag);
    // The order matters: each step runs only if the one before succeeded, and the path is stored
    // only after all of them. A failure therefore leaves cacheFilePath empty, and the next call
    // tries again.
    if (path.empty() || !CachePath::isOwnFile(path, directory, FileTag) ||
        !File::createEmptyFile(path.c_str(), 0, true) || !encryptionKey.generate()) {
        QEN_LOG_ERROR << "can not create audio file: " << path;
        return false;
    }
    cacheFilePath = path;
    markOwner();
    return true;
}

bool DatumExtAudioData::openFile() {
    if (!createEmptyFile()) {
        QEN_LOG_ERROR << "no file";
        return false;
    }
    if (encryptionKey.empty()) {
        QEN_LOG_INFO << "no encryption key";
        return false;
    }
    if (!isOwnFile()) {
        // A path from a record that leads elsewhere is never opened: the note's data are gone
        // as if the file had vanished, and the next use starts a new file.
        QEN_LOG_ERROR << "audio file outside cache directory ignored, path=" << cacheFilePath;
        // Appends write at totalBytes, so the counters must be back at zero before a new file
        // takes over.
        totalBytes = 0;
        totalFrames = 0;
        corrupted = false;
        forgetFile();
        // This recursion goes one level deep: createEmptyFile only accepts a path that passes the
        // same own-file test, so the second pass does not come back here.
        return createEmptyFile() && openFile();
    }
    file = new Binary(cacheFilePath.c_str(), encryptionKey.span());
    return true;
}

bool DatumExtAudioData::enableFile() {
    if (!file && !openFile())
        return false;
    if (corrupted) {
        repairFile();
        // A repair that kept no frame dropped the file; a new one takes the next frames.
        if (!file && !openFile())
            return false;
    }
    return true;
}

bool DatumExtAudioData::appendFrame(const ConstByteSpan& frame) {
    // Tested before enableFile, so an oversized frame neither creates a file nor marks an intact
    // one corrupted.
    if (frame.length > Binary::MaximumPayload) {
        QEN_LOG_ERROR << "audio frame too large, bytes=" << frame.length;
        return false;
    }
    if (!enableFile())
        return false;
    const int written = file->writeFrame(int(totalBytes), frame);
    // The counters move only after a successful write. If a write fails at totalBytes 200,
    // totalBytes stays 200, and the repair cuts off whatever was left behind that position.
    if (written > 0) {
        totalBytes += uint32_t(written);
        ++totalFrames;
        return true;
    }
    corrupted = true;
    QEN_LOG_INFO << "corrupted File in append frame";
    return false;
}

bool DatumExtAudioData::appendFrameFromPacket(Packet* packet) {
    return packet && appendFrame(packet->getCargo());
}

bool DatumExtAudioData::readFrame(unsigned& position, Buffer& out) {
    if (!enableFile())
        return false;
    // The file takes a signed position, so one above INT32_MAX counts as a failed read without
    // touching the file. The caller's position is left unchanged on failure.
    const int read = position > unsigned(INT32_MAX) ? -1 : file->readFrame(int(position), out);
    if (read >= 0) {
        position += unsigned(read);
        return true;
    }
    corrupted = true;
    return false;
}

bool DatumExtAudioData::createFramePacket(Packet* packet, unsigned& position) {
    Buffer payload;
    // The frame is read into a local buffer first, so a failed read leaves the packet's cargo as
    // it was.
    if (!packet || !readFrame(position, payload))
        return false;
    packet->setCargo(payload.data(), payload.length(), false);
    return true;
}

// Walks the frames from position 0, each read giving the distance to the next. With totalBytes 300
// and two good frames of 100 bytes each before an unreadable one, position ends at 200: the file
// is cut to 200 bytes and the counters become 200 and 2.
void DatumExtAudioData::repairFile() {
    // Only an own file is read, cut or deleted; any other path reads as a file without frames.
    SmartPointer<Binary> reader = file;
    if (!reader && !encryptionKey.empty() && isOwnFile())
        reader = new Binary(cacheFilePath.c_str(), encryptionKey.span());
    uint32_t position = 0;
    uint32_t frames = 0;
    Buffer payload;
    while (reader && position < totalBytes && position <= uint32_t(INT32_MAX)) {
        const int read = reader->readFrame(int(position), payload);
        // A result of 0 must stop the loop as well, since position would no longer advance.
        if (read < 1)
            break;
        position += uint32_t(read);
        ++frames;
    }
    totalBytes = position;
    totalFrames = frames;
    // A position above 0 means a reader existed, so the path was already accepted as an own file.
    // Position 0 is left to the deletion below.
    if (position != 0)
        File::truncateFile(cacheFilePath.c_str(), position);
    corrupted = false;
    markOwner();
    if (totalBytes == 0 && (!cacheFilePath.empty() || file)) {
        if (!cacheFilePath.empty() && isOwnFile() && File::existsFile(cacheFilePath.c_str()))
            File::deleteFile(cacheFilePath.c_str());
        forgetFile();
    }
}

// Only reports: it neither sets corrupted nor changes the path. A path outside the cache directory
// gives the same message as a missing file.
bool DatumExtAudioData::validateFile() {
    const String tag = m_owner ? m_owner->asLogTag(false) : String();
    if (cacheFilePath.empty()) {
        QEN_LOG_ERROR << tag << "memorymapped file name invalid";
        return false;
    }
    if (isOwnFile() && File::existsFile(cacheFilePath.c_str()))
        return true;
    QEN_LOG_ERROR << tag << "memorymapped file '" << cacheFilePath << "' does not exist anymore";
    return false;
}

void DatumExtAudioData::validateFileSize() {
    if (cacheFilePath.empty())
        return;
    // A missing or foreign file counts as size 0, so it matches a note with no bytes yet and is
    // corrupted for any other.
    const unsigned long long size =
        isOwnFile() && File::existsFile(cacheFilePath.c_str()) ? File::getFileSize(cacheFilePath.c_str()) : 0;
    if (size != totalBytes) {
        corrupted = true;
        QEN_LOG_INFO << "corrupted file validate filesize";
    }
}

void DatumExtAudioData::deleteFile() {
    // Closed before the file goes.
    file = nullptr;
    if (!cacheFilePath.empty() && isOwnFile() && File::existsFile(cacheFilePath.c_str()))
        File::deleteFile(cacheFilePath.c_str());
    forgetFile();
}

// Path and key go together: an empty path is what makes createEmptyFile generate a new file and
// key.
void DatumExtAudioData::forgetFile() {
    file = nullptr;
    cacheFilePath.clear();
    encryptionKey.clear();
    markOwner();
}

} // namespace qen
