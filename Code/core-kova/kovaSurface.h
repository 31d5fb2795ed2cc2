// kova::Surface: a data object holding one polygon mesh (vtkPolyData) per time step, with the bounding
// box of each step's geometry following its mesh. The surface keeps one counted reference to every
// mesh it holds; a mesh handed in stays shared with the caller. kovaSurfaceSource.h holds the pipeline
// source whose output is a surface.
//
// Pipeline regions are ITK's five-dimensional image regions, of which a surface uses dimension 3 only:
// the time steps.
#pragma once

#include "core-kova/kovaBaseData.h"

#include <itkImageRegion.h>
#include <vtkSmartPointer.h>

#include <vector>

class vtkPolyData;

namespace kova {

class Surface : public BaseData {
public:
    KOVA_CLASS(Surface, BaseData);
    KOVA_NEW(Self);

    using RegionType = itk::ImageRegion<5>;

    // The source's information first (when there is one), then the bounding boxes when a mesh or the
    // number of steps changed since they were computed, otherwise the time geometry's update.
    void UpdateOutputInformation() override;
    // Index 0 and the number of time steps in dimension 3.
    void SetRequestedRegionToLargestPossibleRegion() override;
    // The requested steps start before 0, run past the last mesh or include a step without one.
    bool RequestedRegionIsOutsideOfTheBufferedRegion() override;
    // The requested steps lie within the meshes.
    bool VerifyRequestedRegion() override;
    // The base data's information and the other surface's largest possible region; anything but a
    // surface throws and changes nothing.
    void CopyInformation(const itk::DataObject* data) override;
    // Copies the requested region of another surface; anything else throws a kova::Exception.
    void SetRequestedRegion(const itk::DataObject* data) override;
    // Takes over deep copies of another surface's meshes (a step without a mesh stays without one).
    void Graft(const itk::DataObject* data) override;
    // Grows to `timeSteps` steps, new steps without a mesh.
    void Expand(unsigned int timeSteps) override;
    // Not for an uninitialised surface; otherwise true when the step has no mesh (also beyond the last
    // step) or a mesh without lines, polygons, strips and vertices (points alone do not count).
    bool IsEmptyTimeStep(unsigned int t) const override;

    const RegionType& GetRequestedRegion() const { return m_RequestedRegion; }
    // Null beyond the last step. A step without a mesh is first asked of the source, if there is one.
    // The caller receives no reference.
    virtual vtkPolyData* GetVtkPolyData(unsigned int t = 0) const;
    // Null throws a kova::Exception.
    virtual void SetRequestedRegion(const RegionType* region);
    // Grows the surface to t + 1 steps and stores the mesh at step t (null empties it). Storing the mesh
    // the step already holds changes nothing; anything else marks the surface modified and recomputes
    // the bounding boxes.
    virtual void SetVtkPolyData(vtkPolyData* mesh, unsigned int t = 0);
    // Exchanges the meshes, both regions and the stale flag; the base data stays with each surface.
    virtual void Swap(Surface& other);

    // Sets each step's bounds to its mesh's (a zero box for a step without a mesh or without points).
    // Throws a kova::Exception when the time geometry is missing or its steps do not match the meshes.
    void CalculateBoundingBox();

protected:
    // One step, without a mesh, initialised.
    Surface();
    // Clones of the base data and deep copies of the meshes.
    Surface(const Surface& other);
    ~Surface() override;

    itk::LightObject::Pointer InternalClone() const override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;
    // Releases every mesh, then the base data's release.
    void ClearData() override;
    // One step without a mesh, initialised again.
    void InitializeEmpty() override;

private:
    const RegionType& RefreshedLargestPossibleRegion() const;

    std::vector<vtkSmartPointer<vtkPolyData>> m_PolyDatas;
    mutable RegionType m_LargestPossibleRegion;
    RegionType m_RequestedRegion;
    bool m_CalculateBoundingBox = false;
};

} // namespace kova
