// qen::Image::loadFrom: maps a PNG file read-only and decodes it into an RGBA8 image through
// the LodePNG wrapper (Utilities/lodepng), which logs nothing: its failures are logged here.
#include "core/media/qenImage.h"

#include "core/io/qenMemoryMap.h"
#include "core/system/qenLogging.h"
#include "core/types/qenSmartPointer.h"

#include "lodepng/qenUtilLodePNG.h"

#include <climits>

namespace qen {

bool Image::loadFrom(const char* path) {
    const SmartPointer<MemoryMap> map(new MemoryMap(path, MemoryMap::ReadOnly));
    if (!map->isValid())
        return false; // the map has logged why
    if (map->getFileSize() > MaxFileSize) {
        QEN_LOG_ERROR << "picture file '" << path << "' refused: " << map->getFileSize()
                      << " bytes, more than " << MaxFileSize;
        return false;
    }
    return loadFrom(map.get());
}

bool Image::loadFrom(MemoryMap* map) {
    if (!map) {
        QEN_LOG_ERROR << "loadFrom: no memory map given";
        return false;
    }
    const unsigned long long fileSize = map->getFileSize();
    // An empty window cannot be mapped, and the decoder counts bytes in an int.
    unsigned char* data = fileSize > 0 && fileSize <= INT_MAX ? map->map(0, unsigned(fileSize)) : nullptr;
    if (!data) {
        QEN_LOG_ERROR << "memory mapping file failed, size=" << fileSize;
        return false;
    }
    const int size = int(fileSize);
    // The image takes its format and size only once the picture has decoded; LodePNG's colour
    // conversion then writes the pixels straight into its plane.
    const util::RawImageTarget intoThis = [](void* context, int w, int h) -> unsigned char* {
        Image& image = *static_cast<Image*>(context);
        image.initialize(204, IVec2<int>(w, h));
        return image.m_planeCount == 1 ? image.m_planeData[0] : nullptr;
    };
    const unsigned error = util::readRawImageInto(data, size, intoThis, this);
    const bool decoded = error == 0;
    if (error == util::RawImageTooLarge) {
        unsigned declaredWidth = 0;
        unsigned declaredHeight = 0;
        util::readRawImageHeader(data, size, declaredWidth, declaredHeight);
        QEN_LOG_ERROR << "picture too large to decode: file of " << fileSize << " bytes declares "
                      << declaredWidth << "x" << declaredHeight;
    } else if (error) {
        QEN_LOG_ERROR << "error " << error << ": " << util::rawImageErrorText(error);
    }
    map->unmap(data, 0, unsigned(fileSize));
    return decoded;
}

} // namespace qen
