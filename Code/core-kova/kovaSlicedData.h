// kova::SlicedData: the abstract base of data made of slices, volumes and channels (kovaImage.h is its
// one subclass). It keeps three five-axis regions in ITK's pipeline sense (x, y, slice, time step,
// channel): what exists, what a consumer asked for and what is held; tells from the subclass's
// is-set tests whether a requested region is available; and turns any geometry it is given into a
// time geometry of one step over a stack of slices.
#pragma once

#include "core-kova/kovaBaseData.h"

#include <itkImageRegion.h>

namespace itk {
class ProcessObject;
}

namespace kova {

class SlicedGeometry3D;

class SlicedData : public BaseData {
public:
    KOVA_CLASS(SlicedData, BaseData);

    using RegionType = itk::ImageRegion<5>;
    using IndexType = RegionType::IndexType;
    using SizeType = RegionType::SizeType;

    void UpdateOutputInformation() override;
    // Releases the data (ITK's ReleaseData) when it is older than the pipeline or was released.
    void PrepareForNewData() override;
    // Copies the largest possible region into the requested one, once there is a geometry for step 0.
    void SetRequestedRegionToLargestPossibleRegion() override;
    // Whole channels when all time steps are requested, whole volumes when all slices are, single
    // slices otherwise.
    bool RequestedRegionIsOutsideOfTheBufferedRegion() override;
    bool VerifyRequestedRegion() override;
    // Anything but sliced data throws ITK's error (after the base data's part has taken effect).
    void CopyInformation(const itk::DataObject* data) override;
    // Anything but sliced data throws ITK's error and leaves the region.
    void SetRequestedRegion(const itk::DataObject* data) override;
    // Any geometry becomes one time step over a stack of slices (see the Image for the warning).
    void SetGeometry(BaseGeometry* geometry) override;
    // Moves every step's stack; an evenly spaced stack moves every slice with it.
    void SetOrigin(const Point3D& origin) override;

    // Null throws ITK's error; use largest possible region only is cleared either way.
    virtual void SetRequestedRegion(RegionType* region);
    virtual const RegionType& GetRequestedRegion() const { return m_RequestedRegion; }
    virtual bool IsSliceSet(int s = 0, int t = 0, int n = 0) const = 0;
    virtual bool IsVolumeSet(int t = 0, int n = 0) const = 0;
    virtual bool IsChannelSet(int n = 0) const = 0;
    virtual void SetSpacing(const float spacing[3]);
    virtual void SetSpacing(Vector3D spacing);

    const RegionType& GetLargestPossibleRegion() const { return m_LargestPossibleRegion; }
    bool IsRequestedRegionInitialized() const { return m_RequestedRegionInitialized; }
    bool GetUseLargestPossibleRegionOnly() const { return m_UseLargestPossibleRegionOnly; }
    // Step t's geometry when it is a stack of slices; null otherwise or without a time geometry. The
    // time geometry keeps it alive.
    SlicedGeometry3D* GetSlicedGeometry(unsigned int t = 0) const;

protected:
    SlicedData();
    SlicedData(const SlicedData& other);
    ~SlicedData() override;

    void SetLargestPossibleRegion(const RegionType& region) { m_LargestPossibleRegion = region; }
    // A region the data asks its source for: stored and marked initialised.
    void RequestRegion(const RegionType& region);

private:
    RegionType m_LargestPossibleRegion;
    RegionType m_RequestedRegion;
    bool m_RequestedRegionInitialized = false;
    RegionType m_BufferedRegion;
    bool m_UseLargestPossibleRegionOnly = false;
};

// Whether a source's Update is running (ITK's updating flag); false for null.
bool IsSourceUpdating(const itk::ProcessObject* source);

} // namespace kova
