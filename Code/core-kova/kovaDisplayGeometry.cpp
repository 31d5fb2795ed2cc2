// kova::DisplayGeometry: the origin, scale and size setters, the visible-rectangle limits they all end
// in, zooming, panning, fitting and resizing, and the conversions between display units, upper-left
// display units and world-plane millimetres.
#include "core-kova/kovaDisplayGeometry.h"

#include <cmath>

namespace kova {

namespace {

// Lower bound that SetScaleFactor puts in place of any smaller finite scale, zero and negative
// values included. It keeps the division by the scale in WorldToDisplay finite: the reciprocal
// stays at about 10000 or less.
constexpr ScalarType minimumScale = 1e-4f;

// True while a refit runs, in any display geometry: a refit started from inside a refit (the setters
// it calls end in one) returns at once. Display geometries live on the main thread only.
bool inRecalculate = false;

// Holds the refit flag up for the length of a block. The destructor lowers it on every way out, an
// exception included, because a flag left up would switch off the limits of all display
// geometries. Copying is barred, since a dying copy would lower the flag while the refit still
// runs.
class RecalculateScope {
public:
    RecalculateScope() { inRecalculate = true; }
    ~RecalculateScope() { inRecalculate = false; }
    RecalculateScope(const RecalculateScope&) = delete;
    RecalculateScope& operator=(const RecalculateScope&) = delete;
};

template <class T>
bool isFinite2(const T& value) {
    return std::isfinite(value[0]) && std::isfinite(value[1]);
}

Vector2D vector2(ScalarType x, ScalarType y) {
    Vector2D v;
    v[0] = x;
    v[1] = y;
    return v;
}

} // namespace

DisplayGeometry::DisplayGeometry()
    : m_OriginInMM(0.0f)
    , m_OriginInDisplayUnits(0.0f)
    , m_SizeInMM(1.0f)
    , m_SizeInDisplayUnits(10.0f) {}

DisplayGeometry::~DisplayGeometry() = default;

// The const_cast is needed because the returned pointer refers to a non-const object. A change
// made through the "clone" is a change to this geometry.
itk::LightObject::Pointer DisplayGeometry::InternalClone() const {
    return const_cast<Self*>(this);
}

// Does not refit: the view meets the extents of the new plane at the next setter that ends in
// RefitVisibleRect, or when Fit is called.
void DisplayGeometry::SetWorldGeometry(const PlaneGeometry* worldGeometry) {
    m_WorldGeometry = worldGeometry;
    Modified();
}

bool DisplayGeometry::IsValid() const {
    return m_WorldGeometry && m_WorldGeometry->IsValid();
}

// Compares with the object's own stamp, not with this override, which would recurse. ITK stamps
// come from one increasing counter, so after Modified the own stamp is newer than the plane's and
// the next call leaves it alone until the plane changes again.
itk::ModifiedTimeType DisplayGeometry::GetMTime() const {
    if (m_WorldGeometry && m_WorldGeometry->GetMTime() > itk::Object::GetMTime())
        Modified();
    return itk::Object::GetMTime();
}

// Keeps the origin in both units: at a scale of 0.5 an origin of 10 mm is also stored as 20
// display units. Both forms are computed and tested before either member is written, so a refused
// value changes nothing. Inside a running refit the last call returns false at once, and the
// setter then answers true.
bool DisplayGeometry::SetOriginInMM(const Vector2D& originInMM) {
    Vector2D originInDisplayUnits;
    WorldToDisplay(originInMM, originInDisplayUnits);
    if (!isFinite2(originInMM) || !isFinite2(originInDisplayUnits))
        return false;
    m_OriginInMM = originInMM;
    m_OriginInDisplayUnits = originInDisplayUnits;
    Modified();
    return !RefitVisibleRect();
}

bool DisplayGeometry::SetOriginInDisplayUnits(const Vector2D& originInDisplayUnits) {
    Vector2D originInMM;
    DisplayToWorld(originInDisplayUnits, originInMM);
    if (!isFinite2(originInDisplayUnits) || !isFinite2(originInMM))
        return false;
    m_OriginInDisplayUnits = originInDisplayUnits;
    m_OriginInMM = originInMM;
    Modified();
    return !RefitVisibleRect();
}

// Works in three steps: remember the world point at the old centre, take the new size at the
// unchanged scale, then move and zoom so that point and diagonal are restored. Both corrections go
// through the limits, which may have the last word. Without keepDisplayedRegion neither origin nor
// scale changes and no refit runs.
void DisplayGeometry::SetSizeInDisplayUnits(unsigned int width, unsigned int height,
                                            bool keepDisplayedRegion) {
    const Vector2D oldSizeInMM = m_SizeInMM;
    Point2D centerInMM;
    if (keepDisplayedRegion) {
        Point2D center;
        center[0] = m_SizeInDisplayUnits[0] * 0.5f;
        center[1] = m_SizeInDisplayUnits[1] * 0.5f;
        DisplayToWorld(center, centerInMM);
    }
    m_SizeInDisplayUnits = vector2(static_cast<ScalarType>(width == 0 ? 1 : width),
                                   static_cast<ScalarType>(height == 0 ? 1 : height));
    m_SizeInMM = m_SizeInDisplayUnits * m_ScaleFactorMMPerDisplayUnit;
    if (keepDisplayedRegion) {
        Point2D position;
        WorldToDisplay(centerInMM, position);
        Point2D newCenter;
        newCenter[0] = m_SizeInDisplayUnits[0] * 0.5f;
        newCenter[1] = m_SizeInDisplayUnits[1] * 0.5f;
        // Position is where the remembered point now appears. Widening from 300 to 600 units
        // leaves it at 150 while the new centre is 300, so the shift is -150 units: the origin
        // moves left and the point lands on 300.
        MoveBy(position - newCenter);
        // Read after MoveBy, whose refit may have changed the scale and with it m_SizeInMM. For
        // example, 300 × 400 units at scale 1 have a diagonal of 500 mm; at 600 × 800 it is 1000
        // mm, so the factor is 2, the scale becomes 0.5 and the diagonal is 500 mm again.
        const double diagonal = std::hypot(double(m_SizeInMM[0]), double(m_SizeInMM[1]));
        const double oldDiagonal = std::hypot(double(oldSizeInMM[0]), double(oldSizeInMM[1]));
        Zoom(static_cast<ScalarType>(diagonal / oldDiagonal), newCenter);
    }
    Modified();
}

// The largest unsigned sizes round up to 2^32 as floats: they come back as the largest unsigned value.
unsigned int DisplayGeometry::GetDisplayWidth() const {
    return TruncatedCount(m_SizeInDisplayUnits[0]);
}

unsigned int DisplayGeometry::GetDisplayHeight() const {
    return TruncatedCount(m_SizeInDisplayUnits[1]);
}

void DisplayGeometry::SetConstrainZoomingAndPanning(bool constrain) {
    m_ConstrainZoomingAndPanning = constrain;
    if (constrain)
        RefitVisibleRect();
}

void DisplayGeometry::SetMaxWorldViewPercentage(ScalarType percentage) {
    if (!std::isfinite(percentage) || percentage == m_MaxWorldViewPercentage)
        return;
    m_MaxWorldViewPercentage = percentage;
    Modified();
}

void DisplayGeometry::SetMinWorldViewPercentage(ScalarType percentage) {
    if (!std::isfinite(percentage) || percentage == m_MinWorldViewPercentage)
        return;
    m_MinWorldViewPercentage = percentage;
    Modified();
}

// The only place that writes the scale, together with the size in millimetres that depends on it.
// It raises no modification notice itself: one comes from the refit if that corrects something, or
// from the origin setter that Zoom and Fit call afterwards.
bool DisplayGeometry::SetScaleFactor(ScalarType mmPerDisplayUnit) {
    // NaN passes the lower bound (every comparison with it is false); it is refused, as is a scale
    // that makes the displayed size overflow.
    const ScalarType scale = double(mmPerDisplayUnit) < 0.0001 ? minimumScale : mmPerDisplayUnit;
    const Vector2D sizeInMM = m_SizeInDisplayUnits * scale;
    if (!std::isfinite(mmPerDisplayUnit) || !isFinite2(sizeInMM))
        return false;
    m_ScaleFactorMMPerDisplayUnit = scale;
    m_SizeInMM = sizeInMM;
    return !RefitVisibleRect();
}

bool DisplayGeometry::Zoom(ScalarType factor, const Point2D& centerInDisplayUnits) {
    if (!std::isfinite(factor) || !isFinite2(centerInDisplayUnits))
        return false;
    // A factor of 0 gives an infinite scale, which is refused. When the refit inside corrects the
    // view the answer is also false, and the zoom ends here with the origin that the refit left.
    if (!SetScaleFactor(m_ScaleFactorMMPerDisplayUnit / factor))
        return false;
    // The scale is already the new one here, so the formula moves the origin by the millimetres
    // the centre would otherwise slip. With origin 0, scale 1, factor 2 and centre 100 the scale
    // is 0.5 and the origin becomes 0 - 100 × (1 - 2) × 0.5 = 50; the centre still shows 50 + 100
    // × 0.5 = 100 mm.
    const Vector2D center = centerInDisplayUnits.GetVectorFromOrigin();
    return SetOriginInMM(m_OriginInMM - center * (1 - factor) * m_ScaleFactorMMPerDisplayUnit);
}

bool DisplayGeometry::ZoomWithFixedWorldCoordinates(ScalarType factor, const Point2D& focusInDisplayUnits,
                                                    const Point2D& focusInMM) {
    // A factor of 1 leaves the view as it is, even if the focus point is not at the requested
    // position.
    if (factor == 1)
        return true;
    const ScalarType newScale = m_ScaleFactorMMPerDisplayUnit / factor;
    if (!std::isfinite(factor) || !std::isfinite(newScale) || !isFinite2(focusInDisplayUnits) ||
        !isFinite2(focusInMM))
        return false;
    // Both results are dropped on purpose of the return value: true means the input was accepted,
    // not that the limits left it alone. The origin must come second, as it is computed from the
    // scale that really holds after the refit. A focus of 100 mm at unit 200 with scale 0.5 gives
    // origin 100 - 200 × 0.5 = 0.
    SetScaleFactor(newScale);
    SetOriginInMM(focusInMM.GetVectorFromOrigin() -
                  focusInDisplayUnits.GetVectorFromOrigin() * m_ScaleFactorMMPerDisplayUnit);
    return true;
}

// The shift is added to the origin, so a positive one moves the window right and up over the world
// and the picture the other way. At scale 0.5 a shift of 10 units adds 5 mm.
bool DisplayGeometry::MoveBy(const Vector2D& shiftInDisplayUnits) {
    if (!isFinite2(shiftInDisplayUnits))
        return false;
    // A move the limits corrected answers false, also when the second refit finds nothing left to do.
    const bool stood = SetOriginInMM(m_OriginInMM + shiftInDisplayUnits * m_ScaleFactorMMPerDisplayUnit);
    Modified();
    const bool refitted = RefitVisibleRect();
    return stood && !refitted;
}

void DisplayGeometry::Fit() {
    if (!IsValid())
        return;
    const ScalarType width = m_WorldGeometry->GetExtentInMM(0);
    const ScalarType height = m_WorldGeometry->GetExtentInMM(1);
    // A world without area cannot be fitted (its aspect would divide by zero).
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return;
    // Whole display units, kept in floats: the sizes come from unsigned integers of any size.
    const ScalarType displayWidth = std::trunc(m_SizeInDisplayUnits[0]);
    const ScalarType displayHeight = std::trunc(m_SizeInDisplayUnits[1]);
    const ScalarType aspect = width / height;

    ScalarType fittedWidth = displayWidth;
    ScalarType fittedHeight = displayHeight;
    // The axis with more units per millimetre has room to spare, so the other one decides the
    // scale. A world of 200 × 100 mm on 400 × 400 units has ratios 2 and 4: the width stays 400
    // and the fitted height is 400 / 2 = 200. Truncating can only make the fitted size smaller, so
    // the world still fits.
    if (displayWidth / width > displayHeight / height)
        fittedWidth = std::trunc(aspect * displayHeight);
    else
        fittedHeight = std::trunc(displayWidth / aspect);
    // A very slim world can truncate to no width at all: 1 × 1000 mm on a height of 500 units
    // gives 0.5, hence 0. The scale then stays as it was instead of being divided by zero.
    if (fittedWidth > 0)
        SetScaleFactor(width / fittedWidth);
    // Read back from the member, since SetScaleFactor may have refused, raised or corrected the
    // value.
    const ScalarType scale = m_ScaleFactorMMPerDisplayUnit;
    // Half of the unused units goes before the world on each axis, hence the negative origin. In
    // the example of 200 × 100 mm the scale is 0.5 and the origin is (0, (400 - 200) × -0.5 × 0.5)
    // = (0, -50), so y shows -50 to 150 mm around the world's 0 to 100.
    SetOriginInMM(vector2((displayWidth - fittedWidth) * -0.5f * scale,
                          (displayHeight - fittedHeight) * -0.5f * scale));
    RefitVisibleRect();
    Modified();
}

void DisplayGeometry::DisplayToWorld(const Point2D& pointInDisplayUnits, Point2D& pointInMM) const {
    pointInMM[0] = m_OriginInMM[0] + m_ScaleFactorMMPerDisplayUnit * pointInDisplayUnits[0];
    pointInMM[1] = m_OriginInMM[1] + m_ScaleFactorMMPerDisplayUnit * pointInDisplayUnits[1];
}

void DisplayGeometry::WorldToDisplay(const Point2D& pointInMM, Point2D& pointInDisplayUnits) const {
    const double reciprocal = 1.0 / m_ScaleFactorMMPerDisplayUnit;
    pointInDisplayUnits[0] = static_cast<ScalarType>((pointInMM[0] - m_OriginInMM[0]) * reciprocal);
    pointInDisplayUnits[1] = static_cast<ScalarType>((pointInMM[1] - m_OriginInMM[1]) * reciprocal);
}

// Vectors are differences between points, so the origin drops out and only the scale applies. The
// origin setters rely on this form to convert the origin itself.
void DisplayGeometry::DisplayToWorld(const Vector2D& vectorInDisplayUnits, Vector2D& vectorInMM) const {
    vectorInMM = vectorInDisplayUnits * m_ScaleFactorMMPerDisplayUnit;
}

void DisplayGeometry::WorldToDisplay(const Vector2D& vectorInMM, Vector2D& vectorInDisplayUnits) const {
    const double reciprocal = 1.0 / m_ScaleFactorMMPerDisplayUnit;
    vectorInDisplayUnits[0] = static_cast<ScalarType>(vectorInMM[0] * reciprocal);
    vectorInDisplayUnits[1] = static_cast<ScalarType>(vectorInMM[1] * reciprocal);
}

// The composite conversions call their parts directly: they run per point.
void DisplayGeometry::ULDisplayToMM(const Point2D& pointInULDisplay, Point2D& pointInMM) const {
    Point2D pointInDisplay;
    // The qualified names bypass virtual dispatch: a derived class that overrides one of the parts
    // must override the composite conversions as well to have an effect on them.
    DisplayGeometry::ULDisplayToDisplay(pointInULDisplay, pointInDisplay);
    DisplayGeometry::DisplayToWorld(pointInDisplay, pointInMM);
}

void DisplayGeometry::MMToULDisplay(const Point2D& pointInMM, Point2D& pointInULDisplay) const {
    Point2D pointInDisplay;
    DisplayGeometry::WorldToDisplay(pointInMM, pointInDisplay);
    DisplayGeometry::DisplayToULDisplay(pointInDisplay, pointInULDisplay);
}

void DisplayGeometry::ULDisplayToMM(const Vector2D& vectorInULDisplay, Vector2D& vectorInMM) const {
    Vector2D vectorInDisplay;
    DisplayGeometry::ULDisplayToDisplay(vectorInULDisplay, vectorInDisplay);
    DisplayGeometry::DisplayToWorld(vectorInDisplay, vectorInMM);
}

void DisplayGeometry::MMToULDisplay(const Vector2D& vectorInMM, Vector2D& vectorInULDisplay) const {
    Vector2D vectorInDisplay;
    DisplayGeometry::WorldToDisplay(vectorInMM, vectorInDisplay);
    DisplayGeometry::DisplayToULDisplay(vectorInDisplay, vectorInULDisplay);
}

void DisplayGeometry::ULDisplayToDisplay(const Point2D& pointInULDisplay, Point2D& pointInDisplay) const {
    pointInDisplay[0] = pointInULDisplay[0];
    // With a height of 400, y = 30 becomes 370, and 370 becomes 30 again. That is why the opposite
    // direction can call this same method.
    pointInDisplay[1] = static_cast<ScalarType>(GetDisplayHeight()) - pointInULDisplay[1];
}

void DisplayGeometry::DisplayToULDisplay(const Point2D& pointInDisplay, Point2D& pointInULDisplay) const {
    DisplayGeometry::ULDisplayToDisplay(pointInDisplay, pointInULDisplay);
}

void DisplayGeometry::ULDisplayToDisplay(const Vector2D& vectorInULDisplay, Vector2D& vectorInDisplay) const {
    vectorInDisplay[0] = vectorInULDisplay[0];
    vectorInDisplay[1] = -vectorInULDisplay[1];
}

void DisplayGeometry::DisplayToULDisplay(const Vector2D& vectorInDisplay, Vector2D& vectorInULDisplay) const {
    DisplayGeometry::ULDisplayToDisplay(vectorInDisplay, vectorInULDisplay);
}

bool DisplayGeometry::RefitVisibleRect() {
    // Without a world plane there are no extents to hold the view to: the values stand.
    if (!m_ConstrainZoomingAndPanning || inRecalculate || !m_WorldGeometry)
        return false;
    bool changed = false;
    {
        // The flag makes the refits at the end of SetScaleFactor and SetOriginInMM return at once,
        // so the limits do not recurse. The block ends before the notice below, so that the flag
        // is down by then.
        RecalculateScope recalculating;
        changed = ApplyVisibleRectLimits();
    }
    // Observers of the notice may start a refit of their own.
    if (changed)
        Modified();
    return changed;
}

// Needs a world plane, which RefitVisibleRect has checked. The scale is settled first, because the
// origin limits depend on how many millimetres are visible.
bool DisplayGeometry::ApplyVisibleRectLimits() {
    const ScalarType width = m_WorldGeometry->GetExtentInMM(0);
    const ScalarType height = m_WorldGeometry->GetExtentInMM(1);
    const ScalarType displayWidth = m_SizeInDisplayUnits[0];
    const ScalarType displayHeight = m_SizeInDisplayUnits[1];
    ScalarType visibleWidth = m_ScaleFactorMMPerDisplayUnit * displayWidth;
    ScalarType visibleHeight = m_ScaleFactorMMPerDisplayUnit * displayHeight;
    Vector2D newOrigin = m_OriginInMM;

    bool newScaleFound = false;
    ScalarType newScale = m_ScaleFactorMMPerDisplayUnit;
    const ScalarType minWidth = m_MinWorldViewPercentage * width;
    const ScalarType minHeight = m_MinWorldViewPercentage * height;
    const bool tooNarrow = visibleWidth < minWidth;
    const bool tooLow = visibleHeight < minHeight;
    if (tooNarrow && tooLow) {
        const ScalarType byWidth = minWidth / displayWidth;
        const ScalarType byHeight = minHeight / displayHeight;
        newScale = double(byWidth) < double(byHeight) ? byWidth : byHeight;
        newScaleFound = true;
    } else if (tooNarrow) {
        // For a world 1000 mm wide and a minimum of 0.1, at least 100 mm must be visible. On 400
        // units the scale is raised to 100 / 400 = 0.25.
        newScale = minWidth / displayWidth;
        newScaleFound = true;
    } else if (tooLow) {
        newScale = minHeight / displayHeight;
        newScaleFound = true;
    }
    const ScalarType maxWidth = m_MaxWorldViewPercentage * width;
    const ScalarType maxHeight = m_MaxWorldViewPercentage * height;
    // Acts only when both axes exceed their limit, so a view like the one Fit makes, with margins
    // on one axis, is allowed. The larger scale is taken: 200 × 100 mm on 400 × 400 units gives
    // 0.5 and 0.25, and 0.5 keeps the full width in view. Being tested second, this limit wins if
    // the minimum is set above the maximum.
    if (visibleWidth > maxWidth && visibleHeight > maxHeight) {
        const ScalarType byWidth = maxWidth / displayWidth;
        const ScalarType byHeight = maxHeight / displayHeight;
        newScale = double(byWidth) > double(byHeight) ? byWidth : byHeight;
        newScaleFound = true;
    }

    bool scaleChanged = false;
    if (newScaleFound) {
        // A limit that is no finite number gives a scale that is refused, and changes nothing.
        scaleChanged = SetScaleFactor(newScale);
        // Computed from the member again, as the requested scale may have been refused or raised
        // to the lower bound.
        visibleWidth = m_ScaleFactorMMPerDisplayUnit * displayWidth;
        visibleHeight = m_ScaleFactorMMPerDisplayUnit * displayHeight;
    }

    // The origin is compared as it stood before the refit; a new scale acts through the visible size.
    bool originSet = true;
    // A world narrower than the view is centred: 200 mm in a view of 300 mm gives origin -50.
    // Otherwise the view is pushed back inside the edge it crosses, and width - visibleWidth
    // cannot be negative there.
    if (width < visibleWidth)
        newOrigin[0] = (width - visibleWidth) * 0.5f;
    else if (m_OriginInMM[0] < 0)
        newOrigin[0] = 0;
    else if (m_OriginInMM[0] + visibleWidth > width)
        newOrigin[0] = width - visibleWidth;
    else
        originSet = false;

    bool originSetY = true;
    // The upper edge is tested before the lower one, unlike on the x axis, with the same outcome:
    // a view no higher than the world cannot cross both edges.
    if (height < visibleHeight)
        newOrigin[1] = (height - visibleHeight) * 0.5f;
    else if (m_OriginInMM[1] + visibleHeight > height)
        newOrigin[1] = height - visibleHeight;
    else if (m_OriginInMM[1] < 0)
        newOrigin[1] = 0;
    else
        originSetY = false;

    // An axis that needed no correction keeps its value, because newOrigin started as a copy of
    // the origin.
    if (originSet || originSetY) {
        SetOriginInMM(newOrigin);
        return true;
    }
    return scaleChanged;
}

bool DisplayGeometry::Map(const Point3D& pointInMM, Point2D& pointOnPlaneInMM) const {
    return m_WorldGeometry && m_WorldGeometry->Map(pointInMM, pointOnPlaneInMM);
}

void DisplayGeometry::Map(const Point2D& pointOnPlaneInMM, Point3D& pointInMM) const {
    if (m_WorldGeometry)
        m_WorldGeometry->Map(pointOnPlaneInMM, pointInMM);
}

bool DisplayGeometry::Map(const Point3D& at, const Vector3D& vectorInMM, Vector2D& vectorOnPlaneInMM) const {
    return m_WorldGeometry && m_WorldGeometry->Map(at, vectorInMM, vectorOnPlaneInMM);
}

void DisplayGeometry::Map(const Point2D& at, const Vector2D& vectorOnPlaneInMM, Vector3D& vectorInMM) const {
    if (m_WorldGeometry)
        m_WorldGeometry->Map(at, vectorOnPlaneInMM, vectorInMM);
}

bool DisplayGeometry::Project(const Point3D& pointInMM, Point3D& projectedPointInMM) const {
    return m_WorldGeometry && m_WorldGeometry->Project(pointInMM, projectedPointInMM);
}

bool DisplayGeometry::Project(const Point3D& at, const Vector3D& vectorInMM,
                              Vector3D& projectedVectorInMM) const {
    return m_WorldGeometry && m_WorldGeometry->Project(at, vectorInMM, projectedVectorInMM);
}

bool DisplayGeometry::Project(const Vector3D& vectorInMM, Vector3D& projectedVectorInMM) const {
    return m_WorldGeometry && m_WorldGeometry->Project(vectorInMM, projectedVectorInMM);
}

// Not forwarded to the world plane, unlike Map and Project. The caller's flag is ignored.
bool DisplayGeometry::IsAbove(const Point3D& pointInMM, bool) const {
    return PlaneGeometry::IsAbove(pointInMM, true);
}

void DisplayGeometry::PrintSelf(std::ostream& os, itk::Indent indent) const {
    Superclass::PrintSelf(os, indent);
    os << indent << " OriginInMM: " << m_OriginInMM << std::endl;
    os << indent << " OriginInDisplayUnits: " << m_OriginInDisplayUnits << std::endl;
    os << indent << " SizeInMM: " << m_SizeInMM << std::endl;
    os << indent << " SizeInDisplayUnits: " << m_SizeInDisplayUnits << std::endl;
    os << indent << " ScaleFactorMMPerDisplayUni: " << m_ScaleFactorMMPerDisplayUnit << std::endl;
    os << indent << " WorldGeometry: ";
    if (m_WorldGeometry)
        m_WorldGeometry->Print(os, indent.GetNextIndent());
    else
        os << "NULL" << std::endl;
}

} // namespace kova
