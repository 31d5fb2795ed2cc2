// The script classes of the value vectors (2, 3 and 4 elements of float, double or one of the
// eight integer types) and their module names. One binder serves all thirty classes: every script
// name of an element is a getter and a setter closure over qenSq::MemberAccess<V, E>, whose free
// variable says which element (a data member pointer: the element's position in the vector).
#pragma once

#include "core/types/qenMath.h"
#include "glue-squirrel/qenSqAdapters.h"

namespace qenSq {

// The name under which a class module puts a native type into its namespace; the type's class
// name unless specialised (the integer vectors, whose class names their element types share).
template <class T>
struct ModuleClassName {
    static const char* get() { return T::getStaticClassName(); }
};

// "IVec<N>" is the int vector; the other element types carry a suffix: "IVec2u8", "IVec3i64".
template <class E>
constexpr const char* integerSuffix() {
    if constexpr (std::is_same_v<E, char>)
        return "i8";
    else if constexpr (std::is_same_v<E, unsigned char>)
        return "u8";
    else if constexpr (std::is_same_v<E, short>)
        return "i16";
    else if constexpr (std::is_same_v<E, unsigned short>)
        return "u16";
    else if constexpr (std::is_same_v<E, int>)
        return "";
    else if constexpr (std::is_same_v<E, unsigned int>)
        return "u32";
    else if constexpr (std::is_same_v<E, long long>)
        return "i64";
    else
        return "u64";
}

template <class E, int N>
struct IntegerVectorName {
    static constexpr auto make() {
        struct Text {
            char text[12] = {};
        } name;
        const char* prefix = N == 2 ? "IVec2" : N == 3 ? "IVec3" : "IVec4";
        int length = 0;
        for (const char* c = prefix; *c; ++c)
            name.text[length++] = *c;
        for (const char* c = integerSuffix<E>(); *c; ++c)
            name.text[length++] = *c;
        return name;
    }
    static constexpr auto value = make();
};

template <class E>
requires std::is_integral_v<E>
struct ModuleClassName<qen::Vector2<E>> {
    static const char* get() { return IntegerVectorName<E, 2>::value.text; }
};
template <class E>
requires std::is_integral_v<E>
struct ModuleClassName<qen::Vector3<E>> {
    static const char* get() { return IntegerVectorName<E, 3>::value.text; }
};
template <class E>
requires std::is_integral_v<E>
struct ModuleClassName<qen::Vector4<E>> {
    static const char* get() { return IntegerVectorName<E, 4>::value.text; }
};

// Enters the getter and setter of one element under a script name.
template <class V, class E>
void addElement(Object* scriptClass, const char* name, E V::*element) {
    addField(scriptClass, name, element);
}

} // namespace qenSq

namespace qen {

template <class T>
void Vector2<T>::bindSqVM(qenSq::Object* scriptClass) {
    using V = Vector2<T>;
    qenSq::addStatic(scriptClass, "getStaticClassName", &qenSq::SqGlobal<const char*>::Func0,
                     &V::getStaticClassName);
    for (const char* name : {"x", "r"})
        qenSq::addElement(scriptClass, name, &V::x);
    for (const char* name : {"y", "g"})
        qenSq::addElement(scriptClass, name, &V::y);
}

template <class T>
void Vector3<T>::bindSqVM(qenSq::Object* scriptClass) {
    using V = Vector3<T>;
    qenSq::addStatic(scriptClass, "getStaticClassName", &qenSq::SqGlobal<const char*>::Func0,
                     &V::getStaticClassName);
    for (const char* name : {"x", "r"})
        qenSq::addElement(scriptClass, name, &V::x);
    for (const char* name : {"y", "g"})
        qenSq::addElement(scriptClass, name, &V::y);
    for (const char* name : {"z", "b"})
        qenSq::addElement(scriptClass, name, &V::z);
}

template <class T>
void Vector4<T>::bindSqVM(qenSq::Object* scriptClass) {
    using V = Vector4<T>;
    qenSq::addStatic(scriptClass, "getStaticClassName", &qenSq::SqGlobal<const char*>::Func0,
                     &V::getStaticClassName);
    for (const char* name : {"x", "r", "x0"})
        qenSq::addElement(scriptClass, name, &V::x);
    for (const char* name : {"y", "g", "y0"})
        qenSq::addElement(scriptClass, name, &V::y);
    for (const char* name : {"z", "b", "x1"})
        qenSq::addElement(scriptClass, name, &V::z);
    for (const char* name : {"w", "a", "y1"})
        qenSq::addElement(scriptClass, name, &V::w);
}

} // namespace qen
