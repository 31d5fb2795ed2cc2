// kova::PropertyList: storing, assigning in place, the class-mismatch refusal and the modification time
// that follows the properties.
#include "core-kova/kovaPropertyList.h"

#include "core-kova/kovaException.h"

namespace kova {

// Keeps properties under text keys and lets the list's modification time stand for all of them.
// SetProperty stores, assigns in place or refuses, depending on what the key already holds, and
// GetMTime later picks up changes made directly to a stored property. Cloning goes through
// InternalClone and the copy constructor.
PropertyList::PropertyList() = default;

// The base is default-constructed, so observers and the modification time are not taken over. A
// key without a property stays in the copy as null.
PropertyList::PropertyList(const PropertyList& other)
    : itk::Object() {
    for (const auto& [key, property] : other.m_Properties)
        m_Properties.emplace(key, property ? property->Clone() : nullptr);
}

PropertyList::~PropertyList() = default;

BaseProperty* PropertyList::GetProperty(std::string_view key) const {
    const auto found = m_Properties.find(key);
    return found == m_Properties.end() ? nullptr : found->second.GetPointer();
}

void PropertyList::SetProperty(const std::string& key, BaseProperty* property) {
    if (!property)
        return;
    // A property handed in without an owner dies at the end of the call unless it is stored.
    const BaseProperty::Pointer keep = property;
    const auto found = m_Properties.find(key);
    if (found == m_Properties.end()) {
        m_Properties.emplace(key, property);
        Modified();
        return;
    }
    BaseProperty* stored = found->second;
    if (*stored == *property)
        return;
    if (stored->AssignProperty(*property)) {
        Modified();
        return;
    }
    KOVA_LOG_ERROR_AT_SOURCE << "Trying to set existing property " << key << " of type "
                             << stored->GetNameOfClass() << " to a property with different type "
                             << property->GetNameOfClass() << "."
                             << " Use ReplaceProperty() instead." << std::endl;
}

itk::ModifiedTimeType PropertyList::GetMTime() const {
    const itk::ModifiedTimeType own = Superclass::GetMTime();
    for (const auto& [key, property] : m_Properties) {
        if (!property) {
            itkWarningMacro("Property '" << key << "' contains nothing (NULL).");
            continue;
        }
        // ITK times come from one counter that only grows, so the stamp Modified() takes now is
        // later than every property's time. The first newer property therefore settles the matter,
        // and the next read finds nothing newer unless a property changes again.
        if (property->GetMTime() > own) {
            Modified();
            return Superclass::GetMTime();
        }
    }
    return own;
}

void PropertyList::Clear() {
    m_Properties.clear();
}

itk::LightObject::Pointer PropertyList::InternalClone() const {
    return AdoptNew(new Self(*this)).GetPointer();
}

} // namespace kova
