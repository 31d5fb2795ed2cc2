// Helpers of the geometry tests: short point and vector makers (3D and 2D), comparisons with a
// tolerance that print both sides, a counter of modification notices, the text of a thrown exception,
// a time geometry of another kind, and a reference world-to-index mapping computed by VTK's own 4×4
// inversion.
#pragma once

#include "core-kova/kovaBaseGeometry.h"
#include "core-kova/kovaException.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaTimeGeometry.h"

#include <gtest/gtest.h>
#include <itkEventObject.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>

#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>

namespace kova::test {

inline Point3D P(float x, float y, float z) {
    Point3D p;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    return p;
}

inline Vector3D V(float x, float y, float z) {
    Vector3D v;
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return v;
}

inline Point2D P2(float x, float y) {
    Point2D p;
    p[0] = x;
    p[1] = y;
    return p;
}

inline Vector2D V2(float x, float y) {
    Vector2D v;
    v[0] = x;
    v[1] = y;
    return v;
}

template <class A, class B>
::testing::AssertionResult Near3(const A& actual, const B& expected, double tolerance = 1e-5) {
    for (unsigned int i = 0; i < 3; ++i)
        if (!(std::abs(double(actual[i]) - double(expected[i])) <= tolerance))
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                                 << ") is not within " << tolerance << " of (" << expected[0]
                                                 << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

template <class A, class B>
::testing::AssertionResult Near2(const A& actual, const B& expected, double tolerance = 1e-5) {
    for (unsigned int i = 0; i < 2; ++i)
        if (!(std::abs(double(actual[i]) - double(expected[i])) <= tolerance))
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ") is not within " << tolerance << " of ("
                   << expected[0] << ", " << expected[1] << ")";
    return ::testing::AssertionSuccess();
}

// The image geometry of a volume of 512 × 512 × 100 voxels of 0.5 × 0.5 × 2 mm at the origin.
inline Geometry3D::Pointer ImageGeometry512() {
    Geometry3D::Pointer geometry = Geometry3D::New();
    const float bounds[6] = {0, 512, 0, 512, 0, 100};
    geometry->SetBounds(BaseGeometry::BoundsArrayType(bounds));
    geometry->SetSpacing(V(0.5f, 0.5f, 2.0f));
    geometry->ImageGeometryOn();
    return geometry;
}

// Column `column` of the geometry's index-to-world matrix.
inline Vector3D Column(const BaseGeometry& geometry, unsigned int column) {
    const Matrix3D& matrix = geometry.GetIndexToWorldTransform()->GetMatrix();
    return V(matrix[0][column], matrix[1][column], matrix[2][column]);
}

inline ::testing::AssertionResult BoundsAre(const BaseGeometry& geometry, std::array<float, 6> expected) {
    const BaseGeometry::BoundsArrayType bounds = geometry.GetBounds();
    for (unsigned int i = 0; i < 6; ++i)
        if (std::abs(bounds[i] - expected[i]) > 1e-5f) {
            std::ostringstream text;
            text << "bounds " << bounds << " are not (";
            for (unsigned int j = 0; j < 6; ++j)
                text << expected[j] << (j < 5 ? ", " : ")");
            return ::testing::AssertionFailure() << text.str();
        }
    return ::testing::AssertionSuccess();
}

// Counts the itk::ModifiedEvent notices of one object while it lives.
class ModifiedCounter {
public:
    explicit ModifiedCounter(itk::Object* object)
        : m_Object(object)
        , m_Tag(object->AddObserver(itk::ModifiedEvent(), [this](const itk::EventObject&) { ++m_Events; })) {}
    ~ModifiedCounter() { m_Object->RemoveObserver(m_Tag); }
    ModifiedCounter(const ModifiedCounter&) = delete;
    ModifiedCounter& operator=(const ModifiedCounter&) = delete;

    int events() const { return m_Events; }

private:
    itk::Object* m_Object;
    unsigned long m_Tag;
    int m_Events = 0;
};

// What a call threw: the exception's class name and description, or "nothing".
struct Thrown {
    std::string className;
    std::string description;
    std::string location;
};

inline Thrown ThrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const itk::ExceptionObject& exception) {
        return {exception.GetNameOfClass(), exception.GetDescription(), exception.GetLocation()};
    }
    return {"nothing", "", ""};
}

// The ITK-style description of an error raised by an object.
inline std::string ItkError(const itk::LightObject* object, const std::string& message) {
    std::ostringstream text;
    text << "itk::ERROR: " << object->GetNameOfClass() << "(" << static_cast<const void*>(object)
         << "): " << message;
    return text.str();
}

// A time geometry without steps that does not say how to create another of its kind; it counts the
// calls that would change it.
class BareTimeGeometry : public TimeGeometry {
public:
    KOVA_CLASS(BareTimeGeometry, TimeGeometry);
    static Pointer New() { return AdoptNew(new Self); }
    TimeStepType CountTimeSteps() const override { return 0; }
    TimePointType GetMinimumTimePoint() const override { return 0; }
    TimePointType GetMaximumTimePoint() const override { return 0; }
    TimePointType GetMinimumTimePoint(TimeStepType) const override { return 0; }
    TimePointType GetMaximumTimePoint(TimeStepType) const override { return 0; }
    TimeBounds GetTimeBounds() const override { return TimeBounds(0.0f); }
    TimeBounds GetTimeBounds(TimeStepType) const override { return TimeBounds(0.0f); }
    bool IsValidTimePoint(TimePointType) const override { return false; }
    bool IsValidTimeStep(TimeStepType) const override { return false; }
    TimePointType TimeStepToTimePoint(TimeStepType) const override { return 0; }
    TimeStepType TimePointToTimeStep(TimePointType) const override { return 0; }
    BaseGeometry::Pointer GetGeometryForTimePoint(TimePointType) const override { return nullptr; }
    BaseGeometry::Pointer GetGeometryForTimeStep(TimeStepType) const override { return nullptr; }
    BaseGeometry::Pointer GetGeometryCloneForTimeStep(TimeStepType) const override { return nullptr; }
    void SetTimeStepGeometry(BaseGeometry*, TimeStepType) override { ++changes; }
    void Expand(TimeStepType) override { ++changes; }
    bool IsValid() const override { return false; }

    int changes = 0;

protected:
    BareTimeGeometry() = default;
};

// World to index through VTK's inversion of the geometry's 4×4 matrix: a reference computed apart
// from the geometry's own cached ITK inverse.
inline Point3D ReferenceWorldToIndex(const BaseGeometry& geometry, const Point3D& world) {
    vtkNew<vtkMatrix4x4> inverse;
    vtkMatrix4x4::Invert(geometry.GetVtkMatrix(), inverse);
    const double in[4] = {world[0], world[1], world[2], 1.0};
    double out[4];
    inverse->MultiplyPoint(in, out);
    return P(float(out[0]), float(out[1]), float(out[2]));
}

} // namespace kova::test
