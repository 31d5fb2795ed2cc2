// Fuzz target for a volume's cube cache file: the receipt of cube packets from the network and
// the validation and repair of a file that may have been damaged on disk. After the repair the
// file must be exactly as long as tracked, every cube left stored must name a record that lies
// inside it, and the next received cube must be appended and stored.
//
// Input: a control byte (bit 0: compose the file by receiving cubes, bit 1: flip one byte of
// the file afterwards, bit 2: change the tracked size, bit 3: forget one cube's stored flag),
// two 16-bit little-endian numbers (the byte to flip and the size change), a byte naming the
// cube to forget, then the rest. In compose mode the rest is a list of cubes, each an index
// byte, a coding byte (0-3: 400, 401, 405, 406; any other byte is the coding word itself), a
// 16-bit little-endian length and that many payload bytes; otherwise four start-block bytes
// (0xFF: the cube is not stored) followed by the file's bytes. The volume has four cubes of
// 2048 bytes; its key is fixed.
#include "core/system/qenSystem.h"
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenPacket.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtCubeSaveJob.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using qen::DatumExtCube;
using qen::SmartPointer;

class Reader {
public:
    Reader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size) {}
    bool atEnd() const { return m_position >= m_size; }
    uint8_t byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    uint16_t word16() { return uint16_t(byte() | byte() << 8); }
    std::string take(size_t count) {
        count = std::min(count, m_size - std::min(m_size, m_position));
        std::string bytes(reinterpret_cast<const char*>(m_data + m_position), count);
        m_position += count;
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

std::string g_cacheDirectory;

SmartPointer<qen::Datum> makeVolume(qen::Repository* repository) {
    SmartPointer<qen::Packet> record(new qen::Packet(qen::RepositoryProtocol::DatumExtImage, -1));
    record->setInteger("externalFormat", 104);
    record->setInteger("internalFormat", 104);
    const int32_t extents[] = {128, 32, 1};
    record->set("extents", extents, 3, typeid(int32_t));
    SmartPointer<qen::Datum> datum(new qen::Datum());
    datum->ext->image = qen::DatumExtImage::createFromPacket(record.get());
    repository->addDatum(datum.get());
    datum->ext->cube = new DatumExtCube(datum.get());
    return datum;
}

int32_t codingOf(uint8_t byte) {
    static const int32_t codings[] = {400, 401, 405, 406};
    return byte < 4 ? codings[byte] : byte + 300;
}

bool receive(DatumExtCube& cube, uint32_t index, int32_t coding, const std::string& payload) {
    SmartPointer<qen::Packet> packet(
        new qen::Packet(qen::RepositoryProtocol::CubeDownloadSession::CubeDownloadData, -1));
    packet->setInteger("realIndex", index);
    packet->setInteger("compressionFormat", coding);
    packet->setCargo(reinterpret_cast<const unsigned char*>(payload.data()), unsigned(payload.size()), false);
    return cube.receivedCubeDataPacket(packet.get());
}

void drain(DatumExtCube& cube) {
    for (int round = 0; round < 10000 && !cube.m_saveJobs.empty(); ++round) {
        for (int queue = 0; queue < 2; ++queue)
            if (cube.m_saveQueues[queue])
                cube.m_saveQueues[queue]->wait();
        qen::internal::g_system->processEvents(0);
    }
    if (!cube.m_saveJobs.empty())
        __builtin_trap();
}

uint64_t sizeOf(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? uint64_t(status.st_size) : 0;
}

// The invariants after a repair, or after saves into a repaired file.
void check(DatumExtCube& cube) {
    if (!cube.hasFile())
        return;
    const uint64_t size = sizeOf(cube.m_cacheFilePath);
    if (!cube.m_needsRepair && size != cube.m_fileSize)
        __builtin_trap();
    uint32_t stored = 0;
    for (uint32_t i = 0; i < cube.m_totalCubes; ++i) {
        if (!(cube.m_cubeFlags[i] & DatumExtCube::FlagStored))
            continue;
        ++stored;
        if (uint64_t(cube.m_cubeInfo[i].m_startBlock) * 16 + 16 > size)
            __builtin_trap();
    }
    if (stored != cube.m_storedCubeCount)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Refusals and repairs log a line each; QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    qen::System::initialize();
    char pattern[] = "/tmp/qen-fuzz-cube.XXXXXX";
    if (const char* made = mkdtemp(pattern))
        g_cacheDirectory = made;
    // Every input deletes its file; the empty directory goes with the process.
    std::atexit([] { ::rmdir(g_cacheDirectory.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_cacheDirectory.empty())
        return 0;
    Reader input(data, size);
    const uint8_t control = input.byte();
    const uint16_t flipAt = input.word16();
    const int16_t sizeChange = int16_t(input.word16());
    const uint8_t forget = input.byte();

    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->cacheDirectory = g_cacheDirectory;
    SmartPointer<qen::Datum> datum = makeVolume(repository.get());
    DatumExtCube& cube = *datum->ext->cube;
    if (!cube.enableMemoryRepresentation())
        return 0;
    const std::string path = cube.m_cacheFilePath;

    if (control & 1) {
        for (int count = 0; !input.atEnd() && count < 16; ++count) {
            const uint32_t index = input.byte();
            const int32_t coding = codingOf(input.byte());
            const std::string payload = input.take(input.word16());
            receive(cube, index, coding, payload);
        }
        drain(cube);
        check(cube);
    } else {
        for (uint32_t i = 0; i < cube.m_totalCubes; ++i) {
            const uint8_t block = input.byte();
            cube.m_cubeFlags[i] = block == 0xFF ? 0 : DatumExtCube::FlagStored;
            cube.m_cubeInfo[i].m_startBlock = block;
            cube.m_storedCubeCount += block == 0xFF ? 0 : 1;
        }
        const std::string bytes = input.take(size);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
        cube.m_fileSize = bytes.size();
    }

    cube.disableMemoryRepresentation(true);
    if (control & 2) {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        const uint64_t length = sizeOf(path);
        if (length > 0) {
            char byte = 0;
            file.seekg(std::streamoff(flipAt % length));
            file.get(byte);
            file.seekp(std::streamoff(flipAt % length));
            file.put(char(byte ^ 0x5A));
        }
    }
    if (control & 4)
        cube.m_fileSize = uint64_t(std::max<int64_t>(0, int64_t(cube.m_fileSize) + sizeChange));
    if ((control & 8) && (cube.m_cubeFlags[forget % cube.m_totalCubes] & DatumExtCube::FlagStored)) {
        cube.m_cubeFlags[forget % cube.m_totalCubes] = 0;
        --cube.m_storedCubeCount;
    }

    // As the repository loads the item, then the volume's next use.
    if (cube.hasFile())
        cube.validateFile();
    cube.m_needsRepair = true;
    cube.enableMemoryRepresentation();
    check(cube);

    // The next cube goes behind what was kept.
    for (uint32_t i = 0; i < cube.m_totalCubes; ++i) {
        if (cube.m_cubeFlags[i] & DatumExtCube::FlagStored)
            continue;
        const uint64_t before = cube.m_fileSize;
        if (!receive(cube, i, 401, std::string(100, char(i))))
            __builtin_trap();
        drain(cube);
        if (!(cube.m_cubeFlags[i] & DatumExtCube::FlagStored) || cube.m_fileSize != before + 112)
            __builtin_trap();
        check(cube);
        break;
    }
    cube.deleteFile();
    return 0;
}
