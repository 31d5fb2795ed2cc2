// kova::BaseProperty: the base of every typed value a property list holds (kovaPropertyList.h). Two
// properties are equal only when they are of the same dynamic class and hold equal values, and a
// property takes over another's value only from one of its own class; the single-value classes are in
// kovaGenericProperty.h, the others beside it.
#pragma once

#include "core-kova/kovaCommon.h"

#include <itkObject.h>

#include <sstream>
#include <string>

namespace kova {

class BaseProperty : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(BaseProperty, itk::Object, "Object");
    itkCloneMacro(Self);

    // The class itself cannot be created: another one is a plain itk::Object.
    itk::LightObject::Pointer CreateAnother() const override;

    // "n/a" unless the class writes its value.
    virtual std::string GetValueAsString() const;

    // A text stream in the classic locale: value texts read the same whatever the program's global
    // locale (no decimal comma, no digit grouping, also not in pointers).
    static std::ostringstream ClassicTextStream();

    // Same dynamic class and equal values.
    bool operator==(const BaseProperty& other) const;
    bool operator!=(const BaseProperty& other) const { return !(*this == other); }

    // Takes over the value of a property of the same dynamic class and marks this property modified;
    // false, and nothing changed, for another class. Assigning a property to itself is a success.
    bool AssignProperty(const BaseProperty& other);

protected:
    BaseProperty();
    ~BaseProperty() override;

    // Both are only called with a property of this very class.
    virtual bool IsEqual(const BaseProperty& other) const = 0;
    // Copies the value; does not mark the property modified.
    virtual bool Assign(const BaseProperty& other) = 0;

    // A new object of the dynamic class (its CreateAnother()) given this property's value, with a
    // modification time of its own.
    itk::LightObject::Pointer InternalClone() const override;
};

} // namespace kova
