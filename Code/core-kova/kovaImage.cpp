// kova::Image: construction, the initialisation forms (all ending in the form of a pixel type,
// dimensions and channels), validity tests, geometry, cloning and printing. The item lists, imports
// and the VTK view are in kovaImageAccess.cpp.
#include "core-kova/kovaImage.h"

#include "core-kova/kovaException.h"
#include "core-kova/kovaImageAccessorBase.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaSlicedGeometry3D.h"

#include <vtkImageData.h>
#include <vtkType.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>

namespace kova {

namespace {

// The bookkeeping an image may need: every slice of every time step and channel has an entry, and
// every time step a geometry of its own. Beyond these an image is refused as too large, however few
// bytes its pixels would take.
constexpr std::uint64_t MaximumSliceEntries = std::uint64_t(1) << 20;
// With one channel and the full 65536 steps, the slice limit of 1048576 still leaves 16 slices for
// each step.
constexpr std::uint64_t MaximumTimeSteps = std::uint64_t(1) << 16;
constexpr std::uint64_t Max32 = std::numeric_limits<unsigned int>::max();

// An extent rounded to a size: widened to double, plus 0.5, truncated; 0 for no positive value and
// the largest unsigned 32-bit value for one beyond it (the base form then refuses either).
unsigned int RoundedExtent(ScalarType extent) {
    // For example 2.5 becomes 3.0 and gives 3, while 0.4 becomes 0.9 and gives 0.
    const double value = double(extent) + 0.5;
    // Written as a negated test so that a NaN, for which the comparison is false, gives 0 as well.
    if (!(value >= 1.0))
        return 0;
    // Has to precede the cast: converting a double outside the range of unsigned int is undefined.
    if (value >= 4294967296.0)
        return std::numeric_limits<unsigned int>::max();
    return static_cast<unsigned int>(value);
}

std::string TextOf(const char* text, long long value) {
    std::ostringstream out;
    out << text << value;
    return out.str();
}

// The component type of a VTK scalar type, or Unknown outside the table.
int ComponentTypeOfVtkScalar(int scalarType) {
    switch (scalarType) {
    case VTK_BIT:
    case VTK_CHAR:
        return ComponentType::Char;
    case VTK_UNSIGNED_CHAR:
        return ComponentType::UnsignedChar;
    case VTK_SHORT:
        return ComponentType::Short;
    case VTK_UNSIGNED_SHORT:
        return ComponentType::UnsignedShort;
    case VTK_INT:
        return ComponentType::Int;
    case VTK_UNSIGNED_INT:
        return ComponentType::UnsignedInt;
    case VTK_LONG:
        return ComponentType::Long;
    case VTK_UNSIGNED_LONG:
        return ComponentType::UnsignedLong;
    case VTK_FLOAT:
        return ComponentType::Float;
    case VTK_DOUBLE:
        return ComponentType::Double;
    // Scalar types without a case, such as VTK_SIGNED_CHAR, end here, and the vtkImageData form of
    // Initialize refuses them.
    default:
        return ComponentType::Unknown;
    }
}

} // namespace

Image::Image()
    : m_Dimensions(new unsigned int[ImageDescriptor::MaximumDimensions]()) {
    m_Initialized = false;
}

Image::Image(const Image& other)
    : SlicedData(other)
    , m_Dimensions(new unsigned int[ImageDescriptor::MaximumDimensions]()) {
    if (!other.IsInitialized() || !other.m_ImageDescriptor || !other.m_Dimensions) {
        // An image without pixels copies as one.
        m_Initialized = false;
        return;
    }
    // The copy has one channel: only the pixel type and the volumes of channel 0 are taken over.
    Initialize(other.GetPixelType(0), other.m_Dimension, other.m_Dimensions.get(), 1);
    if (const TimeGeometry* timeGeometry = other.GetTimeGeometry())
        SetTimeGeometry(timeGeometry->Clone());
    const int steps = m_Dimension <= 3 ? 1 : int(m_Dimensions[3]);
    // A time step for which the source returns no volume is skipped and stays empty in the copy.
    for (int t = 0; t < steps; ++t)
        if (ImageDataItemPointer volume = other.GetVolumeData(t, 0))
            SetVolume(volume->GetData(), t, 0);
}

Image::~Image() {
    ReleaseItems();
    Clear();
    m_OffsetTable.reset();
    m_ImageDescriptor = nullptr;
}

itk::LightObject::Pointer Image::InternalClone() const {
    // Goes through the copy constructor, so a clone carries channel 0 only.
    return AdoptNew(new Self(*this)).GetPointer();
}

void Image::RequireAcceptable(const PixelType& type, unsigned int dimension, const unsigned int* dimensions,
                              unsigned int channels) const {
    // Must be refused before the base form copies this many sizes into a buffer of
    // MaximumDimensions entries.
    if (dimension > ImageDescriptor::MaximumDimensions)
        KOVA_THROW_ITK_ERROR(this, TextOf("invalid dimension count (at most 8): ", dimension));
    if (!dimensions)
        KOVA_THROW_ITK_ERROR(this, "invalid zero dimension image");
    std::uint64_t pixels = 1;
    for (unsigned int i = 0; i < dimension; ++i) {
        if (dimensions[i] == 0) {
            std::ostringstream message;
            message << "invalid dimension[" << i << "]: " << dimensions[i];
            KOVA_THROW_ITK_ERROR(this, message.str());
        }
        // Before this step the product is at most Max32 and the factor fits 32 bits, so 64 bits
        // cannot overflow; testing after each factor keeps it so. 65536 x 65536 is 4294967296, one
        // too many, and is refused.
        pixels *= dimensions[i];
        if (pixels > Max32)
            KOVA_THROW_ITK_ERROR(this, "image too large");
    }
    const std::uint64_t pixelSize = type.GetSize();
    // Dividing the limit avoids a product that could overflow, and the first test avoids a
    // division by zero. With 2-byte pixels at most 2147483647 pixels pass.
    if (pixelSize > 0 && pixels > Max32 / pixelSize)
        KOVA_THROW_ITK_ERROR(this, "image too large");
    const std::uint64_t slices = dimension > 2 ? dimensions[2] : 1;
    const std::uint64_t steps = dimension > 3 ? dimensions[3] : 1;
    // The order matters: channels and steps are bounded before they are multiplied, and their
    // product before the slices come in, so no product overflows 64 bits. One channel with 2000
    // steps of 600 slices needs 1200000 entries and is refused.
    if (steps > MaximumTimeSteps || channels > MaximumSliceEntries ||
        std::uint64_t(channels) * steps > MaximumSliceEntries ||
        std::uint64_t(channels) * steps * slices > MaximumSliceEntries)
        KOVA_THROW_ITK_ERROR(this, "image too large");
}

void Image::Initialize(const PixelType& type, unsigned int dimension, const unsigned int* dimensions,
                       unsigned int channels) {
    // Every refusal comes before the image changes, so a bad record loses nothing it held.
    RequireAcceptable(type, dimension, dimensions, channels);
    // Frees m_Dimensions before the new sizes are copied, so the caller's array must not be this
    // image's own.
    Clear();
    m_Dimension = dimension;

    m_Dimensions.reset(new unsigned int[ImageDescriptor::MaximumDimensions]);
    // Unused axes among the first four count as 1 so that they can serve as factors; the rest are
    // 0. A 256 x 128 image is held as 256, 128, 1, 1, 0, 0, 0, 0. The two fills rely on a buffer
    // of eight entries.
    std::fill_n(m_Dimensions.get(), 4, 1u);
    std::fill_n(m_Dimensions.get() + 4, 4, 0u);
    std::copy_n(dimensions, dimension, m_Dimensions.get());
    const unsigned int d0 = m_Dimensions[0], d1 = m_Dimensions[1], d2 = m_Dimensions[2], d3 = m_Dimensions[3];

    m_ImageDescriptor = ImageDescriptor::New();
    m_ImageDescriptor->Initialize(m_Dimensions.get(), m_Dimension);

    RegionType region;
    SizeType size;
    size[0] = d0;
    size[1] = d1;
    size[2] = d2;
    size[3] = d3;
    // The channel count is the fifth axis of the region, and IsValidSlice reads it back from
    // there.
    size[4] = channels;
    region.SetSize(size);
    SetLargestPossibleRegion(region);
    if (channels == 0) {
        // Nothing to hold: the image stays uninitialised.
        m_Dimensions.reset();
        return;
    }

    for (unsigned int c = 0; c < channels; ++c)
        m_ImageDescriptor->AddNewChannel(type, nullptr);

    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(float(d0), float(d1), nullptr, PlaneGeometry::Axial, 0, true, false);
    SlicedGeometry3D::Pointer sliced = SlicedGeometry3D::New();
    // The geometry is built up in layers: one axial plane of d0 by d1, repeated for d2 slices,
    // then the whole repeated for d3 time steps.
    sliced->InitializeEvenlySpaced(plane, d2, false);
    ProportionalTimeGeometry::Pointer timeGeometry = ProportionalTimeGeometry::New();
    timeGeometry->Initialize(sliced, d3);
    for (unsigned int t = 0; t < timeGeometry->CountTimeSteps(); ++t)
        if (BaseGeometry::Pointer geometry = timeGeometry->GetGeometryForTimeStep(t))
            geometry->ImageGeometryOn();
    SetTimeGeometry(timeGeometry);

    // One slot for each channel, each volume and each slice: 2 channels, 3 steps and 10 slices
    // give 2, 6 and 60 slots, all empty at first.
    m_Channels.assign(channels, nullptr);
    m_Volumes.assign(std::size_t(channels) * d3, nullptr);
    m_Slices.assign(std::size_t(channels) * d3 * d2, nullptr);
    BuildOffsetTable();
    // Requests the whole of the largest region, so it has to come after that region has been set.
    Initialize();
    m_Initialized = true;
}

void Image::BuildOffsetTable() {
    // Entry i is the number of pixels covered by the axes below i. A 4 x 3 x 2 image gets 1, 4,
    // 12, 24, 24: axes beyond the dimension repeat the last product, so there are at least five
    // entries for flat images too.
    const unsigned int entries = std::max(m_Dimension, 4u) + 1;
    m_OffsetTable.reset(new unsigned int[entries]);
    m_OffsetTable[0] = 1;
    // Every product fits: the base form refused images whose pixels do not fit 32 bits.
    for (unsigned int i = 1; i < entries; ++i)
        m_OffsetTable[i] =
            i <= m_Dimension ? m_OffsetTable[i - 1] * m_Dimensions[i - 1] : m_OffsetTable[i - 1];
}

void Image::Initialize(const PixelType& type, const BaseGeometry& geometry, unsigned int channels,
                       int timeSteps) {
    // A negative count would become a huge one in the unsigned conversion below.
    if (timeSteps < 0)
        KOVA_THROW_ITK_ERROR(this, TextOf("invalid number of time steps: ", timeSteps));
    // Tested here already, before a time geometry with that many steps is built.
    if (std::uint64_t(timeSteps) > MaximumTimeSteps)
        KOVA_THROW_ITK_ERROR(this, "image too large");
    ProportionalTimeGeometry::Pointer timeGeometry = ProportionalTimeGeometry::New();
    // Works on a clone, so the caller's geometry is not tied to this image.
    timeGeometry->Initialize(geometry.Clone(), static_cast<unsigned int>(timeSteps));
    Initialize(type, *timeGeometry, channels, timeSteps);
}

void Image::Initialize(const PixelType& type, const TimeGeometry& geometry, unsigned int channels,
                       int timeSteps) {
    BaseGeometry::Pointer first = geometry.GetGeometryForTimeStep(0);
    if (!first)
        KOVA_THROW_ITK_ERROR(this, "the time geometry has no geometry for time step 0");
    unsigned int sizes[5];
    for (unsigned int i = 0; i < 3; ++i)
        sizes[i] = RoundedExtent(first->GetExtent(i));
    // A count of 0 or less means that the time geometry decides.
    sizes[3] = timeSteps > 0 ? static_cast<unsigned int>(timeSteps) : geometry.CountTimeSteps();
    sizes[4] = 0;
    // The smallest dimension that holds the sizes: 1 step and 1 slice give 2, 1 step and 5 slices
    // give 3, 5 steps give 4 even with a single slice. With dimension 2 the third size is ignored,
    // so an extent rounding to 0 there counts as 1.
    const unsigned int dimension = sizes[3] > 1 ? 4 : (sizes[2] > 1 ? 3 : 2);
    Initialize(type, dimension, sizes, channels);
    // The base form has installed a standard geometry, which the given one now replaces.
    if (geometry.CountTimeSteps() > 1)
        SetTimeGeometry(geometry.Clone());
    else
        // Directly, so no warning is written and the step is not switched to image geometry.
        SlicedData::SetGeometry(first);
}

void Image::Initialize(const PixelType& type, int slices, const PlaneGeometry& plane, bool flipped,
                       unsigned int channels, int timeSteps) {
    if (slices <= 0)
        KOVA_THROW_ITK_ERROR(this, TextOf("invalid number of slices: ", slices));
    if (std::uint64_t(slices) > MaximumSliceEntries)
        KOVA_THROW_ITK_ERROR(this, "image too large");
    SlicedGeometry3D::Pointer sliced = SlicedGeometry3D::New();
    sliced->InitializeEvenlySpaced(plane.Clone(), static_cast<unsigned int>(slices), flipped);
    // Continues through the geometry forms, which read the sizes back from the extents of the
    // sliced geometry.
    Initialize(type, *sliced, channels, timeSteps);
}

void Image::Initialize(const Image* image) {
    if (!image || !image->GetTimeGeometry())
        KOVA_THROW_ITK_ERROR(this, "an image to take the geometry of is required");
    // Takes over the geometry and the first pixel type but no pixels; -1 leaves the number of
    // steps to the time geometry.
    Initialize(image->GetPixelType(0), *image->GetTimeGeometry(), 1, -1);
}

// The smart pointer is taken by value, so the descriptor stays alive while the base form replaces
// m_ImageDescriptor, even if it is this image's own.
void Image::Initialize(itk::SmartPointer<ImageDescriptor> descriptor) {
    if (!descriptor)
        KOVA_THROW_ITK_ERROR(this, "an image descriptor is required");
    // The base form makes a new descriptor: only the sizes and the first pixel type are taken.
    Initialize(descriptor->GetChannelTypeById(0), descriptor->GetNumberOfDimensions(),
               descriptor->GetDimensions(), 1);
}

void Image::Initialize(vtkImageData* data, int channels, int timeSteps, int slices, int rows) {
    if (!data)
        return;
    const int dataDimension = data->GetDataDimension();
    // A negative value must not reach the unsigned conversion below.
    if (dataDimension < 0)
        KOVA_THROW_ITK_ERROR(this, "empty vtkImageData");
    unsigned int dimension = static_cast<unsigned int>(dataDimension);
    const int* vtkSizes = data->GetDimensions();
    // At least four entries, so that rows, slices and steps can be written below whatever the
    // dimension of the data. A flat 64 x 64 image with timeSteps 10 ends as 64, 64, 1, 10 with
    // dimension 4.
    std::vector<unsigned int> sizes(std::max(dimension, 4u), 1u);
    for (unsigned int i = 0; i < dimension; ++i)
        sizes[i] = vtkSizes[i] > 0 ? static_cast<unsigned int>(vtkSizes[i]) : 0u;
    // For rows, slices and timeSteps a negative argument means "not given"; a 0 is passed on and
    // refused by the base form.
    if (rows >= 0) {
        sizes[1] = static_cast<unsigned int>(rows);
        dimension = std::max(dimension, 2u);
    }
    if (slices >= 0) {
        sizes[2] = static_cast<unsigned int>(slices);
        dimension = std::max(dimension, 3u);
    }
    if (timeSteps >= 0) {
        sizes[3] = static_cast<unsigned int>(timeSteps);
        dimension = std::max(dimension, 4u);
    }
    const int componentType = ComponentTypeOfVtkScalar(data->GetScalarType());
    if (componentType == ComponentType::Unknown)
        KOVA_THROW_ITK_ERROR(this, "unsupported vtkImageData scalar type");

    const double* vtkSpacing = data->GetSpacing();
    const double* vtkOrigin = data->GetOrigin();
    Vector3D spacing;
    spacing.Fill(1);
    Point3D origin;
    origin.Fill(0);
    // Axes beyond the dimension keep spacing 1 and origin 0; the first axis is read in any case,
    // even for a single point.
    for (unsigned int i = 0; i < 3; ++i)
        if (i == 0 || dimension > i) {
            spacing[i] = static_cast<ScalarType>(vtkSpacing[i]);
            origin[i] = static_cast<ScalarType>(vtkOrigin[i]);
        }
    // Refused here, before the image changes, rather than by the geometry afterwards.
    RequireValidSpacing(spacing);
    RequireFinite(origin.GetDataPointer(), 3, "origin");

    if (channels < 0)
        KOVA_THROW_ITK_ERROR(this, TextOf("invalid number of channels: ", channels));

    // Sizes, scalar type and placement come from the VTK image; its pixel values are not copied
    // here.
    Initialize(MakeScalarPixelType(componentType, 1), dimension, sizes.data(),
               static_cast<unsigned int>(channels));
    // With 0 channels the base form leaves the image uninitialised, and there is no geometry to
    // place.
    SlicedGeometry3D* sliced = IsInitialized() ? GetSlicedGeometry(0) : nullptr;
    if (!sliced)
        return;
    if (PlaneGeometry* first = sliced->GetPlaneGeometry(0))
        first->SetOrigin(origin);
    sliced->SetOrigin(origin);
    sliced->SetSpacing(spacing, false);
    // Only the geometry of step 0 was placed above. Building a new time geometry from it gives the
    // same origin and spacing to all steps.
    ProportionalTimeGeometry::Pointer timeGeometry = ProportionalTimeGeometry::New();
    timeGeometry->Initialize(sliced, m_Dimensions[3]);
    SetTimeGeometry(timeGeometry);
}

void Image::Initialize() {
    ReleaseItems();
    SetRequestedRegionToLargestPossibleRegion();
}

void Image::ReleaseItems() {
    {
        std::lock_guard<std::mutex> lock(m_VtkAccessorsLock);
        // DetachImage() runs with the mutex held, so it must not lock m_VtkAccessorsLock again: a
        // std::mutex is not recursive.
        for (ImageAccessorBase* accessor : m_VtkAccessors)
            accessor->DetachImage();
        m_VtkAccessors.clear();
    }
    // The slots become null but the tables keep their length, so items can be set again without a
    // new Initialize.
    std::fill(m_Slices.begin(), m_Slices.end(), nullptr);
    std::fill(m_Volumes.begin(), m_Volumes.end(), nullptr);
    std::fill(m_Channels.begin(), m_Channels.end(), nullptr);
    m_CompleteData = nullptr;
}

void Image::Clear() {
    SlicedData::Clear();
    ReleaseItems();
    // m_Dimension is not reset here, which is why GetDimension and the validity tests check the
    // array for null before reading it.
    m_Dimensions.reset();
}

void Image::Expand(unsigned int timeSteps) {
    if (timeSteps == 0)
        KOVA_THROW_ITK_ERROR(this, "Invalid timestep in Image!");
    SlicedData::Expand(timeSteps);
}

void Image::SetGeometry(BaseGeometry* geometry) {
    // This only writes to the log; the geometry is applied all the same.
    if (geometry && !geometry->GetImageGeometry())
        QEN_LOG_INFO
            << "WARNING: Applied a non-image geometry onto an image. Please be SURE that this geometry "
               "is pixel-center-based! If it is not, you need to call "
               "Geometry3D->ChangeImageGeometryConsideringOriginOffset(true) before calling "
               "image->setGeometry(..)";
    SlicedData::SetGeometry(geometry);
    if (TimeGeometry* timeGeometry = GetTimeGeometry())
        for (unsigned int t = 0; t < timeGeometry->CountTimeSteps(); ++t)
            if (BaseGeometry::Pointer step = timeGeometry->GetGeometryForTimeStep(t))
                step->ImageGeometryOn();
}

unsigned int Image::GetDimension(int i) const {
    // An axis the image does not have counts as 1, so the sizes can be multiplied without asking
    // for the dimension first.
    if (i >= 0 && static_cast<unsigned int>(i) < m_Dimension && m_Dimensions)
        return m_Dimensions[i];
    return 1;
}

PixelType Image::GetPixelType(int n) const {
    if (!m_ImageDescriptor)
        throw std::invalid_argument("The given id exceeds the number of active channel.");
    return m_ImageDescriptor->GetChannelTypeById(static_cast<unsigned int>(n));
}

bool Image::IsValidSlice(int s, int t, int n) const {
    if (!IsInitialized() || !m_Dimensions)
        return false;
    // Signed 64-bit values hold each int and each unsigned size, so a size above 2147483647 does
    // not turn negative in the comparisons.
    const std::int64_t channels = static_cast<std::int64_t>(GetLargestPossibleRegion().GetSize()[4]);
    return s >= 0 && s < std::int64_t(m_Dimensions[2]) && t >= 0 && t < std::int64_t(m_Dimensions[3]) &&
           n >= 0 && n < channels;
}

bool Image::IsValidVolume(int t, int n) const {
    // An initialised image has at least one slice in each volume, so testing slice 0 is enough.
    return IsValidSlice(0, t, n);
}

bool Image::IsValidChannel(int n) const {
    return IsValidSlice(0, 0, n);
}

bool Image::IsValidTimeStep(int t) const {
    // Step 0 is accepted even before initialisation, unlike in IsValidVolume.
    if (t == 0)
        return true;
    return m_Dimension >= 4 && m_Dimensions && t >= 1 && std::int64_t(t) < std::int64_t(m_Dimensions[3]);
}

void Image::PrintSelf(std::ostream& os, itk::Indent indent) const {
    // The branch below reads both the descriptor and the sizes, so the flag alone would not be
    // enough.
    if (!m_Initialized || !m_ImageDescriptor || !m_Dimensions) {
        os << indent << " Image not initialized: m_Initialized: false" << std::endl;
    } else {
        os << indent << " Dimension: " << m_Dimension << std::endl;
        os << indent << " Dimensions: ";
        for (unsigned int i = 0; i < m_Dimension; ++i)
            os << m_Dimensions[i] << " ";
        os << std::endl;
        for (unsigned int c = 0; c < m_ImageDescriptor->GetNumberOfChannels(); ++c) {
            const PixelType type = m_ImageDescriptor->GetChannelTypeById(c);
            os << indent << " Channel: " << m_ImageDescriptor->GetChannelName(c) << std::endl;
            os << indent << " PixelType: " << type.GetPixelTypeAsString() << std::endl;
            os << indent << " BytesPerElement: " << type.GetSize() << std::endl;
            os << indent << " ComponentType: " << type.GetComponentTypeAsString() << std::endl;
            os << indent << " NumberOfComponents: " << type.GetNumberOfComponents() << std::endl;
            os << indent << " BitsPerComponent: " << type.GetBitsPerComponent() << std::endl;
        }
    }
    Superclass::PrintSelf(os, indent);
}

} // namespace kova
