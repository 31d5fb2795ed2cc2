// kova::BaseProperty: equality and assignment across the dynamic class, and cloning through the
// concrete class's own creation.
#include "core-kova/kovaBaseProperty.h"

#include "core-kova/kovaException.h"

#include <locale>
#include <typeinfo>

namespace kova {

BaseProperty::BaseProperty() = default;

BaseProperty::~BaseProperty() = default;

itk::LightObject::Pointer BaseProperty::CreateAnother() const {
    return itk::Object::New().GetPointer();
}

std::string BaseProperty::GetValueAsString() const {
    return "n/a";
}

std::ostringstream BaseProperty::ClassicTextStream() {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    return text;
}

bool BaseProperty::operator==(const BaseProperty& other) const {
    return typeid(*this) == typeid(other) && IsEqual(other);
}

bool BaseProperty::AssignProperty(const BaseProperty& other) {
    if (this == &other)
        return true;
    if (typeid(*this) != typeid(other))
        return false;
    if (!Assign(other))
        return false;
    Modified();
    return true;
}

itk::LightObject::Pointer BaseProperty::InternalClone() const {
    itk::LightObject::Pointer another = CreateAnother();
    auto* clone = dynamic_cast<BaseProperty*>(another.GetPointer());
    // A class that does not create its own kind would otherwise be handed a foreign value.
    if (!clone || typeid(*clone) != typeid(*this))
        KOVA_THROW_EXCEPTION(" Downcast to type " << GetNameOfClass() << " failed.");
    clone->Assign(*this);
    return another;
}

} // namespace kova
