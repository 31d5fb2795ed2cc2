// Fuzz target for loading one cube: a record of any coding and payload, enciphered and checksummed
// as the cache file holds it, is read, deciphered, checked and decoded into a cube of exactly the
// volume's size, so any write past it is caught. Whatever the record, the load hands out a cube;
// a record that is refused leaves it all zeros and the file marked for repair.
//
// Input: a control byte (bit 0: colour volume, else 16-bit grey; bit 1: damage the CRC; bit 2:
// the length field claims the next byte's value more than the payload), a coding byte (0-3: 400,
// 401, 405, 406; any other byte is the coding word itself), a length change byte, then the
// payload. The volume is one slice of 32 x 32 voxels: cubes of 2048 (grey) or 3072 (colour) bytes.
#include "core/system/qenSystem.h"
#include "core/types/qenCRC32C.h"
#include "core/types/qenPacket.h"
#include "crypto/qenAESEncrypt.h"
#include "cube_fuzz_support.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using qen::DatumExtCube;
using qen::SmartPointer;

std::string g_cacheDirectory;

SmartPointer<qen::Datum> makeVolume(qen::Repository* repository, bool colour) {
    SmartPointer<qen::Packet> record(new qen::Packet(qen::RepositoryProtocol::DatumExtImage, -1));
    record->setInteger("externalFormat", colour ? 203 : 104);
    record->setInteger("internalFormat", colour ? 203 : 104);
    const int32_t extents[] = {32, 32, 1};
    record->set("extents", extents, 3, typeid(int32_t));
    record->setFloat("scaleScalar", 1.0);
    record->setFloat("maxScalar", 4095.0);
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLog();
    qen::System::initialize();
    char pattern[] = "/tmp/qen-fuzz-load.XXXXXX";
    if (const char* made = mkdtemp(pattern))
        g_cacheDirectory = made;
    std::atexit([] { ::rmdir(g_cacheDirectory.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_cacheDirectory.empty() || size < 3 || size > 3 + 65536)
        return 0;
    const uint8_t control = data[0];
    const uint32_t coding = uint32_t(codingOf(data[1]));
    const uint32_t lengthChange = control & 4 ? data[2] : 0;
    const std::string payload(reinterpret_cast<const char*>(data + 3), size - 3);

    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->cacheDirectory = g_cacheDirectory;
    SmartPointer<qen::Datum> datum = makeVolume(repository.get(), control & 1);
    DatumExtCube& cube = *datum->ext->cube;
    if (!cube.enableMemoryRepresentation())
        return 0;

    // The record: L in clear, then CRC, coding and payload under the cube's key stream.
    std::string body(8, '\0');
    DatumExtCube::storeWord(reinterpret_cast<unsigned char*>(&body[4]), coding);
    body += payload;
    uint32_t crc = qen::util::crc32c(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(body.data() + 4),
                                     body.size() - 4);
    if (control & 2)
        crc ^= 0x10;
    DatumExtCube::storeWord(reinterpret_cast<unsigned char*>(&body[0]), crc);
    qen::AESEncrypt cipher;
    const qen::ConstByteSpan key = cube.m_encryptionKey.span();
    if (!cipher.setKey(key.data, 256) || !DatumExtCube::startRecordCipher(cipher, 0) ||
        !cipher.crypt(reinterpret_cast<unsigned char*>(body.data()), unsigned(body.size())))
        __builtin_trap();
    std::string record(4, '\0');
    DatumExtCube::storeWord(reinterpret_cast<unsigned char*>(&record[0]),
                            uint32_t(payload.size()) + lengthChange);
    record += body;
    std::ofstream(cube.m_cacheFilePath, std::ios::binary | std::ios::trunc)
        .write(record.data(), std::streamsize(record.size()));
    cube.m_cubeFlags[0] = DatumExtCube::FlagStored;
    cube.m_cubeInfo[0].m_startBlock = 0;
    cube.m_storedCubeCount = 1;

    const unsigned char* voxels = cube.loadCube(0, true, false);
    if (!voxels)
        __builtin_trap();
    fuzz::keep(voxels, cube.m_cubeByteSize);
    if (cube.m_needsRepair) {
        for (uint32_t i = 0; i < cube.m_cubeByteSize; ++i)
            if (voxels[i])
                __builtin_trap();
    }
    cube.m_needsRepair = false;
    cube.deleteFile();
    return 0;
}
