// kova::DisplayGeometry: the mapping between a 2D renderer's world plane (millimetres) and the pixels
// of its viewport, world 2D = OriginInMM + ScaleFactorMMPerDisplayUnit × display, with the limits that
// keep the visible rectangle sensible while the user zooms and pans. Display coordinates start at the
// lower-left corner with y upwards; "UL" display coordinates start at the upper-left with y downwards.
//
// It derives from kova::PlaneGeometry but its own plane part plays no part in the mapping: the world
// plane it refers to bounds zooming and panning, and Map and Project are forwarded to it. Cloning
// shares the object. Values that are not finite numbers are refused (the call answers false and the
// mapping stays); display sizes of 0 become 1 and scales below 1e-4 mm per unit become 1e-4.
#pragma once

#include "core-kova/kovaPlaneGeometry.h"

namespace kova {

class DisplayGeometry : public PlaneGeometry {
public:
    KOVA_CLASS(DisplayGeometry, PlaneGeometry);
    KOVA_NEW(Self);

    // The renderer's world plane, held by a counted reference; always a modification notice.
    virtual void SetWorldGeometry(const PlaneGeometry* worldGeometry);
    virtual const PlaneGeometry* GetWorldGeometry() const { return m_WorldGeometry; }
    // A world plane is set and valid.
    bool IsValid() const override;
    // Never older than the world plane: a newer world plane marks this geometry modified first.
    itk::ModifiedTimeType GetMTime() const override;

    // The origin setters, SetScaleFactor, MoveBy and Zoom answer false when the limits had to correct
    // the result (or the value was refused), true when it stands as asked.
    virtual bool SetOriginInMM(const Vector2D& originInMM);
    virtual bool SetOriginInDisplayUnits(const Vector2D& originInDisplayUnits);
    virtual Vector2D GetOriginInMM() const { return m_OriginInMM; }
    virtual Vector2D GetOriginInDisplayUnits() const { return m_OriginInDisplayUnits; }
    // Resizes the display; with keepDisplayedRegion the world point at the centre stays there and the
    // displayed diagonal in millimetres stays the same.
    virtual void SetSizeInDisplayUnits(unsigned int width, unsigned int height,
                                       bool keepDisplayedRegion = true);
    virtual Vector2D GetSizeInDisplayUnits() const { return m_SizeInDisplayUnits; }
    virtual Vector2D GetSizeInMM() const { return m_SizeInMM; }
    unsigned int GetDisplayWidth() const;
    unsigned int GetDisplayHeight() const;

    // Switching the limits on refits at once.
    virtual void SetConstrainZoomingAndPanning(bool constrain);
    virtual bool GetConstrainZommingAndPanning() const { return m_ConstrainZoomingAndPanning; }
    // Zoom-out and zoom-in limits as fractions of the world extent, taken per axis; no refit.
    virtual ScalarType GetMaxWorldViewPercentage() const { return m_MaxWorldViewPercentage; }
    virtual void SetMaxWorldViewPercentage(ScalarType percentage);
    virtual ScalarType GetMinWorldViewPercentage() const { return m_MinWorldViewPercentage; }
    virtual void SetMinWorldViewPercentage(ScalarType percentage);

    virtual bool SetScaleFactor(ScalarType mmPerDisplayUnit);
    ScalarType GetScaleFactorMMPerDisplayUnit() const { return m_ScaleFactorMMPerDisplayUnit; }
    // A factor above 1 zooms in, keeping the world point under the centre in place.
    virtual bool Zoom(ScalarType factor, const Point2D& centerInDisplayUnits);
    // Zooms so that the world point focusInMM ends up at focusInDisplayUnits.
    virtual bool ZoomWithFixedWorldCoordinates(ScalarType factor, const Point2D& focusInDisplayUnits,
                                               const Point2D& focusInMM);
    virtual bool MoveBy(const Vector2D& shiftInDisplayUnits);
    // Shows the whole world plane, centred; nothing without a valid world plane of positive extents.
    virtual void Fit();

    virtual void DisplayToWorld(const Point2D& pointInDisplayUnits, Point2D& pointInMM) const;
    virtual void WorldToDisplay(const Point2D& pointInMM, Point2D& pointInDisplayUnits) const;
    virtual void DisplayToWorld(const Vector2D& vectorInDisplayUnits, Vector2D& vectorInMM) const;
    virtual void WorldToDisplay(const Vector2D& vectorInMM, Vector2D& vectorInDisplayUnits) const;
    virtual void ULDisplayToMM(const Point2D& pointInULDisplay, Point2D& pointInMM) const;
    virtual void MMToULDisplay(const Point2D& pointInMM, Point2D& pointInULDisplay) const;
    virtual void ULDisplayToMM(const Vector2D& vectorInULDisplay, Vector2D& vectorInMM) const;
    virtual void MMToULDisplay(const Vector2D& vectorInMM, Vector2D& vectorInULDisplay) const;
    // y flipped about the display height (truncated to whole units); each is its own inverse.
    virtual void ULDisplayToDisplay(const Point2D& pointInULDisplay, Point2D& pointInDisplay) const;
    virtual void DisplayToULDisplay(const Point2D& pointInDisplay, Point2D& pointInULDisplay) const;
    virtual void ULDisplayToDisplay(const Vector2D& vectorInULDisplay, Vector2D& vectorInDisplay) const;
    virtual void DisplayToULDisplay(const Vector2D& vectorInDisplay, Vector2D& vectorInULDisplay) const;

    // Applies the zoom and pan limits against the world plane's extents; true when it changed the
    // scale or the origin (a world narrower than the view is re-centred, and reported, every time).
    // Nothing happens while the limits are off, without a world plane, or inside another refit.
    virtual bool RefitVisibleRect();

    // The world plane's forms; without a world plane the point and vector forms answer false and the
    // others leave their output alone.
    bool Map(const Point3D& pointInMM, Point2D& pointOnPlaneInMM) const override;
    void Map(const Point2D& pointOnPlaneInMM, Point3D& pointInMM) const override;
    bool Map(const Point3D& at, const Vector3D& vectorInMM, Vector2D& vectorOnPlaneInMM) const override;
    void Map(const Point2D& at, const Vector2D& vectorOnPlaneInMM, Vector3D& vectorInMM) const override;
    bool Project(const Point3D& pointInMM, Point3D& projectedPointInMM) const override;
    bool Project(const Point3D& at, const Vector3D& vectorInMM, Vector3D& projectedVectorInMM) const override;
    bool Project(const Vector3D& vectorInMM, Vector3D& projectedVectorInMM) const override;
    // The own plane part's test, always against its bounding box.
    bool IsAbove(const Point3D& pointInMM, bool considerBoundingBox = false) const override;

protected:
    DisplayGeometry();
    ~DisplayGeometry() override;

    // The geometry itself: whoever clones a display geometry shares it.
    itk::LightObject::Pointer InternalClone() const override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    // The body of RefitVisibleRect, run while the refit flag is up; true when it changed something.
    bool ApplyVisibleRectLimits();

    Vector2D m_OriginInMM;
    Vector2D m_OriginInDisplayUnits;
    ScalarType m_ScaleFactorMMPerDisplayUnit = 1.0f;
    Vector2D m_SizeInMM;
    Vector2D m_SizeInDisplayUnits;
    itk::SmartPointer<const PlaneGeometry> m_WorldGeometry;
    bool m_ConstrainZoomingAndPanning = true;
    ScalarType m_MaxWorldViewPercentage = 1.0f;
    ScalarType m_MinWorldViewPercentage = 0.1f;
};

} // namespace kova
