// Helpers of the image tests: the two pixel types of cube volumes, caller blocks filled with a
// pattern that tells every byte apart, pages that fault on any read or write (or on any write), and a
// minimal pipeline source that records what the image asked of it.
#pragma once

#include "core-kova/kovaBaseDataSource.h"
#include "core-kova/kovaImage.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace kova::test {

inline PixelType UShortType() {
    return MakeScalarPixelType(ComponentType::UnsignedShort);
}

inline PixelType RgbType() {
    return MakeScalarPixelType(ComponentType::UnsignedChar, 3);
}

// The byte at `index` of the pattern `seed`: consecutive bytes differ, and so do equal offsets of
// different seeds.
inline unsigned char PatternByte(std::size_t index, unsigned int seed) {
    return static_cast<unsigned char>((index * 7 + index / 251 + seed * 31 + 1) & 0xFF);
}

// A caller's block made with array new, as the memory modes expect, filled with a pattern.
inline unsigned char* NewBlock(std::size_t bytes, unsigned int seed) {
    auto* block = new unsigned char[bytes];
    for (std::size_t i = 0; i < bytes; ++i)
        block[i] = PatternByte(i, seed);
    return block;
}

// Whether `bytes` bytes at `memory` hold the pattern `seed`, starting at pattern index `from`.
inline ::testing::AssertionResult HoldsPattern(const void* memory, std::size_t bytes, unsigned int seed,
                                               std::size_t from = 0) {
    const auto* data = static_cast<const unsigned char*>(memory);
    for (std::size_t i = 0; i < bytes; ++i)
        if (data[i] != PatternByte(from + i, seed))
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int(data[i]) << ", not " << int(PatternByte(from + i, seed))
                   << " of pattern " << seed;
    return ::testing::AssertionSuccess();
}

// Whole pages mapped with the given protection: PROT_NONE faults on any access, PROT_READ on any
// write, so a test proves that code leaves such memory alone by not crashing.
class ProtectedPages {
public:
    ProtectedPages(std::size_t bytes, int protection)
        : m_Bytes(RoundedUp(bytes)) {
        m_Memory = mmap(nullptr, m_Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_Memory == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        std::memset(m_Memory, 0x5A, m_Bytes);
        mprotect(m_Memory, m_Bytes, protection);
    }
    ~ProtectedPages() { munmap(m_Memory, m_Bytes); }
    ProtectedPages(const ProtectedPages&) = delete;
    ProtectedPages& operator=(const ProtectedPages&) = delete;

    unsigned char* data() const { return static_cast<unsigned char*>(m_Memory); }

private:
    static std::size_t RoundedUp(std::size_t bytes) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        return (bytes + page - 1) / page * page + (bytes == 0 ? page : 0);
    }

    std::size_t m_Bytes;
    void* m_Memory = nullptr;
};

// A source of one image output that produces nothing: it records the region the image requested
// and how often it ran and was asked for its information.
class RecordingImageSource : public BaseDataSource {
public:
    KOVA_CLASS(RecordingImageSource, BaseDataSource);
    KOVA_NEW(Self);

    itk::DataObject::Pointer MakeOutput(DataObjectPointerArraySizeType) override {
        return Image::New().GetPointer();
    }
    itk::DataObject::Pointer MakeOutput(const DataObjectIdentifierType&) override {
        return Image::New().GetPointer();
    }
    void UpdateOutputInformation() override {
        ++informationUpdates;
        BaseDataSource::UpdateOutputInformation();
    }

    Image* GetOutput() { return static_cast<Image*>(GetPrimaryOutput()); }

    int runs = 0;
    int informationUpdates = 0;
    SlicedData::RegionType requested;

protected:
    RecordingImageSource() {
        SetNumberOfRequiredOutputs(1);
        SetNthOutput(0, MakeOutput(0));
    }
    // Read while the request travels up the pipeline: before the data is generated ITK releases the
    // output, which requests its largest region again.
    void EnlargeOutputRequestedRegion(itk::DataObject* output) override {
        requested = static_cast<Image*>(output)->GetRequestedRegion();
    }
    void GenerateData() override { ++runs; }
};

} // namespace kova::test
