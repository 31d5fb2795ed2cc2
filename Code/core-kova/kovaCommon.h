// The imaging toolkit's shared vocabulary: points, vectors and matrices of single-precision floats on
// ITK's types, the two float limits the geometry compares against, and the boilerplate every toolkit
// class declares (type names, class name and hierarchy, direct creation, cloning).
#pragma once

#include <itkMacro.h>
#include <itkMatrix.h>
#include <itkPoint.h>
#include <itkSmartPointer.h>
#include <itkVector.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kova {

template <class T, unsigned int N>
using Point = itk::Point<T, N>;
template <class T, unsigned int N>
using Vector = itk::Vector<T, N>;
template <class T, unsigned int Rows, unsigned int Columns = Rows>
using Matrix = itk::Matrix<T, Rows, Columns>;

// Geometry is computed in single precision throughout.
using ScalarType = float;
using Point2D = Point<ScalarType, 2>;
using Point3D = Point<ScalarType, 3>;
using Vector2D = Vector<ScalarType, 2>;
using Vector3D = Vector<ScalarType, 3>;
using Matrix3D = Matrix<ScalarType, 3>;

// The smallest positive normal float, not the float epsilon: a magnitude compared against it is in
// effect tested for exact zero.
inline constexpr ScalarType eps = std::numeric_limits<float>::min();
// The largest finite float.
inline constexpr ScalarType large = std::numeric_limits<float>::max();

// The cross product in single precision.
inline Vector3D Cross(const Vector3D& a, const Vector3D& b) {
    Vector3D c;
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
    return c;
}

// The dot product summed in double precision.
inline double Dot(const Vector3D& a, const Vector3D& b) {
    return double(a[0]) * double(b[0]) + double(a[1]) * double(b[1]) + double(a[2]) * double(b[2]);
}

// The vector divided by its length computed in double precision (not a number for a zero vector).
inline Vector3D Normalized(const Vector3D& v) {
    const double length = std::sqrt(Dot(v, v));
    Vector3D n;
    for (unsigned int i = 0; i < 3; ++i)
        n[i] = static_cast<ScalarType>(v[i] / length);
    return n;
}

// The length of a matrix column, summed in double precision: a geometry's spacing along that axis.
inline double ColumnLength(const Matrix3D& matrix, unsigned int column) {
    double sum = 0.0;
    for (unsigned int row = 0; row < 3; ++row)
        sum += double(matrix[row][column]) * double(matrix[row][column]);
    return std::sqrt(sum);
}

// A count from a float quotient: truncated toward zero, 0 for a value not above 0 or not a number, and
// the largest unsigned 32-bit value for one at or beyond 2^32.
inline unsigned int TruncatedCount(float value) {
    if (!(value > 0))
        return 0;
    if (value >= 4294967296.0f)
        return std::numeric_limits<unsigned int>::max();
    return static_cast<unsigned int>(value);
}

// Hands a newly constructed toolkit object over as its only counted reference: the New(arguments) of
// classes that are constructed with values.
template <class T>
itk::SmartPointer<T> AdoptNew(T* object) {
    itk::SmartPointer<T> pointer = object;
    object->UnRegister();
    return pointer;
}

} // namespace kova

// The type names and class identity of a toolkit class. GetClassHierarchy() lists the class names
// from the class itself up through its bases; KOVA_CLASS_ITK_PARENT opens a hierarchy on an ITK
// base, named as that base and its own bases answer GetNameOfClass() ("DataObject", "Object").
#define KOVA_CLASS_NAMES(className, superClassName)                                                          \
    using Self = className;                                                                                  \
    using Superclass = superClassName;                                                                       \
    using Pointer = ::itk::SmartPointer<Self>;                                                               \
    using ConstPointer = ::itk::SmartPointer<const Self>;                                                    \
    static const char* GetStaticNameOfClass() {                                                              \
        return #className;                                                                                   \
    }                                                                                                        \
    const char* GetNameOfClass() const override {                                                            \
        return #className;                                                                                   \
    }

#define KOVA_CLASS(className, superClassName)                                                                \
    KOVA_CLASS_NAMES(className, superClassName)                                                              \
    static std::vector<std::string> GetStaticClassHierarchy() {                                              \
        std::vector<std::string> hierarchy{#className};                                                      \
        const std::vector<std::string> bases = Superclass::GetStaticClassHierarchy();                        \
        hierarchy.insert(hierarchy.end(), bases.begin(), bases.end());                                       \
        return hierarchy;                                                                                    \
    }                                                                                                        \
    std::vector<std::string> GetClassHierarchy() const override {                                            \
        return GetStaticClassHierarchy();                                                                    \
    }

#define KOVA_CLASS_ITK_PARENT(className, superClassName, ...)                                                \
    KOVA_CLASS_NAMES(className, superClassName)                                                              \
    static std::vector<std::string> GetStaticClassHierarchy() {                                              \
        return {#className, __VA_ARGS__};                                                                    \
    }                                                                                                        \
    virtual std::vector<std::string> GetClassHierarchy() const {                                             \
        return GetStaticClassHierarchy();                                                                    \
    }

// New() constructs directly (no object-factory lookup), CreateAnother() returns New(), and Clone()
// returns InternalClone() cast to the class, or null.
#define KOVA_NEW(className)                                                                                  \
    itkFactorylessNewMacro(className);                                                                       \
    itkCloneMacro(className)
