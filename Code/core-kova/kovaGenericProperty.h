// kova::GenericProperty: a property of one plain value, and its three kinds: kova::BoolProperty,
// kova::IntProperty and kova::FloatProperty. SetValue marks the property modified only when the value
// changes (a float that is not a number always counts as a change).
#pragma once

#include "core-kova/kovaBaseProperty.h"

#include <string>

namespace kova {

// The texts of the values: "1"/"0", decimal digits, and floats in the classic locale in the default
// stream format (six significant digits).
std::string ValueText(bool value);
std::string ValueText(int value);
std::string ValueText(float value);

template <typename T>
class GenericProperty : public BaseProperty {
public:
    KOVA_CLASS(GenericProperty, BaseProperty);
    using ValueType = T;

    virtual void SetValue(T value) {
        if (value != m_Value) {
            m_Value = value;
            Modified();
        }
    }
    virtual T GetValue() const { return m_Value; }

    std::string GetValueAsString() const override { return ValueText(m_Value); }

protected:
    GenericProperty() = default;
    explicit GenericProperty(T value)
        : m_Value(value) {}
    ~GenericProperty() override = default;

    bool IsEqual(const BaseProperty& other) const override {
        return static_cast<const Self&>(other).m_Value == m_Value;
    }
    bool Assign(const BaseProperty& other) override {
        m_Value = static_cast<const Self&>(other).m_Value;
        return true;
    }

private:
    T m_Value{};
};

// The concrete kinds: New() holds the value type's zero, New(value) the value.
#define KOVA_GENERIC_PROPERTY(className, valueType)                                                          \
    class className : public GenericProperty<valueType> {                                                    \
    public:                                                                                                  \
        KOVA_CLASS(className, GenericProperty<valueType>);                                                   \
        KOVA_NEW(Self);                                                                                      \
        static Pointer New(valueType value) { return AdoptNew(new Self(value)); }                            \
                                                                                                             \
    protected:                                                                                               \
        className() = default;                                                                               \
        explicit className(valueType value)                                                                  \
            : GenericProperty<valueType>(value) {}                                                           \
        ~className() override = default;                                                                     \
    }

KOVA_GENERIC_PROPERTY(BoolProperty, bool);
KOVA_GENERIC_PROPERTY(IntProperty, int);
// Only a type that readers test for (opacity); nothing in the program stores one.
KOVA_GENERIC_PROPERTY(FloatProperty, float);

#undef KOVA_GENERIC_PROPERTY

} // namespace kova
