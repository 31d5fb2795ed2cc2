// qen::DatumExtCube::Decoders and LoadTools: what one running cube load holds while m_mutex is let
// go: a read stream on the cache file, a keyed cipher, the JPEG decoders and a work buffer for
// the coded payload. Each comes from the volume's pools and goes back after the load.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenFormat.h"
#include "core/types/qenSmartPointer.h"
#include "crypto/qenAESEncrypt.h"
#include "repo/cubeJPEG/qenJPEG12BitDecoder.h"
#include "repo/cubeJPEG/qenJPEG8BitDecoder.h"
#include "repo/qenCacheFileStream.h"
#include "repo/qenDatumExtCube.h"

#include <memory>

namespace qen {

// A codec object is used by one thread at a time; both are made when a cube of their coding
// first arrives. The work buffer holds CRC, coding word and payload of one record.
struct DatumExtCube::Decoders {
    SmartPointer<JPEG8BitDecoder> jpeg8;
    SmartPointer<JPEG12BitDecoder> jpeg12;
    Vector<unsigned char> record;
};

struct DatumExtCube::LoadTools {
    std::unique_ptr<CacheFileStream> stream;
    std::unique_ptr<AESEncrypt> cipher;
    std::unique_ptr<Decoders> decoders;
    // Read from the image extension while m_mutex is held.
    FormatID format = 0;
    unsigned maxValue = 0;
};

} // namespace qen
