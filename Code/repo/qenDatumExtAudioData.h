// qen::DatumExtAudioData: the encoded frames of an audio note, kept on the device in a cache file
// of enciphered frames (qen::Binary) under the note's own key, with the file's path and counters.
// Its record "DatumExtAudioData" (qenRepositoryProtocol.h) goes only to the local store; the
// frames travel to and from the server as packet cargo.
//
// The recorder appends frames at the end, the player reads them from position 0. A failed read,
// write or size check marks the file corrupted; the next use repairs it by keeping the frames
// that still read and cutting the rest, or deletes it when none does. After that a new file with
// a new key is made at the next use.
#pragma once

#include "core/types/qenBuffer.h"
#include "core/types/qenByteSpan.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenCacheKey.h"

#include <cstdint>

namespace qen {

class Binary;
class Datum;
class Packet;

class DatumExtAudioData : public Object {
    QEN_OBJECT(DatumExtAudioData)

public:
    // The tag of the notes' cache file names.
    static constexpr const char* FileTag = "audio";

    // No file, no key, counters zero; the owner is recorded, not owned.
    explicit DatumExtAudioData(Datum* owner);
    ~DatumExtAudioData() override;

    // A new extension of the owner read from a record of the "DatumExtAudioData" scheme, or null
    // when the packet does not fit it. A path beginning with ":cache:" gets the owner's cache
    // directory when the owner's repository has one; any other path is kept as it is.
    static SmartPointer<DatumExtAudioData> createFromPacket(Datum* owner, Packet* packet);
    // A new record of the "DatumExtAudioData" scheme with the path in its ":cache:" form and the
    // key (no bytes without one).
    SmartPointer<Packet> serialize() const;

    // Makes the note's file and key unless it has a path already; false (with a log line) when
    // no file could be made in the owner's cache directory.
    bool createEmptyFile();
    // Opens the framed file, making it first when the note has none, and repairs it when it is
    // marked corrupted. Run by every read and append.
    bool enableFile();
    // Appends one frame at the end of the file. False for a frame larger than the framed file
    // takes (nothing changes), a file that cannot be enabled, or a failed write (the file is then
    // corrupted).
    bool appendFrame(const ConstByteSpan& frame);
    // Appends the packet's cargo as one frame.
    bool appendFrameFromPacket(Packet* packet);
    // Reads the frame at position into out and advances position past it; a failed read marks
    // the file corrupted.
    bool readFrame(unsigned& position, Buffer& out);
    // readFrame into the packet's cargo.
    bool createFramePacket(Packet* packet, unsigned& position);
    // Keeps the frames that read from the start, cuts the file after the last of them and sets
    // the counters to them; a file without any readable frame is deleted and the path cleared.
    void repairFile();
    // True when the note has a path and its file exists; else false with an error line.
    bool validateFile();
    // Marks the file corrupted when its size differs from totalBytes.
    void validateFileSize();
    // Deletes the note's file and clears its path and key.
    void deleteFile();

    Datum* getOwner() const { return m_owner; }

    // The open framed file; made by enableFile.
    SmartPointer<Binary> file;
    // Full path of the note's file; empty while the note has none.
    String cacheFilePath;
    uint32_t totalFrames = 0;
    // Bytes of the file: the position at which the next frame is written.
    uint32_t totalBytes = 0;
    // A read, write or size check failed; the next use repairs the file.
    bool corrupted = false;
    // The note's AES-256 key, made with its file.
    CacheKey encryptionKey;

private:
    // The owner's repository's cache directory; empty without one.
    String cacheDirectory() const;
    // Whether the path may be touched: inside the cache directory and named as a note's file.
    bool isOwnFile() const;
    // Makes the framed-file object on the path (enableFile's first step).
    bool openFile();
    // Forgets the file: drops the object, clears the path and the key, marks the owner.
    void forgetFile();
    void markOwner();

    Datum* m_owner;
};

} // namespace qen
