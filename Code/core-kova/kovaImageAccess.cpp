// kova::Image: the three item lists (one entry per channel, per volume and per slice), found, cut out
// of larger items as views, asked of the source or allocated; the imports under the three memory
// modes; and the volume handed to VTK as image data over the volume's memory.
//
// A managed caller's block is freed once, by the public operation that received it, after its last
// copy and only when no item took it over as its own memory; no view frees it. Views made while
// combining slices into a volume (or volumes into a channel) take no bytes from the caller: their
// pixels were just copied there from the items they replace.
#include "core-kova/kovaException.h"
#include "core-kova/kovaImage.h"
#include "core-kova/kovaImageVtkReadAccessor.h"
#include "core-kova/kovaImageVtkWriteAccessor.h"

#include <itkProcessObject.h>

#include <cstring>

namespace kova {

// Numbers slices with s running fastest, then t, then n. With 2 slices and 5 time steps, slice (1,
// 2, 1) gets 1 + 2 * (2 + 1 * 5) = 15. An invalid place yields 0, which is also the entry of the
// first slice, so callers test validity first or loop within the sizes.
std::size_t Image::SliceIndex(int s, int t, int n) const {
    if (!IsValidSlice(s, t, n))
        return 0;
    // The casts come before the products, so the index is computed in std::size_t and not in 32
    // bits. Sizes 2 and 3 are read whatever the image's dimension, so the sizes array must hold at
    // least four entries.
    return std::size_t(s) +
           std::size_t(m_Dimensions[2]) * (std::size_t(t) + std::size_t(n) * m_Dimensions[3]);
}

// The same order as SliceIndex without the slice: with 5 time steps, volume (2, 1) is entry 2 + 1
// * 5 = 7. An invalid place again yields 0, the entry of a real volume.
std::size_t Image::VolumeIndex(int t, int n) const {
    if (!IsValidVolume(t, n))
        return 0;
    return std::size_t(t) + std::size_t(n) * m_Dimensions[3];
}

// Asked per channel, because channels may differ in pixel type; a size taken from channel 0 would
// give wrong offsets and copy lengths in the others.
std::size_t Image::PixelSize(int n) const {
    return GetPixelType(n).GetSize();
}

// Entry k of the offset table is the number of pixels spanned by the first k dimensions. For sizes
// 4, 3, 2, 5 entries 2, 3 and 4 are 12, 24 and 120, so a volume of 2-byte pixels takes 24 * 2 = 48
// bytes.
std::size_t Image::PlaceBytes(const Place& place) const {
    const unsigned int entry = place.kind == PlaceKind::Slice ? 2 : place.kind == PlaceKind::Volume ? 3 : 4;
    return std::size_t(m_OffsetTable[entry]) * PixelSize(place.n);
}

// The view starts `offset` bytes into the parent's memory and does not own it, hence the false.
// With `adoptOnly` set the block is withheld, so that Import can copy the bytes itself.
Image::ImageDataItemPointer Image::MakeView(const ImageDataItem& parent, int t, unsigned int dimension,
                                            const CallerBlock& block, std::size_t offset) const {
    return new ImageDataItem(parent, m_ImageDescriptor, t, dimension, block.adoptOnly ? nullptr : block.data,
                             false, offset);
}

Image::ImageDataItemPointer Image::MakeRootItem(int t, int n, unsigned int dimension,
                                                const CallerBlock& block, std::size_t bytes) const {
    const PixelType type = GetPixelType(n);
    // The block becomes the item's memory here, even with `adoptOnly` set; only under
    // ManageImportedMemory does the item also take on freeing it.
    if (block.mode != CopyImportedMemory)
        return new ImageDataItem(type, t, dimension, m_Dimensions.get(), block.data,
                                 block.mode == ManageImportedMemory);
    ImageDataItemPointer item = new ImageDataItem(type, t, dimension, m_Dimensions.get(), nullptr, true);
    // With `adoptOnly` set the new memory stays unfilled, and Import fills it after its size
    // check.
    if (block.data && !block.adoptOnly)
        std::memcpy(item->GetData(), block.data, bytes);
    return item;
}

std::unique_lock<std::mutex> Image::LockArrays() const {
    // ITK's pipeline asks whether the requested region is set while the source runs, on the thread
    // that holds the lock for that very update.
    if (m_SourceUpdateThread.load() == std::this_thread::get_id())
        return {};
    // Any thread other than the one running the source waits here until that update has ended.
    return std::unique_lock<std::mutex>(m_ImageDataArraysLock);
}

// Compares addresses to learn whether the block was adopted. A new root volume has GetData() ==
// data and keeps the block; a view cut from a channel has its own address, so its bytes were
// copied and the block is freed. A null item means that nothing was placed, and the block stays
// with the caller.
void Image::ReleaseManagedBlock(const ImageDataItem* item, void* data, ImportMemoryManagementType mode) {
    if (mode == ManageImportedMemory && data && item && item->GetData() != data)
        delete[] static_cast<unsigned char*>(data);
}

// Called with the data-arrays lock held, which stays held during the whole update. True only says
// that the source ran, not that it delivered pixels, so callers test the place again before using
// it.
bool Image::AskSource(const Place& place) const {
    itk::ProcessObject::Pointer source = GetSource();
    // A source that is already updating must not be started again from within its own run. False
    // sends the caller on to allocation, which gives the running source memory to write to.
    if (!source || IsSourceUpdating(source))
        return false;
    RegionType region;
    IndexType index;
    // Starts from the whole extent of one channel and narrows it by kind. For sizes 4, 3, 2, 5,
    // slice (1, 2, 0) becomes index (0, 0, 1, 2, 0) with size (4, 3, 1, 1, 1); its volume would
    // keep index 0 and size 2 in the third place.
    index.Fill(0);
    SizeType size;
    size[0] = m_Dimensions[0];
    size[1] = m_Dimensions[1];
    size[2] = m_Dimensions[2];
    size[3] = m_Dimensions[3];
    size[4] = 1;
    index[4] = place.n;
    if (place.kind != PlaceKind::Channel) {
        index[3] = place.t;
        size[3] = 1;
    }
    if (place.kind == PlaceKind::Slice) {
        index[2] = place.s;
        size[2] = 1;
    }
    region.SetIndex(index);
    region.SetSize(size);
    // The requested region is pipeline state; asking for pixels is what sets it.
    const_cast<Image*>(this)->RequestRegion(region);
    // Set before Update, because calls the source makes back into this image on this thread would
    // otherwise wait for a lock the thread already holds.
    m_SourceUpdateThread.store(std::this_thread::get_id());
    try {
        source->Update();
    } catch (...) {
        // Reset on a throw as well; with the id left behind, this thread would go on skipping the
        // lock after the update.
        m_SourceUpdateThread.store(std::thread::id());
        throw;
    }
    m_SourceUpdateThread.store(std::thread::id());
    return true;
}

// ---- Is set --------------------------------------------------------------------------------------

bool Image::IsSliceSetUnlocked(int s, int t, int n) const {
    if (!IsValidSlice(s, t, n))
        return false;
    // A listed slice counts as set without a look at its completeness, because slices are marked
    // complete before they are listed. Volumes and channels can be listed while still incomplete
    // and so are tested for it.
    if (m_Slices[SliceIndex(s, t, n)])
        return true;
    const ImageDataItemPointer& volume = m_Volumes[VolumeIndex(t, n)];
    if (volume && volume->IsComplete())
        return true;
    const ImageDataItemPointer& channel = m_Channels[std::size_t(n)];
    return channel && channel->IsComplete();
}

bool Image::IsVolumeSetUnlocked(int t, int n) const {
    if (!IsValidVolume(t, n))
        return false;
    const ImageDataItemPointer& volume = m_Volumes[VolumeIndex(t, n)];
    if (volume && volume->IsComplete())
        return true;
    const ImageDataItemPointer& channel = m_Channels[std::size_t(n)];
    if (channel && channel->IsComplete())
        return true;
    // Without a complete volume or channel the volume still counts as set when each of its slices
    // is listed; GetVolumeDataUnlocked can then put it together.
    for (unsigned int s = 0; s < m_Dimensions[2]; ++s)
        if (!m_Slices[SliceIndex(int(s), t, n)])
            return false;
    return true;
}

bool Image::IsChannelSetUnlocked(int n) const {
    if (!IsValidChannel(n))
        return false;
    const ImageDataItemPointer& channel = m_Channels[std::size_t(n)];
    if (channel && channel->IsComplete())
        return true;
    // Each time step may be set in its own way, one by a volume item and another by its slices.
    for (unsigned int t = 0; t < m_Dimensions[3]; ++t)
        if (!IsVolumeSetUnlocked(int(t), n))
            return false;
    return true;
}

// Virtual and locking: it may be called from the pipeline while the source runs, which LockArrays
// allows for on the updating thread.
bool Image::IsSliceSet(int s, int t, int n) const {
    auto lock = LockArrays();
    return IsSliceSetUnlocked(s, t, n);
}

bool Image::IsVolumeSet(int t, int n) const {
    auto lock = LockArrays();
    return IsVolumeSetUnlocked(t, n);
}

bool Image::IsChannelSet(int n) const {
    auto lock = LockArrays();
    return IsChannelSetUnlocked(n);
}

// ---- Get ---------------------------------------------------------------------------------------

Image::ImageDataItemPointer Image::GetSliceDataUnlocked(int s, int t, int n, const CallerBlock& block) const {
    if (!IsValidSlice(s, t, n))
        return nullptr;
    const std::size_t index = SliceIndex(s, t, n);
    // A listed slice is returned as it is, and the caller's block is not read.
    if (m_Slices[index])
        return m_Slices[index];
    const std::size_t pixelSize = PixelSize(n);
    const std::size_t sliceOffset = std::size_t(s) * m_OffsetTable[2];
    ImageDataItemPointer slice;
    // Only a complete volume will do here. An incomplete one may hold other slices' pixels but not
    // this one's, so the search goes on to the channel or the source.
    if (const ImageDataItemPointer& volume = m_Volumes[VolumeIndex(t, n)]; volume && volume->IsComplete()) {
        slice = MakeView(*volume, t, 2, block, sliceOffset * pixelSize);
    } else if (const ImageDataItemPointer& channel = m_Channels[std::size_t(n)];
               channel && channel->IsComplete()) {
        // For sizes 4, 3, 2, 5 and 2-byte pixels, slice 1 of time step 2 starts at (12 + 2 * 24) *
        // 2 = 120 bytes in the channel; within its volume it would start at 12 * 2 = 24.
        slice =
            MakeView(*channel, t, 2, block, (sliceOffset + std::size_t(t) * m_OffsetTable[3]) * pixelSize);
    } else if (AskSource({PlaceKind::Slice, s, t, n})) {
        // The source may have filled a slice, a volume or a channel, so the search starts over. It
        // cannot ask the source a second time, because the set test guarantees that one of the
        // earlier branches finds the pixels. Null means that the source left this place unset.
        return IsSliceSetUnlocked(s, t, n) ? GetSliceDataUnlocked(s, t, n, block) : nullptr;
    } else {
        slice = AllocateSliceDataUnlocked(s, t, n, block);
        slice->SetComplete(true);
        return slice;
    }
    slice->SetComplete(true);
    m_Slices[index] = slice;
    return slice;
}

Image::ImageDataItemPointer Image::GetVolumeDataUnlocked(int t, int n, const CallerBlock& block) const {
    if (!IsValidVolume(t, n))
        return nullptr;
    const std::size_t index = VolumeIndex(t, n);
    // A listed volume can be a mere container in which only some slices have been placed, so being
    // listed is not enough.
    if (m_Volumes[index] && m_Volumes[index]->IsComplete())
        return m_Volumes[index];
    const std::size_t pixelSize = PixelSize(n);
    const std::size_t volumeBytes = std::size_t(m_OffsetTable[3]) * pixelSize;
    if (const ImageDataItemPointer& channel = m_Channels[std::size_t(n)]; channel && channel->IsComplete()) {
        // Shares the channel's memory without copying: with volumes of 48 bytes, time step 2
        // starts at byte 96.
        ImageDataItemPointer volume = MakeView(*channel, t, 3, block, std::size_t(t) * volumeBytes);
        volume->SetComplete(true);
        m_Volumes[index] = volume;
        return volume;
    }
    const unsigned int slices = m_Dimensions[2];
    bool allSlices = true;
    for (unsigned int s = 0; s < slices && allSlices; ++s)
        allSlices = m_Slices[SliceIndex(int(s), t, n)].IsNotNull();
    if (allSlices) {
        // A single slice covers the same bytes as its volume, so the volume is made as a view of
        // the slice at offset 0 and nothing is combined.
        if (slices <= 1) {
            ImageDataItemPointer slice = GetSliceDataUnlocked(0, t, n, block);
            ImageDataItemPointer volume = MakeView(*slice, t, 3, block, 0);
            volume->SetComplete(true);
            m_Volumes[index] = volume;
            return volume;
        }
        // Slices allocated one at a time share a volume that is listed but incomplete. Reusing it
        // keeps their pixels where they are; a new root item is made only when no volume is
        // listed.
        ImageDataItemPointer volume = m_Volumes[index];
        if (!volume)
            volume = MakeRootItem(t, n, 3, CallerBlock{}, volumeBytes);
        volume->SetComplete(true);
        const std::size_t sliceBytes = std::size_t(m_OffsetTable[2]) * pixelSize;
        auto* target = static_cast<unsigned char*>(volume->GetData());
        for (unsigned int s = 0; s < slices; ++s) {
            ImageDataItemPointer& entry = m_Slices[SliceIndex(int(s), t, n)];
            // This slice already lies at its place in the volume, so it needs neither a copy nor a
            // new view.
            if (entry->GetParent() == volume.GetPointer())
                continue;
            unsigned char* place = target + s * sliceBytes;
            if (entry->GetData() != place)
                std::memmove(place, entry->GetData(), sliceBytes);
            // The entry is replaced only after its pixels have been moved, since it may hold the
            // last reference to the old item. From here on, writing through the slice writes into
            // the volume.
            entry = MakeView(*volume, t, 2, CallerBlock{}, s * sliceBytes);
            entry->SetComplete(true);
        }
        m_Volumes[index] = volume;
        return volume;
    }
    if (AskSource({PlaceKind::Volume, 0, t, n}))
        return IsVolumeSetUnlocked(t, n) ? GetVolumeDataUnlocked(t, n, block) : nullptr;
    // Nothing was found and no source could be asked. The new volume is marked complete although
    // nobody may have filled it, so that the next call returns this same item instead of
    // allocating another.
    ImageDataItemPointer volume = AllocateVolumeDataUnlocked(t, n, block);
    volume->SetComplete(true);
    return volume;
}

// Follows the same order as GetVolumeDataUnlocked one level up: the listed channel, one put
// together from its volumes, the source, then new memory.
Image::ImageDataItemPointer Image::GetChannelDataUnlocked(int n, const CallerBlock& block) const {
    if (!IsValidChannel(n))
        return nullptr;
    ImageDataItemPointer& entry = m_Channels[std::size_t(n)];
    if (entry && entry->IsComplete())
        return entry;
    if (IsChannelSetUnlocked(n)) {
        const unsigned int steps = m_Dimensions[3];
        // With one time step the volume's memory is the channel's memory, so the channel becomes a
        // view of the volume. The parent relation then runs from channel to volume, the reverse of
        // the usual one, which DropViewsInto has to allow for.
        if (steps <= 1) {
            ImageDataItemPointer volume = GetVolumeDataUnlocked(0, n, block);
            ImageDataItemPointer channel =
                MakeView(*volume, 0, m_ImageDescriptor->GetNumberOfDimensions(), block, 0);
            channel->SetComplete(true);
            m_Channels[std::size_t(n)] = channel;
            return channel;
        }
        const std::size_t volumeBytes = std::size_t(m_OffsetTable[3]) * PixelSize(n);
        // An incomplete channel from an earlier allocation is reused, as volumes may already be
        // views into it. A new root gets time step -1, since it belongs to no single step.
        ImageDataItemPointer channel = entry;
        if (!channel)
            channel = MakeRootItem(-1, n, m_ImageDescriptor->GetNumberOfDimensions(), CallerBlock{},
                                   std::size_t(m_OffsetTable[4]) * PixelSize(n));
        channel->SetComplete(true);
        auto* target = static_cast<unsigned char*>(channel->GetData());
        for (unsigned int t = 0; t < steps; ++t) {
            // Each volume may itself be combined from slices by this call. It gets an empty block,
            // because the caller's block describes the whole channel and not one volume.
            ImageDataItemPointer volume = GetVolumeDataUnlocked(int(t), n, CallerBlock{});
            if (!volume)
                return nullptr;
            if (volume->GetParent() == channel.GetPointer())
                continue;
            unsigned char* place = target + t * volumeBytes;
            if (volume->GetData() != place)
                std::memmove(place, volume->GetData(), volumeBytes);
            // From here the volume list refers to the channel's memory. Slices cleared below are
            // cut again from this view when they are next asked for.
            ImageDataItemPointer view = MakeView(*channel, int(t), 3, CallerBlock{}, t * volumeBytes);
            view->SetComplete(true);
            m_Volumes[VolumeIndex(int(t), n)] = view;
            // They may point into the old volume.
            for (unsigned int s = 0; s < m_Dimensions[2]; ++s)
                m_Slices[SliceIndex(int(s), int(t), n)] = nullptr;
        }
        m_Channels[std::size_t(n)] = channel;
        return channel;
    }
    // As for slices and volumes, the second search runs only if the source really set the channel,
    // so it ends without asking again.
    if (AskSource({PlaceKind::Channel, 0, 0, n}))
        return IsChannelSetUnlocked(n) ? GetChannelDataUnlocked(n, block) : nullptr;
    ImageDataItemPointer channel = AllocateChannelDataUnlocked(n, block);
    channel->SetComplete(true);
    return channel;
}

// ---- Allocate ----------------------------------------------------------------------------------

Image::ImageDataItemPointer Image::AllocateSliceDataUnlocked(int s, int t, int n,
                                                             const CallerBlock& block) const {
    if (!IsValidSlice(s, t, n))
        return nullptr;
    const std::size_t pixelSize = PixelSize(n);
    const std::size_t sliceOffset = std::size_t(s) * m_OffsetTable[2];
    ImageDataItemPointer slice;
    if (const ImageDataItemPointer& volume = m_Volumes[VolumeIndex(t, n)]) {
        slice = MakeView(*volume, t, 2, block, sliceOffset * pixelSize);
    } else if (const ImageDataItemPointer& channel = m_Channels[std::size_t(n)]) {
        slice =
            MakeView(*channel, t, 2, block, (sliceOffset + std::size_t(t) * m_OffsetTable[3]) * pixelSize);
    } else {
        // A slice is never allocated by itself: its volume comes first.
        ImageDataItemPointer volume =
            AllocateVolumeDataUnlocked(t, n, {nullptr, block.mode, block.adoptOnly});
        // The volume was allocated without the block, which holds one slice and not a volume; only
        // this view may take its bytes. The volume stays incomplete, so the other slices do not
        // count as set.
        slice = MakeView(*volume, t, 2, block, sliceOffset * pixelSize);
    }
    slice->SetComplete(true);
    m_Slices[SliceIndex(s, t, n)] = slice;
    return slice;
}

// The volume is listed but not marked complete; GetVolumeDataUnlocked or Import does that
// afterwards. Until then IsVolumeSet does not count it as set on its own.
Image::ImageDataItemPointer Image::AllocateVolumeDataUnlocked(int t, int n, const CallerBlock& block) const {
    if (!IsValidVolume(t, n))
        return nullptr;
    const std::size_t volumeBytes = std::size_t(m_OffsetTable[3]) * PixelSize(n);
    ImageDataItemPointer volume;
    // Any listed channel will do, complete or not, so that the volume lands at its place there and
    // need not be copied when the channel is combined.
    if (const ImageDataItemPointer& channel = m_Channels[std::size_t(n)])
        volume = MakeView(*channel, t, 3, block, std::size_t(t) * volumeBytes);
    else
        volume = MakeRootItem(t, n, 3, block, volumeBytes);
    m_Volumes[VolumeIndex(t, n)] = volume;
    return volume;
}

Image::ImageDataItemPointer Image::AllocateChannelDataUnlocked(int n, const CallerBlock& block) const {
    if (!IsValidChannel(n))
        return nullptr;
    // Of channel n's own pixel type, so a channel of another type than channel 0 has its own size.
    ImageDataItemPointer channel = MakeRootItem(-1, n, m_ImageDescriptor->GetNumberOfDimensions(), block,
                                                std::size_t(m_OffsetTable[4]) * PixelSize(n));
    // Replaces any earlier entry and leaves the item incomplete, for the caller to fill and mark.
    m_Channels[std::size_t(n)] = channel;
    return channel;
}

// ---- Public forms ------------------------------------------------------------------------------

Image::ImageDataItemPointer Image::GetLocked(const Place& place, const CallerBlock& block) const {
    auto lock = LockArrays();
    switch (place.kind) {
    case PlaceKind::Slice:
        return GetSliceDataUnlocked(place.s, place.t, place.n, block);
    case PlaceKind::Volume:
        return GetVolumeDataUnlocked(place.t, place.n, block);
    case PlaceKind::Channel:
        break;
    }
    return GetChannelDataUnlocked(place.n, block);
}

Image::ImageDataItemPointer Image::AllocateLocked(const Place& place, const CallerBlock& block) const {
    auto lock = LockArrays();
    switch (place.kind) {
    case PlaceKind::Slice:
        return AllocateSliceDataUnlocked(place.s, place.t, place.n, block);
    case PlaceKind::Volume:
        return AllocateVolumeDataUnlocked(place.t, place.n, block);
    case PlaceKind::Channel:
        break;
    }
    return AllocateChannelDataUnlocked(place.n, block);
}

// Must be called without the lock: the public tests it uses take the lock themselves.
bool Image::IsSetLocked(const Place& place) const {
    switch (place.kind) {
    case PlaceKind::Slice:
        return IsSliceSet(place.s, place.t, place.n);
    case PlaceKind::Volume:
        return IsVolumeSet(place.t, place.n);
    case PlaceKind::Channel:
        break;
    }
    return IsChannelSet(place.n);
}

Image::ImageDataItemPointer Image::GetSliceData(int s, int t, int n, void* data,
                                                ImportMemoryManagementType mode) const {
    // The block is released only after the item has been made, because a view copies its bytes
    // while it is being constructed. The same order holds in the five functions below.
    ImageDataItemPointer item = GetLocked({PlaceKind::Slice, s, t, n}, {data, mode, false});
    ReleaseManagedBlock(item, data, mode);
    return item;
}

Image::ImageDataItemPointer Image::GetVolumeData(int t, int n, void* data,
                                                 ImportMemoryManagementType mode) const {
    ImageDataItemPointer item = GetLocked({PlaceKind::Volume, 0, t, n}, {data, mode, false});
    ReleaseManagedBlock(item, data, mode);
    return item;
}

Image::ImageDataItemPointer Image::GetChannelData(int n, void* data, ImportMemoryManagementType mode) const {
    ImageDataItemPointer item = GetLocked({PlaceKind::Channel, 0, 0, n}, {data, mode, false});
    ReleaseManagedBlock(item, data, mode);
    return item;
}

Image::ImageDataItemPointer Image::AllocateSliceData(int s, int t, int n, void* data,
                                                     ImportMemoryManagementType mode) const {
    ImageDataItemPointer item = AllocateLocked({PlaceKind::Slice, s, t, n}, {data, mode, false});
    ReleaseManagedBlock(item, data, mode);
    return item;
}

Image::ImageDataItemPointer Image::AllocateVolumeData(int t, int n, void* data,
                                                      ImportMemoryManagementType mode) const {
    ImageDataItemPointer item = AllocateLocked({PlaceKind::Volume, 0, t, n}, {data, mode, false});
    ReleaseManagedBlock(item, data, mode);
    return item;
}

Image::ImageDataItemPointer Image::AllocateChannelData(int n, void* data,
                                                       ImportMemoryManagementType mode) const {
    ImageDataItemPointer item = AllocateLocked({PlaceKind::Channel, 0, 0, n}, {data, mode, false});
    ReleaseManagedBlock(item, data, mode);
    return item;
}

// ---- Imports -----------------------------------------------------------------------------------

void Image::DropViewsInto(const ImageDataItem* replaced, int n) const {
    // Parents can be chained: the channel of a single-step image is a view of its volume, which
    // may be a view of its only slice. Comparing direct parents would miss such entries, so both
    // sides are followed to the item that has no parent.
    const auto rootOf = [](const ImageDataItem* item) {
        while (item && item->GetParent())
            item = item->GetParent();
        return item;
    };
    // Every entry on the replaced item's memory: views of it, and views of the item it viewed.
    const ImageDataItem* root = rootOf(replaced);
    const auto onReplacedMemory = [&](const ImageDataItemPointer& item) {
        return item && rootOf(item) == root;
    };
    for (unsigned int t = 0; t < m_Dimensions[3]; ++t) {
        for (unsigned int s = 0; s < m_Dimensions[2]; ++s)
            if (ImageDataItemPointer& slice = m_Slices[SliceIndex(int(s), int(t), n)];
                onReplacedMemory(slice))
                slice = nullptr;
        if (ImageDataItemPointer& volume = m_Volumes[VolumeIndex(int(t), n)]; onReplacedMemory(volume))
            volume = nullptr;
    }
    // A channel that is a view of its only volume.
    if (ImageDataItemPointer& channel = m_Channels[std::size_t(n)]; onReplacedMemory(channel))
        channel = nullptr;
}

// Finds or allocates the item, copies the bytes unless the item adopted the block, then marks it
// and releases the block. Each helper takes the lock for itself, so this function must not hold it
// around them.
bool Image::Import(const Place& place, void* data, ImportMemoryManagementType mode) {
    const bool valid = place.kind == PlaceKind::Slice    ? IsValidSlice(place.s, place.t, place.n)
                       : place.kind == PlaceKind::Volume ? IsValidVolume(place.t, place.n)
                                                         : IsValidChannel(place.n);
    if (!valid)
        return false;
    // Only a root item may take the block over; the block's bytes are copied once, below.
    const CallerBlock block{data, mode, true};
    // Taken before anything is allocated, because allocating a slice lists it and would turn the
    // answer to true.
    const bool wasSet = IsSetLocked(place);
    ImageDataItemPointer item = wasSet ? GetLocked(place, block) : AllocateLocked(place, block);
    if (!item)
        return false;
    if (wasSet && !item->GetManageMemory()) {
        // Memory the image does not own is not written: the place gets an item of its own.
        const ImageDataItemPointer replaced = item;
        item = AllocateLocked(place, block);
        if (!item)
            return false;
        // The same address means that the new item is again a view at the same place of a volume
        // or channel, so the other views still fit. A different address leaves older entries on
        // the replaced memory, where they would go on showing the previous pixels.
        if (item->GetData() != replaced->GetData()) {
            auto lock = LockArrays();
            DropViewsInto(replaced, place.n);
        }
    }
    // Uses the pixel type of the place's own channel. The test against the item's size comes
    // before the copy, so an item that is too small is never overrun.
    const std::size_t bytes = PlaceBytes(place);
    // Equal addresses mean that the item uses the block in place and there is nothing to copy. A
    // null block leaves the pixels as they are, but the place is still marked as set below.
    if (data && item->GetData() != data) {
        if (bytes > item->GetSize())
            KOVA_THROW_EXCEPTION("An import of " << bytes << " bytes does not fit its item of "
                                                 << item->GetSize() << " bytes.");
        std::memcpy(item->GetData(), data, bytes);
    }
    if (wasSet)
        item->Modified();
    // Allocation leaves volumes and channels incomplete, so without this the imported pixels would
    // not count as set. Slices were already marked when they were allocated or found.
    if (place.kind != PlaceKind::Slice)
        item->SetComplete(true);
    if (wasSet)
        Modified();
    // Must come after the copy above, which still reads the block.
    ReleaseManagedBlock(item, data, mode);
    return true;
}

bool Image::SetImportSlice(void* data, int s, int t, int n, ImportMemoryManagementType mode) {
    return Import({PlaceKind::Slice, s, t, n}, data, mode);
}

// The 0 only fills the slice field, which is not read for a volume; the channel form does the same
// for slice and time step.
bool Image::SetImportVolume(void* data, int t, int n, ImportMemoryManagementType mode) {
    return Import({PlaceKind::Volume, 0, t, n}, data, mode);
}

bool Image::SetImportChannel(void* data, int n, ImportMemoryManagementType mode) {
    return Import({PlaceKind::Channel, 0, 0, n}, data, mode);
}

bool Image::SetSlice(const void* data, int s, int t, int n) {
    // A copying import never writes to the caller's block.
    return SetImportSlice(const_cast<void*>(data), s, t, n, CopyImportedMemory);
}

bool Image::SetVolume(const void* data, int t, int n) {
    return SetImportVolume(const_cast<void*>(data), t, n, CopyImportedMemory);
}

bool Image::SetChannel(const void* data, int n) {
    return SetImportChannel(const_cast<void*>(data), n, CopyImportedMemory);
}

// ---- Pixels for the rest of the program ----------------------------------------------------------

bool Image::PrepareForPixels() const {
    if (IsInitialized())
        return true;
    itk::ProcessObject::Pointer source = GetSource();
    if (!source)
        return false;
    if (!IsSourceUpdating(source))
        source->UpdateOutputInformation();
    return true;
}

vtkImageData* Image::VtkImageDataOfVolume(int t, int n, bool writable) const {
    if (!PrepareForPixels())
        return nullptr;
    // Goes through the get form, so a volume that is not set yet is cut out, combined, requested
    // from the source or allocated here.
    ImageDataItemPointer volume = GetVolumeData(t, n, nullptr, CopyImportedMemory);
    if (!volume)
        return nullptr;
    // The item stays in the volume list, so its image data outlives this call.
    if (writable)
        return volume->GetVtkImageAccessor(Image::Pointer(const_cast<Image*>(this)))->GetVtkImageData();
    // The const reference selects the const overload of GetVtkImageAccessor, and with it the read
    // accessor; calling through the pointer as above would give the write accessor.
    const ImageDataItem& constVolume = *volume;
    return const_cast<vtkImageData*>(constVolume.GetVtkImageAccessor(ConstPointer(this))->GetVtkImageData());
}

vtkImageData* Image::GetVtkImageData(int t, int n) {
    return VtkImageDataOfVolume(t, n, true);
}

vtkImageData* Image::GetVtkImageData(int t, int n) const {
    return VtkImageDataOfVolume(t, n, false);
}

void* Image::GetData() {
    if (!PrepareForPixels())
        return nullptr;
    // Keeps a reference to channel 0's item, so the returned address does not depend on the
    // channel list alone. With several time steps held as separate volumes, this call copies them
    // into one block.
    m_CompleteData = GetChannelData(0, nullptr, CopyImportedMemory);
    return m_CompleteData ? m_CompleteData->GetData() : nullptr;
}

// Returns a copy made under the accessors' own lock, so callers can walk it without holding that
// lock. The pointers are raw and do not keep the accessors alive.
std::vector<ImageAccessorBase*> Image::GetVtkAccessors() const {
    std::lock_guard<std::mutex> lock(m_VtkAccessorsLock);
    return m_VtkAccessors;
}

} // namespace kova
