// qen::DatumExtCube::CompressJob: codes one decoded cube for upload as a "CubeDownloadData" packet,
// the same packet in which the server sends cubes, in the smallest of raw, DeltaRice and (when
// lossy coding is allowed) the cube JPEG of the volume's format. One job and its work buffers and
// coders serve every cube of an upload.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatumExtCube.h"

#include <cstdint>

namespace qen {

class JPEG12BitEncoder;
class JPEG8BitEncoder;
class Packet;

class DatumExtCube::CompressJob : public Object {
    QEN_OBJECT(CompressJob)

public:
    explicit CompressJob(DatumExtCube* cube);
    ~CompressJob() override;

    // Codes m_voxels (m_cubeByteSize bytes of cube m_cubeIndex) into a new m_packet: raw unless
    // DeltaRice gives a stream, then a JPEG when lossy coding is allowed and it is smaller.
    void stepCompress();

    // The volume, not owned.
    DatumExtCube* m_cube;
    // The result, packet "CubeDownloadData".
    SmartPointer<Packet> m_packet;
    uint32_t m_cubeIndex = 0;
    // The decoded cube, not owned.
    const unsigned char* m_voxels = nullptr;
    bool m_allowLossy = false;

private:
    // The quality of a JPEG: the repository's override while an upload runs, else by modality.
    int jpegQuality(bool colour) const;

    // Each coder writes into its own buffer of m_cubeByteSize + 1024 bytes, so the best result
    // so far stays while the next coder runs.
    Vector<unsigned char> m_buffers[2];
    SmartPointer<JPEG8BitEncoder> m_jpeg8;
    SmartPointer<JPEG12BitEncoder> m_jpeg12;
};

} // namespace qen
