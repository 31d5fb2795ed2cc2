// kova::Image: the toolkit's image of up to eight dimensions (x, y, slice, time step, ...) times a
// number of channels, each channel of one pixel type, with a stack-of-slices geometry per time step.
// An initialised image knows its extent and geometry but holds no pixels until they are imported or
// requested; its pixels then live in data items (kovaImageDataItem.h) for whole channels, single
// volumes or single slices, and the image cuts views out of larger items on demand. kovaImage.cpp
// holds initialisation and geometry, kovaImageAccess.cpp the item lists, imports and the VTK view.
//
// Sizes are 32-bit fields, but every product is computed in 64 bits: an image whose channel's pixel
// count or bytes do not fit 32 bits, or that would need more than 2^20 slice entries or 2^16 time
// steps, is refused with "image too large" before anything changes.
//
// The road of a cube volume: Initialize(type, 3, sizes, 1), spacing on step 0's geometry,
// SetImportChannel(placeholder, 0, ReferenceImportedMemory), then GetVtkImageData(0, 0) gives a
// vtkImageData whose scalars point at the placeholder. The image never reads, writes or frees it.
#pragma once

#include "core-kova/kovaImageDataItem.h"
#include "core-kova/kovaImageDescriptor.h"
#include "core-kova/kovaSlicedData.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class vtkImageData;

namespace kova {

class ImageAccessorBase;
class PlaneGeometry;

class Image : public SlicedData {
public:
    KOVA_CLASS(Image, SlicedData);
    KOVA_NEW(Self);

    // What an import or allocation does with the caller's block.
    enum ImportMemoryManagementType {
        // The pixels are copied into memory the image owns; the caller keeps its block.
        CopyImportedMemory = 0,
        // The image takes the block over and frees it with array delete (once, after its last copy).
        ManageImportedMemory = 1,
        // The image uses the block in place and never frees it.
        ReferenceImportedMemory = 2,
    };
    using ImageDataItemPointer = ImageDataItem::Pointer;

    // Releases every item (the lists keep their lengths), detaches the VTK accessors and requests the
    // largest possible region. ITK's ReleaseData ends here.
    void Initialize() override;
    // 0 time steps throw "Invalid timestep in Image!".
    void Expand(unsigned int timeSteps) override;
    // The base data's Clear, then no sizes array.
    void Clear() override;
    // Logs a warning for a geometry that is not an image geometry; every step ends as image geometry.
    void SetGeometry(BaseGeometry* geometry) override;
    bool IsSliceSet(int s = 0, int t = 0, int n = 0) const override;
    bool IsVolumeSet(int t = 0, int n = 0) const override;
    bool IsChannelSet(int n = 0) const override;

    // Channel 0's pixels (recorded as the complete data), or null.
    virtual void* GetData();
    // Volume (t, n) as VTK image data over the volume's memory, or null: the write accessor's for the
    // non-const form, the read accessor's for the const form.
    virtual vtkImageData* GetVtkImageData(int t = 0, int n = 0);
    virtual vtkImageData* GetVtkImageData(int t = 0, int n = 0) const;
    // Copying imports.
    virtual bool SetSlice(const void* data, int s = 0, int t = 0, int n = 0);
    virtual bool SetVolume(const void* data, int t = 0, int n = 0);
    virtual bool SetChannel(const void* data, int n = 0);
    // False for a place that is not valid (the caller then keeps its block whatever the mode).
    virtual bool SetImportSlice(void* data, int s = 0, int t = 0, int n = 0,
                                ImportMemoryManagementType mode = CopyImportedMemory);
    virtual bool SetImportVolume(void* data, int t = 0, int n = 0,
                                 ImportMemoryManagementType mode = CopyImportedMemory);
    virtual bool SetImportChannel(void* data, int n = 0,
                                  ImportMemoryManagementType mode = CopyImportedMemory);

    // The form every other ends in. Null sizes ("invalid zero dimension image"), a size of 0
    // ("invalid dimension[i]: 0"), more than eight dimensions or a too large image throw before any
    // change. No pixel memory is allocated; 0 channels leave the image uninitialised without sizes.
    virtual void Initialize(const PixelType& type, unsigned int dimension, const unsigned int* dimensions,
                            unsigned int channels = 1);
    // Over a clone of the geometry for `timeSteps` steps; negative time steps throw.
    virtual void Initialize(const PixelType& type, const BaseGeometry& geometry, unsigned int channels = 1,
                            int timeSteps = 1);
    // Sizes from the extents of step 0's geometry (rounded); time steps above 0 override the count.
    virtual void Initialize(const PixelType& type, const TimeGeometry& geometry, unsigned int channels = 1,
                            int timeSteps = -1);
    // An evenly spaced stack of `slices` (above 0) over a clone of the plane.
    virtual void Initialize(const PixelType& type, int slices, const PlaneGeometry& plane,
                            bool flipped = false, unsigned int channels = 1, int timeSteps = 1);
    // Channel 0's pixel type and the time geometry of the other image, one channel.
    virtual void Initialize(const Image* image);
    // Channel 0's pixel type, the dimensions and sizes of the descriptor, one channel.
    virtual void Initialize(itk::SmartPointer<ImageDescriptor> descriptor);
    // Extent, one-component scalar type, spacing and origin of VTK image data (null does nothing);
    // non-negative time steps, slices and rows override its sizes. A scalar type outside the table,
    // or a spacing the geometry refuses, throws before any change.
    virtual void Initialize(vtkImageData* data, int channels = 1, int timeSteps = -1, int slices = -1,
                            int rows = -1);

    virtual bool IsValidSlice(int s = 0, int t = 0, int n = 0) const;
    virtual bool IsValidVolume(int t = 0, int n = 0) const;
    virtual bool IsValidChannel(int n = 0) const;
    // Found, cut out of a larger item, asked of the source, or allocated; null for a place that is
    // not valid. Under ManageImportedMemory the block is freed once the call has placed it.
    virtual ImageDataItemPointer GetSliceData(int s = 0, int t = 0, int n = 0, void* data = nullptr,
                                              ImportMemoryManagementType mode = CopyImportedMemory) const;
    virtual ImageDataItemPointer GetVolumeData(int t = 0, int n = 0, void* data = nullptr,
                                               ImportMemoryManagementType mode = CopyImportedMemory) const;
    virtual ImageDataItemPointer GetChannelData(int n = 0, void* data = nullptr,
                                                ImportMemoryManagementType mode = CopyImportedMemory) const;
    virtual bool IsValidTimeStep(int t) const;
    // A new item for the place (a slice is always a view into a volume or channel block).
    virtual ImageDataItemPointer
    AllocateSliceData(int s = 0, int t = 0, int n = 0, void* data = nullptr,
                      ImportMemoryManagementType mode = CopyImportedMemory) const;
    virtual ImageDataItemPointer
    AllocateVolumeData(int t = 0, int n = 0, void* data = nullptr,
                       ImportMemoryManagementType mode = CopyImportedMemory) const;
    virtual ImageDataItemPointer
    AllocateChannelData(int n = 0, void* data = nullptr,
                        ImportMemoryManagementType mode = CopyImportedMemory) const;

    unsigned int GetDimension() const { return m_Dimension; }
    // Size i for 0 ≤ i < dimension while the image has sizes; 1 otherwise.
    unsigned int GetDimension(int i) const;
    // Null without sizes.
    const unsigned int* GetDimensions() const { return m_Dimensions.get(); }
    // Pixels per row, slice, volume and channel: max(dimension, 4) + 1 entries; null before the first
    // initialisation.
    const unsigned int* GetOffsetTable() const { return m_OffsetTable.get(); }
    ImageDescriptor* GetImageDescriptor() const { return m_ImageDescriptor; }
    // The descriptor's pixel type of channel n (throws std::invalid_argument without that channel).
    PixelType GetPixelType(int n = 0) const;
    // The VTK accessors of this image's items that are alive and attached.
    std::vector<ImageAccessorBase*> GetVtkAccessors() const;

protected:
    Image();
    // Channel 0 of the other image: its type, sizes and time geometry, and a copy of its volumes.
    Image(const Image& other);
    ~Image() override;

    itk::LightObject::Pointer InternalClone() const override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    friend class ImageAccessorBase;

    // The caller's block as one operation hands it on. Unless `adoptOnly` is set, every item made
    // for the requested place takes the block's bytes (views copy it, root items adopt or copy it);
    // with it set only a root item may take the block over in place, and the import copies it once
    // itself.
    struct CallerBlock {
        void* data = nullptr;
        ImportMemoryManagementType mode = CopyImportedMemory;
        bool adoptOnly = false;
    };
    enum class PlaceKind { Slice, Volume, Channel };
    struct Place {
        PlaceKind kind;
        int s;
        int t;
        int n;
    };

    // Throws before any change for what no initialisation may accept.
    void RequireAcceptable(const PixelType& type, unsigned int dimension, const unsigned int* dimensions,
                           unsigned int channels) const;
    void BuildOffsetTable();
    // Releases the items and detaches the accessors, as Initialize() does, without the region.
    void ReleaseItems();

    std::size_t SliceIndex(int s, int t, int n) const;
    std::size_t VolumeIndex(int t, int n) const;
    std::size_t PixelSize(int n) const;
    std::size_t PlaceBytes(const Place& place) const;
    ImageDataItemPointer MakeView(const ImageDataItem& parent, int t, unsigned int dimension,
                                  const CallerBlock& block, std::size_t offset) const;
    // A new root volume or channel item of channel n's pixel type holding (or copying) the block.
    ImageDataItemPointer MakeRootItem(int t, int n, unsigned int dimension, const CallerBlock& block,
                                      std::size_t bytes) const;
    // Drops the entries of channel n (its channel, volumes and slices) that lie on the memory of
    // `replaced`.
    void DropViewsInto(const ImageDataItem* replaced, int n) const;
    // A source that is not updating is asked for the region; true when it was asked.
    bool AskSource(const Place& place) const;

    // The unlocked forms; the public forms hold the data-arrays lock around them.
    bool IsSliceSetUnlocked(int s, int t, int n) const;
    bool IsVolumeSetUnlocked(int t, int n) const;
    bool IsChannelSetUnlocked(int n) const;
    ImageDataItemPointer GetSliceDataUnlocked(int s, int t, int n, const CallerBlock& block) const;
    ImageDataItemPointer GetVolumeDataUnlocked(int t, int n, const CallerBlock& block) const;
    ImageDataItemPointer GetChannelDataUnlocked(int n, const CallerBlock& block) const;
    ImageDataItemPointer AllocateSliceDataUnlocked(int s, int t, int n, const CallerBlock& block) const;
    ImageDataItemPointer AllocateVolumeDataUnlocked(int t, int n, const CallerBlock& block) const;
    ImageDataItemPointer AllocateChannelDataUnlocked(int n, const CallerBlock& block) const;
    // The get or allocate form of a place, under the lock.
    ImageDataItemPointer GetLocked(const Place& place, const CallerBlock& block) const;
    ImageDataItemPointer AllocateLocked(const Place& place, const CallerBlock& block) const;
    bool IsSetLocked(const Place& place) const;
    bool Import(const Place& place, void* data, ImportMemoryManagementType mode);
    // The data-arrays lock, not taken again by the pipeline's availability test while this thread
    // runs the image's source.
    std::unique_lock<std::mutex> LockArrays() const;
    // Frees a managed block the operation did not take over as an item's memory.
    static void ReleaseManagedBlock(const ImageDataItem* item, void* data, ImportMemoryManagementType mode);
    // An image that is not initialised asks its source (unless updating) for its information; false
    // without a source.
    bool PrepareForPixels() const;
    vtkImageData* VtkImageDataOfVolume(int t, int n, bool writable) const;

    mutable std::vector<ImageDataItemPointer> m_Channels;
    mutable std::vector<ImageDataItemPointer> m_Volumes;
    mutable std::vector<ImageDataItemPointer> m_Slices;
    mutable std::mutex m_ImageDataArraysLock;
    // The thread that runs the source's Update under the data-arrays lock, if any.
    mutable std::atomic<std::thread::id> m_SourceUpdateThread{};
    unsigned int m_Dimension = 0;
    std::unique_ptr<unsigned int[]> m_Dimensions;
    ImageDescriptor::Pointer m_ImageDescriptor;
    std::unique_ptr<unsigned int[]> m_OffsetTable;
    mutable ImageDataItemPointer m_CompleteData;
    mutable std::vector<ImageAccessorBase*> m_VtkAccessors;
    mutable std::mutex m_ReadWriteLock;
    mutable std::mutex m_VtkAccessorsLock;
};

} // namespace kova
