// The framework's small value vectors: two, three and four elements of one numeric type,
// stored consecutively (x, y[, z, w]), with component-wise arithmetic.
//
// Float4 doubles as a colour (red, green, blue, alpha) and IVec4<int> as a pixel rectangle
// (x0, y0, x1, y1 with x1 and y1 exclusive).
#pragma once

#include <type_traits>

namespace qenSq {
class Object;
} // namespace qenSq

namespace qen {

namespace internal {
// The script class name of a vector of N elements of T: "Float<N>", "Double<N>", or "IVec<N>" for
// every integer element type.
template <class T, int N>
constexpr const char* vectorClassName() {
    if constexpr (std::is_same_v<T, float>)
        return N == 2 ? "Float2" : N == 3 ? "Float3" : "Float4";
    else if constexpr (std::is_same_v<T, double>)
        return N == 2 ? "Double2" : N == 3 ? "Double3" : "Double4";
    else
        return N == 2 ? "IVec2" : N == 3 ? "IVec3" : "IVec4";
}
} // namespace internal

template <class T>
struct Vector2 {
    static const char* getStaticClassName() { return internal::vectorClassName<T, 2>(); }
    // The script class's accessors (defined by the script binding).
    static void bindSqVM(qenSq::Object* scriptClass);

    T x{}, y{};

    constexpr Vector2() = default;
    constexpr Vector2(T x, T y)
        : x(x)
        , y(y) {}

    constexpr Vector2 operator+(const Vector2& o) const { return {T(x + o.x), T(y + o.y)}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {T(x - o.x), T(y - o.y)}; }
    constexpr Vector2 operator*(const Vector2& o) const { return {T(x * o.x), T(y * o.y)}; }
    constexpr Vector2 operator*(T s) const { return {T(x * s), T(y * s)}; }
    constexpr Vector2& operator+=(const Vector2& o) { return *this = *this + o; }
    constexpr Vector2& operator-=(const Vector2& o) { return *this = *this - o; }
    constexpr bool operator==(const Vector2&) const = default;
};

template <class T>
struct Vector3 {
    static const char* getStaticClassName() { return internal::vectorClassName<T, 3>(); }
    // The script class's accessors (defined by the script binding).
    static void bindSqVM(qenSq::Object* scriptClass);

    T x{}, y{}, z{};

    constexpr Vector3() = default;
    constexpr Vector3(T x, T y, T z)
        : x(x)
        , y(y)
        , z(z) {}

    constexpr Vector3 operator+(const Vector3& o) const { return {T(x + o.x), T(y + o.y), T(z + o.z)}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {T(x - o.x), T(y - o.y), T(z - o.z)}; }
    constexpr Vector3 operator*(const Vector3& o) const { return {T(x * o.x), T(y * o.y), T(z * o.z)}; }
    constexpr Vector3 operator*(T s) const { return {T(x * s), T(y * s), T(z * s)}; }
    constexpr Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    constexpr Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    constexpr bool operator==(const Vector3&) const = default;
};

template <class T>
struct Vector4 {
    static const char* getStaticClassName() { return internal::vectorClassName<T, 4>(); }
    // The script class's accessors (defined by the script binding).
    static void bindSqVM(qenSq::Object* scriptClass);

    T x{}, y{}, z{}, w{};

    constexpr Vector4() = default;
    constexpr Vector4(T x, T y, T z, T w)
        : x(x)
        , y(y)
        , z(z)
        , w(w) {}

    constexpr Vector4 operator+(const Vector4& o) const {
        return {T(x + o.x), T(y + o.y), T(z + o.z), T(w + o.w)};
    }
    constexpr Vector4 operator-(const Vector4& o) const {
        return {T(x - o.x), T(y - o.y), T(z - o.z), T(w - o.w)};
    }
    constexpr Vector4 operator*(const Vector4& o) const {
        return {T(x * o.x), T(y * o.y), T(z * o.z), T(w * o.w)};
    }
    constexpr Vector4 operator*(T s) const { return {T(x * s), T(y * s), T(z * s), T(w * s)}; }
    constexpr Vector4& operator+=(const Vector4& o) { return *this = *this + o; }
    constexpr Vector4& operator-=(const Vector4& o) { return *this = *this - o; }
    constexpr bool operator==(const Vector4&) const = default;
};

using Float2 = Vector2<float>;
using Float3 = Vector3<float>;
using Float4 = Vector4<float>;
using Double2 = Vector2<double>;
using Double3 = Vector3<double>;
using Double4 = Vector4<double>;
template <class T>
using IVec2 = Vector2<T>;
template <class T>
using IVec3 = Vector3<T>;
template <class T>
using IVec4 = Vector4<T>;

// A 3x3 matrix of floats, rows first (the device-motion rotation).
struct Float3x3 {
    Float3 rows[3];
};

} // namespace qen
