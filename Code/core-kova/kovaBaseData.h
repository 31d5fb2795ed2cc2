// kova::BaseData: the base of every data object a data node carries (images, surfaces, plane geometry
// data). It is an ITK data object with a time geometry (one spatial geometry per time step, always
// wrapped into a time geometry when a single geometry is set) and a property list of its own. A change
// of the time geometry becomes a change of the data object the first time its GetMTime() is read.
#pragma once

#include "core-kova/kovaBaseGeometry.h"
#include "core-kova/kovaPropertyList.h"
#include "core-kova/kovaTimeGeometry.h"

#include <itkDataObject.h>

namespace kova {

class BaseData : public itk::DataObject {
public:
    KOVA_CLASS_ITK_PARENT(BaseData, itk::DataObject, "DataObject", "Object");

    // Left to each kind of data.
    void SetRequestedRegionToLargestPossibleRegion() override = 0;
    bool RequestedRegionIsOutsideOfTheBufferedRegion() override = 0;
    bool VerifyRequestedRegion() override = 0;
    void SetRequestedRegion(const itk::DataObject* data) override = 0;

    // Grows the time geometry to `timeSteps` steps (a proportional one only; another kind throws a
    // kova::Exception and stays); without a time geometry, InitializeTimeGeometry(timeSteps).
    virtual void Expand(unsigned int timeSteps);
    virtual bool IsInitialized() const { return m_Initialized; }
    // ClearData(), then InitializeEmpty().
    virtual void Clear();
    // Not initialised, whatever the step; subclasses refine it.
    virtual bool IsEmptyTimeStep(unsigned int t) const;
    // Not initialised, or no time geometry after the information update, or every step empty (also
    // with no steps at all).
    virtual bool IsEmpty() const;
    // Wraps the geometry into a new proportional time geometry of one step; null installs an empty
    // proportional time geometry.
    virtual void SetGeometry(BaseGeometry* geometry);
    // Null removes the time geometry. Marks the object modified even when the pointer is unchanged.
    virtual void SetTimeGeometry(TimeGeometry* timeGeometry);
    // The setters above with a clone. A null argument throws a kova::Exception.
    virtual void SetClonedGeometry(const BaseGeometry* geometry);
    virtual void SetClonedTimeGeometry(const TimeGeometry* timeGeometry);
    // Replaces step t's geometry with a clone, without marking this object modified; nothing happens
    // without a time geometry or with a null geometry.
    virtual void SetClonedGeometry(const BaseGeometry* geometry, unsigned int t);
    // Moves every step's geometry (not this object's time); nothing happens without a time geometry.
    virtual void SetOrigin(const Point3D& origin);

    TimeGeometry* GetTimeGeometry() const { return m_TimeGeometry; }
    // The region set to the largest, the information updated, then the time geometry (may be null).
    TimeGeometry* GetUpdatedTimeGeometry();
    // Step t's geometry, or null without a time geometry.
    BaseGeometry* GetGeometry(unsigned int t = 0) const;
    PropertyList* GetPropertyList() const { return m_PropertyList; }

    // The source's information first (when there is one), then the time geometry's bounding box.
    void UpdateOutputInformation() override;
    // The own time, moved past the time geometry's when that is newer (which also sends ModifiedEvent).
    itk::ModifiedTimeType GetMTime() const override;
    // Takes a clone of the other's property list and, when it has one, of its time geometry; throws
    // ITK's error for anything that is not a kova::BaseData.
    void CopyInformation(const itk::DataObject* data) override;
    // Throws ITK's error: the base class cannot be grafted.
    void Graft(const itk::DataObject* data) override;

protected:
    // Initialised, an empty proportional time geometry, an empty property list.
    BaseData();
    // Clones of the other's time geometry and property list.
    BaseData(const BaseData& other);
    ~BaseData() override;

    // Every step of a fresh proportional layout shares one new Geometry3D. Without a time geometry a
    // new proportional one is made first.
    virtual void InitializeTimeGeometry(unsigned int timeSteps = 1);
    virtual void InitializeTimeSlicedGeometry(unsigned int timeSteps = 1);
    // Releases the data and ends the initialised state, once.
    virtual void ClearData();
    virtual void InitializeEmpty();

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

    bool m_Initialized = true;

private:
    TimeGeometry::Pointer m_TimeGeometry;
    PropertyList::Pointer m_PropertyList;
};

} // namespace kova
