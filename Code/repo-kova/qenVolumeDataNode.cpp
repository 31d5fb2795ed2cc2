// The volume node builder and its registration with the repository.
#include "repo-kova/qenVolumeDataNode.h"

#include "core-kova/kovaImage.h"
#include "core-kova/kovaLevelWindow.h"
#include "core-kova/kovaNullMapper.h"
#include "core-kova/kovaPixelType.h"
#include "core/system/qenLogging.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenVolumeDataNodeBuilder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

namespace qen {

namespace {

// What the image imports in place of voxels: one page that nobody may read or write, so that a
// read through the image faults at once instead of showing memory of something else. Reserved
// once and kept for the process.
void* volumeMarker() {
    static void* const marker = [] {
        const long pageBytes = sysconf(_SC_PAGESIZE);
        void* page = mmap(nullptr, size_t(pageBytes > 0 ? pageBytes : 4096), PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED)
            return page;
        // Without a page to spare the marker is still an address nothing reads.
        alignas(64) static unsigned char fallback[64];
        return static_cast<void*>(fallback);
    }();
    return marker;
}

// Single precision; a value beyond its range becomes an infinity of its sign (not a number stays).
float toSingle(double value) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    if (std::fabs(value) > double(FLT_MAX))
        return value > 0 ? infinity : -infinity;
    return float(value);
}

kova::DataNode* retrieveForRepository(DatumExtCube* cube) {
    kova::DataNode::Pointer node = retrieveDataNode(cube);
    if (!node)
        return nullptr;
    // The item's reference; releaseForRepository gives it back.
    node->Register();
    return node.GetPointer();
}

void releaseForRepository(kova::DataNode* node) {
    node->UnRegister();
}

bool markImageModified(kova::DataNode* node) {
    auto* image = dynamic_cast<kova::Image*>(node->GetData());
    if (!image)
        return false;
    image->Modified();
    return true;
}

const VolumeDataNodeBuilder g_volumeNodeBuilder{&retrieveForRepository, &releaseForRepository,
                                                &markImageModified};

} // namespace

kova::DataNode::Pointer retrieveDataNode(DatumExtCube* cube) {
    const Datum* datum = cube ? cube->m_datum : nullptr;
    const DatumExtImage* source = datum ? datum->ext->image.get() : nullptr;
    if (!source) {
        QEN_LOG_WARNING << (datum ? datum->asLogTag(false) : String()) << "volume node: no image extension";
        return nullptr;
    }
    const bool colour = source->internalFormat == DatumExtImage::FormatRGB8;
    const kova::PixelType type = colour ? kova::MakeScalarPixelType(kova::ComponentType::UnsignedChar, 3)
                                        : kova::MakeScalarPixelType(kova::ComponentType::UnsignedShort);

    // The image takes nothing it would refuse (it throws): sizes of at least 1 whose voxel bytes
    // fit 32 bits, positive finite spacings, a finite origin.
    unsigned int sizes[3];
    uint64_t bytes = type.GetSize();
    kova::Vector3D spacing;
    kova::Point3D origin;
    bool valid = true;
    for (int i = 0; i < 3; ++i) {
        const int32_t extent = source->extents[i];
        if (extent <= 0 || (bytes *= uint64_t(extent)) > std::numeric_limits<uint32_t>::max())
            valid = false;
        sizes[i] = valid ? unsigned(extent) : 1;
        spacing[i] = toSingle(source->spacing[i]);
        origin[i] = toSingle(source->origin[i]);
        if (!std::isfinite(spacing[i]) || !(spacing[i] > 0) || !std::isfinite(origin[i]))
            valid = false;
    }
    if (!valid) {
        QEN_LOG_WARNING << datum->asLogTag(false) << "volume node: extents " << source->extents[0] << " x "
                        << source->extents[1] << " x " << source->extents[2] << ", spacing "
                        << source->spacing[0] << " " << source->spacing[1] << " " << source->spacing[2]
                        << ", origin " << source->origin[0] << " " << source->origin[1] << " "
                        << source->origin[2] << " are no volume";
        return nullptr;
    }

    try {
        kova::Image::Pointer image = kova::Image::New();
        image->Initialize(type, 3, sizes, 1);
        image->GetGeometry(0)->SetSpacing(spacing, false);
        if (!image->SetImportChannel(volumeMarker(), 0, kova::Image::ReferenceImportedMemory)) {
            QEN_LOG_WARNING << datum->asLogTag(false) << "volume node: the image refused its channel";
            return nullptr;
        }
        image->GetGeometry(0)->SetOrigin(origin);

        kova::DataNode::Pointer node = kova::DataNode::New();
        node->SetBoolProperty("binary", false);
        // The whole value range; a range that is not finite keeps the level window's own (it says
        // so). An inverted grey scale is the view's business, never this level window's.
        kova::LevelWindow levelWindow(127.5f, 255.0f);
        node->GetLevelWindow(levelWindow, nullptr, "levelwindow");
        levelWindow.SetRangeMinMax(toSingle(source->minScalar), toSingle(source->maxScalar));
        levelWindow.SetToMaxWindowSize();
        node->SetLevelWindow(levelWindow, nullptr, "levelwindow");
        node->SetData(image);
        node->SetMapper(1, kova::NullMapper::New());
        node->SetMapper(2, kova::NullMapper::New());
        return node;
    } catch (const std::exception& e) {
        QEN_LOG_WARNING << datum->asLogTag(false) << "volume node: " << e.what();
        return nullptr;
    }
}

void installVolumeDataNodes() {
    registerVolumeDataNodeBuilder(&g_volumeNodeBuilder);
}

} // namespace qen
